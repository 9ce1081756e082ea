// The system-log client: level mask, identity and extra outputs.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "foundation/system_log.h"

using namespace foundation;

// Sends three messages through a log client whose sink and extra output are both captured, then
// compares the two. The filter mask decides before either of them is reached, so a masked message
// shows up in neither. The client is destroyed at the end of the inner block, before the file is
// read.
TEST(SystemLog, MaskDecidesAndOutputsGetOneLinePerMessage) {
  std::vector<std::pair<int, std::string>> sent;
  SystemLog::setSinkForTesting([&](int priority, const std::string& m) { sent.emplace_back(priority, m); });
  char path[] = "/tmp/qx-syslog-XXXXXX";
  int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  {
    auto log = SystemLog::open("Lumiro", LOG_LOCAL0);
    // Bit n stands for level n: (1 << 5) - 1 is 31, bits 0 to 4, so warning (4) passes and debug
    // (7) does not.
    log->setFilterMask((1u << (4 + 1)) - 1);  // up to warning
    log->addOutput(fd, true);
    log->log(SystemLog::kWarning, "disk low");
    log->log(SystemLog::kDebug, "hidden");
    // The percent sign must come out unchanged, which shows that the message is not used as a
    // format string.
    log->log(SystemLog::kError, "failed: 100%");
  }
  // The sink refers to the local vector, so it has to be removed before the test returns.
  SystemLog::setSinkForTesting(nullptr);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].first, LOG_LOCAL0 | LOG_WARNING);
  EXPECT_EQ(sent[1].second, "failed: 100%");
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  std::string text = s.str();
  unlink(path);
  EXPECT_NE(text.find("Lumiro[" + std::to_string(getpid()) + "] <Warning>: disk low\n"), std::string::npos) << text;
  EXPECT_NE(text.find("<Error>: failed: 100%\n"), std::string::npos);
  EXPECT_EQ(text.find("hidden"), std::string::npos);
}
