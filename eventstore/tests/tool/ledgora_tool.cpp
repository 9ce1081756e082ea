// A program of the event store's tests: another process (of another
// application, or of another user) that uses the shared store as the tests
// tell it, and prints what happened.
//   log TEXT...                 writes each text as one log record
//   add COUNT SOURCE CLASS      waits for $QX_LEDGORA_TEST_GO, adds COUNT events
//   save-read ID OTHER          reads ID, marks it read, waits for $QX_LEDGORA_TEST_GO,
//                               saves it, then does the same with OTHER at once
//   watch SECONDS               prints "ready", then "reloaded" at each reload
//                               of the store, and "store-updated" at each
//                               "Store Updated" notice, for SECONDS
//   listen SOURCE               through the facade: prints "ready", then for
//                               each "Store Updated" "notice KIND ID,ID,...",
//                               for each local notification "own KIND ID" or
//                               "external KIND ID APP", and after a source
//                               change "source NAME" of SOURCE's cached object
//   events                      prints "events N" for the stored events, or
//                               "failed ERROR" when the query fails
//   churn SOURCE                adds events and marks them read through the
//                               facade, forever, printing "added ID" after
//                               each add that answered YES
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "desktop/distributed_notifications.h"
#include "eventstore/QXEventStore.h"
#include "eventstore/QXEventStoreConstants.h"
#include "eventstore/QXEventStore_ActivityLogger.h"
#include "eventstore/QXStoreCoordinator.h"
#include "foundation/date.h"
#include "foundation/notification_center.h"
#include "foundation/strings.h"
#include "foundation/run_loop.h"

namespace {

void say(const std::string& line) {
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

void waitForGo() {
  const char* go = std::getenv("QX_LEDGORA_TEST_GO");
  if (!go) return;
  while (::access(go, F_OK) != 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

std::shared_ptr<QXEvent> newEvent(const std::string& source, const std::string& classID) {
  auto event = std::make_shared<QXEvent>();
  auto s = std::make_shared<QXEventSource>();
  s->setIdentifier(source);
  s->setName("Test Model");
  event->setSource(s);
  event->setClassID(classID);
  event->setHandler("com.qx.eventhandler.alert");
  event->setTriggerTime(foundation::Date::now());
  event->setStatus(0, 2);
  return event;
}

bool saveRead(QXStoreCoordinator& coordinator, const std::string& id, bool wait) {
  auto event = coordinator.eventWithEventID(id);
  if (!event) return false;
  event->setAsPersistentlyStored(true);
  event->setReadStatus(!event->isRead());
  std::int64_t bits = coordinator.modifiedEventValueKeys(*event);
  say("bits " + std::to_string(bits));
  if (wait) waitForGo();
  foundation::Error error;
  bool ok = bits >= 0 && coordinator.saveEvent(*event, &error);
  say(std::string(ok ? "saved" : "refused") + " " + std::to_string(ok ? 0 : (bits < 0 ? bits : error.code())));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::string command = argv[1];
  if (command == "log") {
    for (int i = 2; i < argc; ++i) QXEventStore_ActivityLogger::WriteNSStringToLog("%@", argv[i]);
    return 0;
  }
  auto coordinator = QXStoreCoordinator::sharedInstance();
  if (!coordinator) {
    say("no store");
    return 1;
  }
  if (command == "add" && argc == 5) {
    int count = std::atoi(argv[2]);
    waitForGo();
    int added = 0;
    for (int i = 0; i < count; ++i) {
      foundation::Error error;
      if (coordinator->addEvent(*newEvent(argv[3], argv[4]), &error))
        ++added;
      else
        say("failed " + error.description());
    }
    say("added " + std::to_string(added));
    return added == count ? 0 : 1;
  }
  if (command == "events" && argc == 2) {
    foundation::Error error;
    auto events = coordinator->eventsWithPredicate(nullptr, &error);
    say(error.domain().empty() ? "events " + std::to_string(events.size()) : "failed " + error.description());
    return error.domain().empty() ? 0 : 1;
  }
  if (command == "save-read" && argc == 4) {
    saveRead(*coordinator, argv[2], true);
    return saveRead(*coordinator, argv[3], false) ? 0 : 1;
  }
  if (command == "listen" && argc == 3) {
    auto facade = QXEventStore::sharedQXEventStore();
    std::string sourceID = argv[2];
    auto source = coordinator->sourceWithID(sourceID);
    desktop::DistributedNotificationCenter::machineCenter().addObserver(
        kStoreUpdated, std::nullopt, [](const desktop::DistributedNotification& n) {
          const auto& ids = n.userInfo.get(QXEventStoreChangedEventIDKey);
          if (ids.isNull()) return;
          std::vector<std::string> texts;
          for (const auto& id : ids.isArray() ? *ids.array() : foundation::Array{ids}) texts.push_back(id.stringValue());
          say("notice " + std::to_string(n.userInfo.get(QXEventStoreChangeKey).integerValue()) + " " +
              foundation::join(texts, ","));
        });
    auto local = [&](const foundation::Notification& n, bool own) {
      const auto& info = n.userInfo();
      if (info.get(QXEventStoreChangedEventIDKey).isNil()) {
        if (!info.get(kModifiedSourceId).isNil()) {
          auto cached = coordinator->sourceWithID(sourceID);
          say("source " + (cached ? cached->name() : std::string("(none)")));
        }
        return;
      }
      std::string line = std::string(own ? "own " : "external ") +
                         std::to_string(info.get(QXEventStoreChangeKey).integerValue()) + " " +
                         info.get(QXEventStoreChangedEventIDKey).toValue().stringValue();
      if (!own) line += " " + info.get(QXEventStoreModifierApplicationIDKey).toValue().stringValue();
      say(line);
    };
    auto& center = foundation::NotificationCenter::defaultCenter();
    center.addObserverForName(QXEventStoreChangedNotification, facade.get(),
                              [&](const foundation::Notification& n) { local(n, true); });
    center.addObserverForName(QXEventStoreChangedExternallyNotification, facade.get(),
                              [&](const foundation::Notification& n) { local(n, false); });
    say(facade ? "ready" : "ready without facade");
    for (;;) foundation::RunLoop::main()->runUntil(foundation::Date::now().addingTimeInterval(1));
  }
  if (command == "churn" && argc == 3) {
    auto facade = QXEventStore::sharedQXEventStore();
    say("ready");
    for (;;) {
      auto event = newEvent(argv[2], "com.qx.test.churn");
      foundation::Error error;
      if (!facade->addEvent(*event, &error)) continue;
      say("added " + event->identifier());
      event->setReadStatus(true);
      facade->saveEvent(*event, &error);
    }
  }
  if (command == "watch" && argc == 3) {
    auto accessor = coordinator->databaseAccessor();
    auto& center = desktop::DistributedNotificationCenter::machineCenter();
    center.addObserver(kStoreUpdated, std::nullopt,
                       [](const desktop::DistributedNotification&) { say("store-updated"); });
    auto current = [&] {
      std::lock_guard<std::recursive_mutex> guard(accessor->storeLock());
      return accessor->mainContext().store();
    };
    auto seen = current();
    say(seen ? "ready" : "ready without store");
    auto end = foundation::Date::now().addingTimeInterval(std::atof(argv[2]));
    auto loop = foundation::RunLoop::main();
    while (foundation::Date::now() < end) {
      loop->performAfterDelay(0.01, [] {});
      loop->runUntil(foundation::Date::now().addingTimeInterval(0.01));
      if (auto now = current(); now != seen) {
        seen = now;
        say("reloaded");
      }
    }
    return 0;
  }
  return 2;
}
