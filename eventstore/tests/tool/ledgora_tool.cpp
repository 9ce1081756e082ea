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
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "desktop/distributed_notifications.h"
#include "eventstore/QXEventStoreConstants.h"
#include "eventstore/QXEventStore_ActivityLogger.h"
#include "eventstore/QXStoreCoordinator.h"
#include "foundation/date.h"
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
  if (command == "save-read" && argc == 4) {
    saveRead(*coordinator, argv[2], true);
    return saveRead(*coordinator, argv[3], false) ? 0 : 1;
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
