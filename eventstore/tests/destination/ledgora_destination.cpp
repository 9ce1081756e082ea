// A destination application of the event store's tests: records its
// process id, the path it was started as and its arguments in the file
// $QX_LEDGORA_TEST_MARKER names, then
// stays for $QX_LEDGORA_TEST_LINGER seconds (default 20), so that it counts
// as running.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "testsupport/testsupport.h"

int main(int argc, char** argv) {
  std::string line = std::to_string(::getpid());
  for (int i = 0; i < argc; ++i) line += std::string(" ") + argv[i];
  testsupport::appendLineToFileNamedBy("QX_LEDGORA_TEST_MARKER", line);
  const char* linger = std::getenv("QX_LEDGORA_TEST_LINGER");
  std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int>(1000 * (linger ? std::atof(linger) : 20))));
  return 0;
}
