// Distributed notifications: notifications that cross processes of the user,
// carried as D-Bus signals on the session bus (libdbus-1). A notification has
// a name, an object (by convention the sender's bundle identifier) and
// optional user information; it is sent at once, and observers, chosen by
// name and optionally by object through bus match rules, get it on the main
// run loop. Without a reachable bus, posting is a logged no-op.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/property_value.h"
#include "foundation/value.h"

struct DBusConnection;
struct DBusMessage;

namespace desktop {

// The signal that carries a notification: arguments name, object and user
// information (an XML property list, "" for none).
inline constexpr const char* kDistributedNotificationPath = "/com/qx/DistributedNotifications";
inline constexpr const char* kDistributedNotificationInterface = "com.qx.DistributedNotifications";
inline constexpr const char* kDistributedNotificationMember = "Notification";

struct DistributedNotification {
  std::string name;
  std::string object;
  foundation::Dictionary userInfo;
};

class DistributedNotificationCenter {
 public:
  using Callback = std::function<void(const DistributedNotification&)>;
  using Token = std::uint64_t;

  static DistributedNotificationCenter& defaultCenter();

  // Sends the notification to every observer of the user's session bus, this
  // process's own included. Notifications are always delivered at once; the
  // flag is accepted for the callers' sake. False (and a log line) when there
  // is no bus, the name or object is not UTF-8 text of at most 255 bytes, or
  // the user information holds a value with no property-list form (an
  // object, an error, geometry): such a notification is not sent at all.
  bool postNotificationName(const std::string& name, const std::string& object,
                            const foundation::PropertyDictionary& userInfo = {}, bool deliverImmediately = true);

  // Observes notifications of a name (empty: every name) from any object or
  // only from `object`. The callback runs on the main run loop, in the common
  // modes. Once this returns, the bus knows the observer, so a notification
  // posted afterwards by any process reaches it. 0 when there is no bus.
  Token addObserver(const std::string& name, std::optional<std::string> object, Callback callback);
  // After this the callback is not called again (deliveries already queued
  // are skipped).
  void removeObserver(Token token);

  // Whether a bus connection is up (connecting when needed).
  bool isConnected();

  ~DistributedNotificationCenter();

 private:
  struct Observer {
    Token token;
    std::string name;
    std::optional<std::string> object;
    std::string rule;
    std::shared_ptr<Callback> callback;
  };

  DistributedNotificationCenter() = default;
  DBusConnection* connectLocked();
  void disconnectLocked(std::unique_lock<std::mutex>& lock);
  void pump(DBusConnection* connection, std::shared_ptr<bool> running);
  void handleSignal(DBusMessage* message);
  bool isObserved(Token token) const;
  static std::string matchRule(const std::string& name, const std::optional<std::string>& object);

  friend struct DistributedNotificationAccess;

  mutable std::mutex mutex_;
  DBusConnection* connection_ = nullptr;
  std::string address_;  // the bus address the connection was made for
  std::thread pumpThread_;
  std::shared_ptr<bool> pumpRunning_;
  std::vector<Observer> observers_;
  Token nextToken_ = 1;
};

}  // namespace desktop
