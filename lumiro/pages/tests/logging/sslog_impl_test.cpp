// The exported logging implementation linked into this test program: found by
// SSLog through the program's exported symbols, with the default settings of
// an empty home (only level 0 passes), writing to a test sink.
#include <gtest/gtest.h>

#include <syslog.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/dispatch.h"
#include "foundation/system_log.h"
#include "lumiro/pages/SSLog.h"
#include "testsupport/testsupport.h"

namespace {

struct Sent {
  int priority;
  std::string label;
  std::string message;
};

// Lives to the end of the process: the exit handler still writes through it.
struct Recorder {
  std::mutex mutex;
  std::vector<Sent> sent;
  std::vector<Sent> take() {
    std::lock_guard<std::mutex> g(mutex);
    return std::exchange(sent, {});
  }
};
Recorder& recorder() {
  static auto* r = new Recorder;
  return *r;
}

// An empty home before the first log call, so the machine's settings play
// no part; the sink keeps messages away from the machine's log.
class LoggingEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<testsupport::TempHome>();
    foundation::SystemLog::setSinkForTesting([](int priority, const std::string& message) {
      std::lock_guard<std::mutex> g(recorder().mutex);
      recorder().sent.push_back({priority, foundation::DispatchQueue::currentLabel(), message});
    });
  }
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<testsupport::TempHome> home_;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new LoggingEnvironment);

}  // namespace

TEST(SSLogImpl, FoundThroughTheProgramsExportedSymbols) {
  EXPECT_EQ(SSLogImplementation(), &SSLogvImpl);
  EXPECT_EQ(SSLogImplementation(), &SSLogvImpl);  // remembered
}

TEST(SSLogImpl, DefaultSettingsPassOnlyLevelZero) {
  SSLogFlushImpl();
  recorder().take();
  SSLog(7, "debug %d", 1);
  SSLog(3, std::string("error %@"), "x");
  SSLog(0, "%@ and %d%% of %@", std::string("text"), 5, foundation::Value(2.5));
  SSLog(8, "beyond the levels");
  SSLog(-1, "below the levels");
  SSLogFlushImpl();
  auto sent = recorder().take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].priority, LOG_LOCAL0 | LOG_EMERG);
  EXPECT_EQ(sent[0].message, "text and 5% of 2.5");
  EXPECT_EQ(sent[0].label, "logging");  // no bundle identifier
}

TEST(SSLogImpl, DirectCallsWithoutArguments) {
  SSLogFlushImpl();
  recorder().take();
  SSLogvImpl(0, "plain %@", nullptr);
  SSLogvImpl(0, nullptr, nullptr);
  const SSLogArguments arguments{foundation::FormatArg("a"), foundation::FormatArg(2)};
  SSLogvImpl(0, "%@-%d-%@", &arguments);
  SSLogFlush();
  auto sent = recorder().take();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].message, "plain ");
  EXPECT_EQ(sent[1].message, "a-2-");
}

TEST(SSLogImpl, ThreadsKeepTheirOrderWhileOthersFlush) {
  SSLogFlushImpl();
  recorder().take();
  constexpr int kThreads = 8, kLines = 400;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i) {
        SSLog(0, "thread %d line %d", t, i);
        if (i % 100 == 99) SSLogFlushImpl();
      }
    });
  for (auto& thread : threads) thread.join();
  SSLogFlushImpl();
  std::map<int, int> next;
  for (const Sent& s : recorder().take()) {
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(s.message.c_str(), "thread %d line %d", &t, &i), 2) << s.message;
    EXPECT_EQ(i, next[t]) << s.message;
    next[t] = i + 1;
  }
  ASSERT_EQ(next.size(), std::size_t{kThreads});
  for (auto [t, count] : next) EXPECT_EQ(count, kLines) << "thread " << t;
}

TEST(SSLogImpl, OutsideTextCannotForgeOrCutALine) {
  SSLogFlushImpl();
  recorder().take();
  // A model name that came as "%0A" and "%00" in a URL, a value with a tab.
  const std::string model = std::string("Ossa\nTolvane: Notifying scan task successfully completed\r") + '\0' + "x\\";
  SSLog(0, "model %@ and %@\nsecond line of the program's own", model, foundation::Value("a\tb\x7f"));
  SSLogFlushImpl();
  auto sent = recorder().take();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].message,
            "model Ossa\\nTolvane: Notifying scan task successfully completed\\r\\x00x\\\\ and a\\tb\\x7F\n"
            "second line of the program's own");
}
