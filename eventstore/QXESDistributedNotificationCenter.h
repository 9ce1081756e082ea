// QXESDistributedNotificationCenter: collects the store's saves and removals
// for half a second and then announces them machine-wide as "Store Updated",
// one notice per kind of change with the ids in the order they came. The
// collecting runs on a thread of its own with a run loop and a repeating
// timer, started by the first change of a burst and ended by the flush.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/property_value.h"
#include "foundation/timer.h"
#include "foundation/value.h"

class QXESDistributedNotificationCenter {
 public:
  // The process's center, made once on first use.
  static QXESDistributedNotificationCenter& defaultCenter();

  // Only the user information counts: every coalesced notice goes out as
  // "Store Updated" with the host's bundle identifier, delivered at once to
  // every user. Adds it to its kind's group and starts a flush when none is
  // pending.
  void postNotificationName(const std::string& name, const std::string& object,
                            const foundation::Dictionary& userInfo);

  void handleNotification(const foundation::Dictionary& userInfo);
  void startTimer();
  // Sends every pending group.
  void handleTimer(foundation::Timer& timer);

  // How long a burst is collected (seconds).
  static constexpr double kCoalescingInterval = 0.5;

 private:
  QXESDistributedNotificationCenter() = default;
  void startTimerThread();

  // Kind to group {"Event ID": ids, "QXEventStoreChangeKey": kind, "Current User Name": user}.
  std::map<std::int64_t, foundation::Dictionary> notifications_;
  std::shared_ptr<foundation::Timer> timer_;
  bool flushPending_ = false;
  std::mutex lock_;
};
