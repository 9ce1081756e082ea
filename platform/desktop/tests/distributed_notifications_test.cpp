// Distributed notifications between real processes over a private session bus.
#include "desktop/distributed_notifications.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/log.h"
#include "desktop_test_support.h"

using namespace desktop;

namespace {

// The center is shared and outlives the fixture, while the observers capture the fixture itself.
// TearDown therefore removes each token, or a later notification would call into a destroyed test.
// The bus is declared before the center so that it is started by the time the center is first
// asked for.
class DistributedNotificationsTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(bus.ok()); }
  void TearDown() override {
    for (auto token : tokens) center.removeObserver(token);
  }
  // Starts the helper observing and waits until its observer is on the bus.
  testsupport::ChildProcess observeInChild(const std::vector<std::string>& args, const std::string& output) {
    std::vector<std::string> argv{QX_DESKTOP_TEST_NOTIFIER, "observe"};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::ChildProcess::Options options;
    // The child's output goes to a file, which serves both as the sign that it is ready and as the
    // record of what it received.
    options.stdoutPath = output;
    testsupport::ChildProcess child(argv, options);
    // Without this wait the test could post before the child is observing, and a notification is
    // not kept for observers that come later.
    EXPECT_TRUE(testsupport::waitUntil(
        [&] { return testsupport::fileExists(output) && testsupport::readFile(output).find("ready") != std::string::npos; },
        std::chrono::seconds(10)));
    return child;
  }
  DistributedNotificationCenter::Token observe(const std::string& name, std::optional<std::string> object) {
    auto token = center.addObserver(name, object, [this, name, object](const DistributedNotification& n) {
      // Callbacks are expected on the main run loop, which is why the tests have to run that loop
      // before they look at what was received.
      EXPECT_TRUE(foundation::RunLoop::main()->isCurrent());
      received.push_back(name + "/" + object.value_or("*") + " <- " + n.name + "|" + n.object);
      infos.push_back(n.userInfo);
    });
    // A token of 0 means that the observer was not added.
    EXPECT_NE(token, 0u);
    tokens.push_back(token);
    return token;
  }

  testsupport::TempDir dir;
  testsupport::SessionBus bus;
  DistributedNotificationCenter& center = DistributedNotificationCenter::defaultCenter();
  std::vector<DistributedNotificationCenter::Token> tokens;
  std::vector<std::string> received;
  std::vector<foundation::Dictionary> infos;
};

TEST_F(DistributedNotificationsTest, PostedHereIsSeenInAnotherProcess) {
  std::string output = dir / "observer.txt";
  auto child = observeInChild({"QXScanTaskDidSucceedNotification", "com.qx.tolvane"}, output);
  // The two posts that do not match go out first. If the child's filter let one through, it would
  // stand in the output ahead of the expected line.
  ASSERT_TRUE(center.postNotificationName("QXScanTaskDidFailNotification", "com.qx.tolvane"));  // other name
  ASSERT_TRUE(center.postNotificationName("QXScanTaskDidSucceedNotification", "com.qx.other"));  // other object
  ASSERT_TRUE(center.postNotificationName("QXScanTaskDidSucceedNotification", "com.qx.tolvane", {}, true));
  EXPECT_EQ(child.wait(std::chrono::seconds(10)), 0);
  // The helper writes name, object and user information separated by bars. Nothing follows the
  // second bar because no user information was posted.
  EXPECT_EQ(testsupport::readFile(output), "ready\nQXScanTaskDidSucceedNotification|com.qx.tolvane|\n");
}

TEST_F(DistributedNotificationsTest, PostedElsewhereReachesObserversHereByNameAndObject) {
  // Of these four observers two match the post: the one for any object and the one for
  // com.qx.tolvane. The others differ in the object or in the name.
  observe("QXScanTaskDidSucceedNotification", std::nullopt);
  observe("QXScanTaskDidSucceedNotification", std::string("com.qx.tolvane"));
  observe("QXScanTaskDidSucceedNotification", std::string("com.qx.someone.else"));
  observe("QXScanTaskDidFailNotification", std::nullopt);
  auto posted = testsupport::run({QX_DESKTOP_TEST_NOTIFIER, "post", "QXScanTaskDidSucceedNotification", "com.qx.tolvane"});
  ASSERT_EQ(posted.exitCode, 0);
  // Waits for the two expected deliveries, then runs the loop a little longer, so that a third,
  // wrong one would have time to show up.
  ASSERT_TRUE(desktop_test::runMainLoopUntil([&] { return received.size() >= 2; }));
  desktop_test::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(100));  // nothing more comes
  // The order in which the observers are called is not part of the check.
  std::sort(received.begin(), received.end());
  EXPECT_EQ(received, (std::vector<std::string>{
                          "QXScanTaskDidSucceedNotification/* <- QXScanTaskDidSucceedNotification|com.qx.tolvane",
                          "QXScanTaskDidSucceedNotification/com.qx.tolvane <- QXScanTaskDidSucceedNotification|com.qx.tolvane",
                      }));
  EXPECT_TRUE(infos[0].empty());
}

TEST_F(DistributedNotificationsTest, NamesWithQuotesAndUserInformationTravel) {
  // The apostrophe is the difficult part: match rules on D-Bus put their values in single quotes,
  // so a name that contains one has to be escaped there. The spaces and the colon must come
  // through unchanged as well.
  const std::string name = "KWBScanSubscriptionResponse : SN'12 3";
  std::string output = dir / "observer.txt";
  auto child = observeInChild({name}, output);
  observe(name, std::nullopt);
  ASSERT_TRUE(center.postNotificationName(name, "", {{"deviceURI", foundation::Value("usb://QX/1?serial=SN'12")}}));
  EXPECT_EQ(child.wait(std::chrono::seconds(10)), 0);
  // The object was posted as empty text, so the two bars stand side by side.
  EXPECT_EQ(testsupport::readFile(output), "ready\n" + name + "||deviceURI=usb://QX/1?serial=SN'12;\n");
  // This process sees its own post too.
  ASSERT_TRUE(desktop_test::runMainLoopUntil([&] { return received.size() == 1; }));
  EXPECT_EQ(infos[0].get("deviceURI").stringValue(), "usb://QX/1?serial=SN'12");
}

TEST_F(DistributedNotificationsTest, RemovedObserversHearNothingMore) {
  auto token = observe("Store Updated", std::nullopt);
  ASSERT_TRUE(center.postNotificationName("Store Updated", "com.qx.ledgora"));
  ASSERT_TRUE(desktop_test::runMainLoopUntil([&] { return received.size() == 1; }));
  center.removeObserver(token);
  // The same notification that was counted before the removal. The short run of the loop after it
  // gives a stray delivery the chance to raise the count to 2.
  ASSERT_TRUE(center.postNotificationName("Store Updated", "com.qx.ledgora"));
  desktop_test::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(received.size(), 1u);
}

TEST_F(DistributedNotificationsTest, UserInformationWithAnObjectIsRefusedWhole) {
  // An object of a class has no form that another process could read, unlike the number beside it
  // in the dictionary.
  class Service : public foundation::Object {};
  observe("Store Updated", std::nullopt);
  std::vector<std::string> lines;
  // Keeps messages of level 4 and below. The handler refers to a local list, so it has to be taken
  // out again before the test ends.
  setLogHandler([&](int level, const std::string& message) {
    if (level <= 4) lines.push_back(message);
  });
  EXPECT_FALSE(center.postNotificationName("Store Updated", "com.qx.ledgora",
                                           {{"Event ID", 7}, {"DMServiceInfoKey", std::make_shared<Service>()}}));
  setLogHandler(nullptr);
  // One refusal gives one message, which names both the notification and the path of the offending
  // value inside the dictionary.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], ::testing::HasSubstr("\"Store Updated\" was not posted"));
  EXPECT_THAT(lines[0], ::testing::HasSubstr("root.DMServiceInfoKey is an object"));
  // None of it went out: the next notification is the first to arrive.
  ASSERT_TRUE(center.postNotificationName("Store Updated", "com.qx.ledgora", {{"Event ID", 8}}));
  // Had the refused post gone out without its object, it would arrive ahead of this one with an
  // Event ID of 7.
  ASSERT_TRUE(desktop_test::runMainLoopUntil([&] { return received.size() == 1; }));
  desktop_test::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(100));
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(infos[0].get("Event ID").integerValue(), 8);
}

TEST_F(DistributedNotificationsTest, UnusableTextIsNotSent) {
  EXPECT_FALSE(center.postNotificationName("", "com.qx.tolvane"));
  // The byte 0xff never occurs in valid UTF-8, and D-Bus carries only valid UTF-8 text. As an
  // observer's name it is refused too, with the token 0.
  EXPECT_FALSE(center.postNotificationName("bad\xff", "com.qx.tolvane"));
  // Text of 256 characters is refused for its length alone, since each character in it is
  // harmless.
  EXPECT_FALSE(center.postNotificationName("name", std::string(256, 'o')));
  EXPECT_EQ(center.addObserver("bad\xff", std::nullopt, [](const DistributedNotification&) {}), 0u);
}

TEST(DistributedNotificationsWithoutBus, PostingIsALoggedNoOp) {
  testsupport::TempDir dir;
  // The address names a socket in a new and empty folder, so connecting is certain to fail.
  testsupport::ScopedEnv address("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + dir.path() + "/no-bus");
  std::vector<std::string> lines;
  setLogHandler([&](int level, const std::string& message) {
    if (level <= 4) lines.push_back(message);
  });
  auto& center = DistributedNotificationCenter::defaultCenter();
  // The center is the same object that the other tests use, so it has to go by the address in
  // force now and not by a bus it met earlier.
  EXPECT_FALSE(center.isConnected());
  EXPECT_FALSE(center.postNotificationName("QXScanTaskDidFailNotification", "com.qx.tolvane"));
  EXPECT_EQ(center.addObserver("QXScanTaskDidFailNotification", std::nullopt, [](const DistributedNotification&) {}),
            0u);
  setLogHandler(nullptr);
  // Posting and observing fail without throwing, so the log is where a reader learns why nothing
  // was delivered.
  EXPECT_FALSE(lines.empty());
}

}  // namespace

namespace {

// Machine-wide notifications on a private bus of the system type.
TEST(MachineWideNotifications, ReachEveryUserWithTheSenderAsTheBusKnowsIt) {
  testsupport::SystemBus bus;
  ASSERT_TRUE(bus.ok());
  auto& machine = DistributedNotificationCenter::machineCenter();
  EXPECT_EQ(machine.scope(), NotificationScope::Machine);
  std::vector<DistributedNotification> seen;
  auto token = machine.addObserver("File Updated", std::nullopt,
                                   [&](const DistributedNotification& n) { seen.push_back(n); });
  ASSERT_NE(token, 0u);

  // The user name in the dictionary is only what the sender claims. It says "root" whoever runs
  // the test, while the sender's user and process IDs are expected to be the real ones.
  ASSERT_TRUE(machine.postNotificationName("File Updated", "com.qx.here", {{"User Name", foundation::Value("root")}}));
  ASSERT_TRUE(desktop_test::runMainLoopUntil([&] { return seen.size() == 1; }));
  EXPECT_EQ(seen[0].senderUID, ::getuid());
  EXPECT_EQ(seen[0].senderPID, ::getpid());

  // Only root can start a process as another user, so this part is left out for everyone else.
  if (::geteuid() == 0) {
    // A process of another user posts: the bus, not the notice, names it.
    testsupport::ChildProcess poster({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--",
                                      QX_DESKTOP_TEST_NOTIFIER, "--machine", "post", "File Updated", "com.qx.there",
                                      "User Name", "root", "--stay"});
    ASSERT_TRUE(desktop_test::runMainLoopUntil([&] { return seen.size() == 2; }));
    EXPECT_EQ(seen[1].object, "com.qx.there");
    EXPECT_EQ(seen[1].userInfo.get("User Name").stringValue(), "root");
    // The post claims "root" in its user information, yet the sender is reported as 65534, the
    // user the process really ran as. Receivers should decide by senderUID and not by the text.
    EXPECT_EQ(seen[1].senderUID, 65534u);
  }
  // The observer refers to a local list and the center outlives the test, so it must be removed
  // before the list goes away.
  machine.removeObserver(token);
}

}  // namespace
