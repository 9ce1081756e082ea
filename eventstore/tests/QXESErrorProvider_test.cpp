// The store's error objects and their texts, and the activity log.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "eventstore/QXESErrorProvider.h"
#include "eventstore/QXEventStoreConstants.h"
#include "eventstore/QXEventStore_ActivityLogger.h"
#include "eventstore/detail/LedgoraBundle.h"
#include "testsupport/testsupport.h"

namespace {

std::vector<std::string> options(const foundation::Error& error) {
  std::vector<std::string> out;
  if (auto* list = error.userInfo().get(foundation::kLocalizedRecoveryOptionsErrorKey).toValue().array())
    for (auto& v : *list) out.push_back(v.stringValue());
  return out;
}

TEST(QXESErrorProvider, TheCodeTable) {
  testsupport::TempHome home;
  auto text = [](const char* key) { return getLocalizedStringForKey(key); };
  struct Case {
    std::int64_t code;
    std::optional<std::string> description, suggestion;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {-998, text(kErrorDescForCorruptedStore), text(kRecoverySuggesstionForMissingStore), {text(kTryAgain), text(kCreate)}},
      {-997, text(kErrorDescForFilePermission), text(kRecoverySuggestionForFilePermission),
       {text(kTryAgain), text(kRepairPermission)}},
      {-996, text(kErrorDescForMissingStore), text(kRecoverySuggesstionForMissingStore), {text(kTryAgain), text(kCreate)}},
      {-995, std::string(kEntryNotFoundInStore), std::nullopt, {}},
      {-993, text(kErrorDescForDiskFull), text(kRecoverySuggestionForDiskFull), {text(kTryAgain)}},
      {-999, std::string(kInvalidParameter), std::nullopt, {}},
      {-994, std::string(kInvalidParameter), std::nullopt, {}},
      {-12, std::nullopt, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    foundation::Error error = errorWithCode(c.code);
    EXPECT_EQ(error.domain(), "com.qx.ledgora");
    EXPECT_EQ(error.code(), c.code);
    auto description = error.userInfo().find(foundation::kLocalizedDescriptionKey);
    EXPECT_EQ(description ? std::optional<std::string>(description->stringValue()) : std::nullopt, c.description)
        << c.code;
    EXPECT_EQ(error.localizedRecoverySuggestion(), c.suggestion) << c.code;
    EXPECT_EQ(options(error), c.options) << c.code;
  }
  // The texts are the string table's, not its keys.
  EXPECT_EQ(text(kTryAgain), "Try Again");
  EXPECT_EQ(text(kRepairPermission), "Repair Access");
  EXPECT_EQ(text("NoSuchKey"), "NoSuchKey");
}

TEST(QXESErrorProvider, TextsNameTheSharedFolderWhereItIsOnThisMachine) {
  testsupport::TempHome home;
  std::string suggestion = getLocalizedStringForKey(kRecoverySuggesstionForMissingStore);
  EXPECT_NE(suggestion.find(home.systemRoot() + "/Users/Shared/QX/QX Event Store"), std::string::npos) << suggestion;
  EXPECT_EQ(ledgora::ledgoraBundle()->bundleIdentifier(), QXEventStoreErrorDomain);
}

// The store's threads (a file watch reloading the store, the notification
// pump) may still ask who they are while the process exits and destroys its
// statics; what they get stays valid until the very end.
TEST(LedgoraBundle, StaysUsableWhileTheProcessExits) {
  EXPECT_EXIT(
      {
        ledgora::ledgoraBundle();
        ledgora::hostBundleIdentifier();
        ledgora::currentUserName();
        std::atomic<bool> running{false};
        std::thread([&running] {
          for (;;) {
            std::string text = ledgora::ledgoraBundle()->bundleIdentifier() + ledgora::hostBundleIdentifier() +
                               ledgora::currentUserName();
            if (text.empty()) std::abort();
            running = true;
          }
        }).detach();
        while (!running) std::this_thread::yield();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

// The log is opened once per process: each case runs in a process of its own.
void logInNewProcess(const std::vector<std::string>& texts) {
  std::vector<std::string> argv{QX_LEDGORA_TEST_TOOL, "log"};
  argv.insert(argv.end(), texts.begin(), texts.end());
  ASSERT_EQ(testsupport::run(argv).exitCode, 0);
}

TEST(QXEventStoreActivityLogger, WrittenOnlyWhenTheFileExistsAtTheFirstCall) {
  testsupport::TempDir dir("qx-log");
  std::string path = dir / "Ledgora.log";
  testsupport::ScopedEnv setting(kQXActivityLogPathSetting, path);

  logInNewProcess({"nothing"});
  EXPECT_FALSE(testsupport::fileExists(path));  // never created

  testsupport::writeFile(path, "");
  logInNewProcess({"Path /a%20b/c", "100%d", "second"});
  std::string log = testsupport::readFile(path);
  auto lines = foundation::split(log, "\n");
  ASSERT_EQ(lines.size(), 7u) << log;  // each record: an empty line, then "date: text"
  EXPECT_EQ(lines[0], "");
  EXPECT_NE(lines[1].find(": Path /a%20b/c"), std::string::npos) << lines[1];
  EXPECT_NE(lines[3].find(": 100%d"), std::string::npos);
  EXPECT_NE(lines[5].find(": second"), std::string::npos);
  // "yyyy-MM-dd HH:mm:ss +hhmm: "
  ASSERT_GE(lines[1].size(), 27u);
  EXPECT_EQ(lines[1][4], '-');
  EXPECT_EQ(lines[1][10], ' ');
  EXPECT_TRUE(lines[1][20] == '+' || lines[1][20] == '-');
  EXPECT_EQ(lines[1].substr(25, 2), ": ");
}

TEST(QXEventStoreActivityLogger, FormatsKeepPercentEscapedBlanks) {
  testsupport::TempDir dir("qx-log");
  std::string path = dir / "Ledgora.log";
  testsupport::writeFile(path, "");
  testsupport::ScopedEnv setting(kQXActivityLogPathSetting, path);
  // This process may have opened (or failed to open) its log already, so
  // only a case that writes is checked here: a format holding "%20".
  if (QXEventStore_ActivityLogger::initLogFileAtPath(path) < 0) GTEST_SKIP() << "log opened before";
  QXEventStore_ActivityLogger::WriteNSStringToLog("Open /a%20b/%@ with %d", "c", 7);
  QXEventStore_ActivityLogger::WriteNSStringToLog(nullptr);
  QXEventStore_ActivityLogger::WriteNSObjectToLog(foundation::Value("100%d"));
  std::string log = testsupport::readFile(path);
  EXPECT_NE(log.find(": Open /a%20b/c with 7\n"), std::string::npos) << log;
  EXPECT_NE(log.find(": <Empty>\n"), std::string::npos);
  EXPECT_NE(log.find(": 100%d\n"), std::string::npos);
}

}  // namespace
