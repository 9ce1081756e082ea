// The device utility's stand-in for the launcher tests: records the URL it
// is started with in the file named by QX_DESKTOP_TEST_RECORD.
#include "testsupport/testsupport.h"

int main(int argc, char** argv) {
  testsupport::appendLineToFileNamedBy("QX_DESKTOP_TEST_RECORD", argc > 1 ? argv[1] : "(no URL)");
  return 0;
}
