// A program that runs workflows for tests, in the place of their actions. It
// records what it got in the file QX_AUTOMATOR_TEST_RECORD names, one line
// each: "run <pid> <package> <input...>" when it starts and "end <pid>
// <status>" when it ends, and keeps a copy of its first input file (the
// parameters of a scan) in "<record>-<pid>.input". Without
// QX_AUTOMATOR_TEST_GATE it ends at once with the status
// QX_AUTOMATOR_TEST_STATUS (default 0); with it, it ends when the file
// "<gate>/<pid>" or "<gate>/all" appears, with the status that file holds
// (empty: 0), and after 120 s without one with status 4.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "foundation/strings.h"
#include "testsupport/testsupport.h"

namespace {

void record(const std::string& line) { testsupport::appendLineToFileNamedBy("QX_AUTOMATOR_TEST_RECORD", line); }

int statusIn(const std::string& path) {
  std::string text = testsupport::readFile(path);
  return text.empty() ? 0 : std::atoi(text.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string pid = std::to_string(::getpid());
  std::string line = "run " + pid;
  for (int i = 1; i < argc; ++i) line += std::string(" ") + argv[i];
  const char* recordPath = std::getenv("QX_AUTOMATOR_TEST_RECORD");
  if (recordPath && argc > 2 && testsupport::fileExists(argv[2])) {
    std::error_code ignored;
    std::filesystem::copy_file(argv[2], std::string(recordPath) + "-" + pid + ".input",
                               std::filesystem::copy_options::overwrite_existing, ignored);
  }
  record(line);

  int status = 0;
  const char* gate = std::getenv("QX_AUTOMATOR_TEST_GATE");
  if (!gate) {
    const char* given = std::getenv("QX_AUTOMATOR_TEST_STATUS");
    status = given ? std::atoi(given) : 0;
  } else {
    const std::string mine = std::string(gate) + "/" + pid, all = std::string(gate) + "/all";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    status = 4;
    while (std::chrono::steady_clock::now() < deadline) {
      if (testsupport::fileExists(mine)) {
        status = statusIn(mine);
        break;
      }
      if (testsupport::fileExists(all)) {
        status = statusIn(all);
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  record(foundation::format("end %@ %d", pid, status));
  return status;
}
