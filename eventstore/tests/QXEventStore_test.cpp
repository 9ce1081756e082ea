// The facade on a real store and a private bus of the system type: its
// refusals, and the announcements that reach this process, another
// application and another user's process, coalesced where they should be.
#include "eventstore/QXEventStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "eventstore/QXESDistributedNotificationCenter.h"
#include "eventstore/QXEventStoreConstants.h"
#include "eventstore/QXStoreCoordinator.h"
#include "foundation/bundle.h"
#include "foundation/notification_center.h"
#include "foundation/strings.h"
#include "store_support.h"

namespace {

using foundation::Value;
using ledgora_test::runMainLoopUntil;

std::shared_ptr<QXEvent> newEvent(const std::string& sourceID, const std::string& classID,
                                  const std::string& name = "Model") {
  auto e = std::make_shared<QXEvent>();
  auto s = std::make_shared<QXEventSource>();
  s->setIdentifier(sourceID);
  s->setName(name);
  e->setSource(s);
  e->setClassID(classID);
  e->setHandler("h");
  e->setTriggerTime(foundation::Date(1));
  e->setStatus(0, 2);
  return e;
}

// What the facade posted on the local center: "own KIND ID" or
// "external KIND ID APP".
class LocalNotices {
 public:
  explicit LocalNotices(const std::shared_ptr<QXEventStore>& facade) {
    auto& center = foundation::NotificationCenter::defaultCenter();
    for (bool own : {true, false})
      tokens_.push_back(center.addObserverForName(
          own ? QXEventStoreChangedNotification : QXEventStoreChangedExternallyNotification, facade.get(),
          [this, own](const foundation::Notification& n) {
            std::string line = std::string(own ? "own " : "external ") +
                               std::to_string(n.userInfo().get(QXEventStoreChangeKey).integerValue()) + " " +
                               n.userInfo().get(QXEventStoreChangedEventIDKey).stringValue();
            if (!own) line += " " + n.userInfo().get(QXEventStoreModifierApplicationIDKey).stringValue();
            lines.push_back(line);
          }));
  }
  ~LocalNotices() {
    for (auto token : tokens_) foundation::NotificationCenter::defaultCenter().removeObserver(token);
  }
  bool waitFor(const std::string& line) {
    return runMainLoopUntil([&] { return std::find(lines.begin(), lines.end(), line) != lines.end(); });
  }
  std::vector<std::string> lines;

 private:
  std::vector<foundation::ObserverToken> tokens_;
};

class FacadeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(bus.ok());
    foundation::Bundle::setMainBundleForTesting(foundation::Bundle::bundleWithPath(self));
    accessor = QXDatabaseAccessor::initPrivately();
    ASSERT_TRUE(accessor && accessor->isPersistentStoreCreated());
    coordinator = std::make_shared<QXStoreCoordinator>(accessor);
    facade = QXEventStore::storeWithCoordinator(coordinator);
  }
  void TearDown() override { foundation::Bundle::setMainBundleForTesting(nullptr); }

  testsupport::SystemBus bus;
  ledgora_test::StoreRoot root{::geteuid() == 0 ? "nogroup" : "root"};
  std::string self = ledgora_test::makeApplicationBundle(root.home().root(), "com.qx.test.ledgora.self");
  std::shared_ptr<QXDatabaseAccessor> accessor;
  std::shared_ptr<QXStoreCoordinator> coordinator;
  std::shared_ptr<QXEventStore> facade;
};

TEST_F(FacadeTest, RefusesWhatItCannotDoBeforeTouchingTheStore) {
  auto stored = newEvent("S", "C");
  ASSERT_TRUE(facade->addEvent(*stored));
  auto invalid = std::make_shared<QXEvent>();
  auto notStored = newEvent("S", "C");
  struct Case {
    const char* what;
    std::function<bool(foundation::Error*)> call;
    std::int64_t code;
    const char* description;
  };
  const Case cases[] = {
      {"add invalid", [&](auto* e) { return facade->addEvent(*invalid, e); }, -999, kInvalidParameter},
      {"add twice", [&](auto* e) { return facade->addEvent(*stored, e); }, -999, kInvalidParameter},
      {"save not stored", [&](auto* e) { return facade->saveEvent(*notStored, e); }, -999,
       "Operation failed due to invalid parameter"},
      {"remove not stored", [&](auto* e) { return facade->removeEvent(*notStored, e); }, -999,
       "Operation failed due to invalid parameter"},
      {"block nothing", [&](auto* e) { return facade->shouldBlock(true, std::nullopt, nullptr, e); }, -999,
       "Failed operation due to invalid input parameters"},
      {"no application", [&](auto* e) { return facade->shouldApplicationAtPath(std::nullopt, true, e); }, -999,
       "Operation failed due to invalid parameter"},
      {"unblock what is not blocked", [&](auto* e) { return facade->shouldBlock(false, "C", nullptr, e); }, -998,
       "Operation failed while writing to the file"},
  };
  for (const auto& c : cases) {
    foundation::Error error;
    EXPECT_FALSE(c.call(&error)) << c.what;
    EXPECT_EQ(error.domain(), QXEventStoreErrorDomain) << c.what;
    EXPECT_EQ(error.code(), c.code) << c.what;
    EXPECT_EQ(error.localizedDescription(), c.description) << c.what;
  }
  EXPECT_EQ(ledgora_test::queryText(root.storePath(), "SELECT count(*) FROM QXEvent"), "1");

  // A stale copy, and one whose row is gone.
  auto copy = coordinator->eventWithEventID(stored->identifier());
  copy->setAsPersistentlyStored(true);
  stored->setReadStatus(true);
  ASSERT_TRUE(facade->saveEvent(*stored));
  EXPECT_EQ(stored->versionNumber(), 1);
  copy->setReadStatus(true);
  foundation::Error error;
  EXPECT_FALSE(facade->saveEvent(*copy, &error));
  EXPECT_EQ(error.code(), kQXEventStoreStaleEventError);
  ASSERT_TRUE(facade->removeEvent(*stored));
  EXPECT_FALSE(stored->isPersistentlyStored());
  stored->setAsPersistentlyStored(true);
  EXPECT_FALSE(facade->saveEvent(*stored, &error));
  EXPECT_EQ(error.code(), kQXEventStoreEntryNotFoundError);
  EXPECT_EQ(error.localizedDescription(), "The QXEvent is not present in the store");
}

TEST_F(FacadeTest, ItsOwnChangesComeBackAsItsOwnAndAnUnchangedSavePostsNothing) {
  LocalNotices notices(facade);
  auto event = newEvent("S", "C");
  ASSERT_TRUE(facade->addEvent(*event));
  EXPECT_TRUE(event->isPersistentlyStored());
  EXPECT_TRUE(notices.waitFor("own 1 " + event->identifier()));
  notices.lines.clear();
  EXPECT_TRUE(facade->saveEvent(*event));
  EXPECT_EQ(event->versionNumber(), 0);
  runMainLoopUntil([] { return false; },
                   std::chrono::milliseconds(static_cast<int>(QXESDistributedNotificationCenter::kCoalescingInterval * 1000) + 300));
  EXPECT_TRUE(notices.lines.empty()) << foundation::join(notices.lines, "; ");
}

// Processes of other applications and users hear every change as external,
// this one hears them as its own; saves and removals are coalesced per kind.
TEST_F(FacadeTest, ChangesReachOtherApplicationsAndUsers) {
  ::chmod(root.home().root().c_str(), 0755);  // other users' processes reach the store through it
  std::string other = ledgora_test::makeApplicationBundle(root.home().root(), "com.qx.test.ledgora.other");
  auto first = newEvent("S", "C", "First Name");
  ASSERT_TRUE(facade->addEvent(*first));

  std::vector<std::unique_ptr<ledgora_test::ToolChild>> children;
  children.push_back(std::make_unique<ledgora_test::ToolChild>(std::vector<std::string>{"listen", "S"},
                                                               root.home().root() + "/other.txt", other, false));
  if (::geteuid() == 0)
    children.push_back(std::make_unique<ledgora_test::ToolChild>(std::vector<std::string>{"listen", "S"},
                                                                 root.home().root() + "/user.txt", self, true));
  for (auto& child : children) ASSERT_TRUE(child->waitFor("ready\n")) << child->output();
  LocalNotices notices(facade);
  auto everyoneHears = [&](const std::string& ownLine, const std::string& externalLine) {
    EXPECT_TRUE(notices.waitFor(ownLine)) << foundation::join(notices.lines, "; ");
    for (auto& child : children) EXPECT_TRUE(child->waitFor(externalLine + "\n")) << child->output();
  };
  const std::string app = "com.qx.test.ledgora.self";

  // An add, and one of a blocked source.
  auto added = newEvent("S", "C", "First Name");
  ASSERT_TRUE(facade->addEvent(*added));
  everyoneHears("own 1 " + added->identifier(), "external 1 " + added->identifier() + " " + app);
  ASSERT_TRUE(facade->shouldBlock(true, std::nullopt, newEvent("B", "C")->source()));
  auto blocked = newEvent("B", "C");
  ASSERT_TRUE(facade->addEvent(*blocked));
  everyoneHears("own 65 " + blocked->identifier(), "external 65 " + blocked->identifier() + " " + app);

  // Ten saves within the interval: one notice of kind 16, the ids in order.
  std::vector<std::shared_ptr<QXEvent>> events;
  for (int i = 0; i < 10; ++i) {
    events.push_back(newEvent("T", "C"));
    ASSERT_TRUE(facade->addEvent(*events.back()));
  }
  std::vector<std::string> ids;
  for (auto& e : events) {
    e->setReadStatus(true);
    ASSERT_TRUE(facade->saveEvent(*e));
    ids.push_back(e->identifier());
  }
  std::string notice16 = "notice 16 " + foundation::join(ids, ",") + "\n";
  for (auto& child : children) {
    EXPECT_TRUE(child->waitFor(notice16)) << child->output();
    EXPECT_TRUE(child->waitFor("external 16 " + ids.back() + " " + app + "\n")) << child->output();
  }
  EXPECT_TRUE(notices.waitFor("own 16 " + ids.back()));

  // A save and a removal: two notices.
  events[0]->setReadStatus(false);
  ASSERT_TRUE(facade->saveEvent(*events[0]));
  ASSERT_TRUE(facade->removeEvent(*events[1]));
  for (auto& child : children) {
    EXPECT_TRUE(child->waitFor("notice 32 " + ids[0] + "\n")) << child->output();
    EXPECT_TRUE(child->waitFor("notice 8 " + ids[1] + "\n")) << child->output();
  }

  // Blocking a class for a source with three events: three notices of kind 64.
  std::vector<std::string> three;
  for (int i = 0; i < 3; ++i) {
    auto e = newEvent("U", "C3");
    ASSERT_TRUE(facade->addEvent(*e));
    three.push_back(e->identifier());
  }
  ASSERT_TRUE(facade->shouldBlock(true, "C3", newEvent("U", "C3")->source()));
  for (const auto& id : three) everyoneHears("own 64 " + id, "external 64 " + id + " " + app);
  for (auto& child : children) {
    auto output = child->output();
    std::size_t notices64 = 0;
    for (std::size_t at = 0; (at = output.find("notice 64 ", at)) != std::string::npos; ++at) ++notices64;
    EXPECT_EQ(notices64, 3u) << output;
  }

  // A renamed source shows its stored name everywhere; a forged notice with
  // another name changes nothing.
  auto renamed = newEvent("S", "C", "Second Name");
  ASSERT_TRUE(facade->addEvent(*renamed));
  for (auto& child : children) EXPECT_TRUE(child->waitFor("source Second Name\n")) << child->output();
  desktop::DistributedNotificationCenter::machineCenter().postNotificationName(
      kStoreUpdated, "com.qx.test.forger",
      foundation::Dictionary{{QXEventStoreModifierUserName, Value("someone")},
                             {kModifiedSourceId, Value("S")},
                             {kModifiedSourceDict, Value(foundation::Dictionary{{kSourceName, Value("Forged")}})}});
  auto count = [](const std::string& text, const std::string& line) {
    std::size_t n = 0;
    for (std::size_t at = 0; (at = text.find(line, at)) != std::string::npos; ++at) ++n;
    return n;
  };
  for (auto& child : children) {
    // The forged notice makes the child read the source again: still the stored name.
    EXPECT_TRUE(testsupport::waitUntil([&] { return count(child->output(), "source Second Name\n") == 2; },
                                       std::chrono::seconds(10)))
        << child->output();
    EXPECT_EQ(child->output().find("Forged"), std::string::npos) << child->output();
  }
  runMainLoopUntil([&] { return coordinator->sourceWithID("S")->name() == "Second Name"; });
  EXPECT_EQ(coordinator->sourceWithID("S")->name(), "Second Name");
}

}  // namespace
