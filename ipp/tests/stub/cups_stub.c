/* A stand-in for the CUPS client library in tests: its "cupsGetDefault"
   appends a line to the file named by QX_CUPS_STUB_LOG and answers none. */
#include <stdio.h>
#include <stdlib.h>

const char* cupsGetDefault(void) {
  const char* path = getenv("QX_CUPS_STUB_LOG");
  if (path) {
    FILE* log = fopen(path, "a");
    if (log) {
      fputs("cupsGetDefault\n", log);
      fclose(log);
    }
  }
  return NULL;
}
