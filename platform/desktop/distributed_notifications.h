// Distributed notifications: notifications that cross processes, carried as
// D-Bus signals (libdbus-1): those of the user's session on the session bus,
// machine-wide ones (every process of every user) on the system bus, whose
// default policy lets any user send and receive broadcast signals. A
// notification has a name, an object (by convention the sender's bundle
// identifier) and optional user information; it is sent at once, and
// observers, chosen by name and optionally by object through bus match
// rules, get it on the main run loop together with the sender's uid and pid
// as the bus reports them. Without a reachable bus, posting is a logged no-op.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/types.h>

#include <map>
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
  // The sending process's user and process, as the bus knows them (not as
  // the sender claims); nothing when the bus did not say, as for a sender
  // that left the bus before its notice was handled.
  std::optional<uid_t> senderUID;
  std::optional<pid_t> senderPID;
};

// Which processes a center reaches: the user's session, or the machine.
enum class NotificationScope { Session, Machine };

class DistributedNotificationCenter {
 public:
  using Callback = std::function<void(const DistributedNotification&)>;
  using Token = std::uint64_t;

  // The user's session: the session bus ($DBUS_SESSION_BUS_ADDRESS).
  static DistributedNotificationCenter& defaultCenter();
  // Every user of the machine: the system bus ($DBUS_SYSTEM_BUS_ADDRESS,
  // else the standard socket).
  static DistributedNotificationCenter& machineCenter();

  NotificationScope scope() const { return scope_; }

  // Sends the notification to every observer of the center's bus, this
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

  struct Credentials {
    std::optional<uid_t> uid;
    std::optional<pid_t> pid;
  };

  explicit DistributedNotificationCenter(NotificationScope scope) : scope_(scope) {}
  DBusConnection* connectLocked();
  std::string busAddress() const;
  const char* busName() const;
  Credentials credentialsOf(DBusConnection* connection, const std::string& sender);
  void disconnectLocked(std::unique_lock<std::mutex>& lock);
  void pump(DBusConnection* connection, std::shared_ptr<bool> running);
  void handleSignal(DBusConnection* connection, DBusMessage* message);
  bool isObserved(Token token) const;
  static std::string matchRule(const std::string& name, const std::optional<std::string>& object);

  friend struct DistributedNotificationAccess;

  const NotificationScope scope_;
  mutable std::mutex mutex_;
  DBusConnection* connection_ = nullptr;
  std::string address_;  // the bus address the connection was made for
  std::thread pumpThread_;
  std::shared_ptr<bool> pumpRunning_;
  std::vector<Observer> observers_;
  Token nextToken_ = 1;
  // Unique bus names are never reused while a bus runs, so what the bus said
  // about a sender holds (only the pump thread touches it).
  std::map<std::string, Credentials> credentials_;
};

}  // namespace desktop
