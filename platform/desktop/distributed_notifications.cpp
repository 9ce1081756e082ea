// Distributed notifications as session-bus and system-bus signals.
#include "desktop/distributed_notifications.h"

#include <dbus/dbus.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>

#include "desktop/detail/session_bus.h"
#include "desktop/log.h"
#include "foundation/property_list.h"
#include "foundation/run_loop.h"
#include "foundation/strings.h"

namespace desktop {

struct DistributedNotificationAccess {
  static DBusHandlerResult filter(DBusConnection* connection, DBusMessage* message, void* data) {
    if (dbus_message_is_signal(message, kDistributedNotificationInterface, kDistributedNotificationMember))
      static_cast<DistributedNotificationCenter*>(data)->handleSignal(connection, message);
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  }
};

namespace {

constexpr std::size_t kMaxTextSize = 255;

bool isSendableText(const std::string& text) {
  return text.size() <= kMaxTextSize && foundation::isValidUTF8(text) && text.find('\0') == std::string::npos;
}

// A value of a match rule: in single quotes, with a quote written as '\''.
std::string quoteRuleValue(const std::string& value) {
  return "'" + foundation::replaceAll(value, "'", "'\\''") + "'";
}

// Sends AddMatch and waits for its reply, which the pump thread receives and
// hands over through the pending call's notification. (A blocking call of
// libdbus on this thread could miss a reply that the pump read first and
// wait for its whole timeout.)
bool addMatchAndWait(DBusConnection* connection, const std::string& rule, std::string* problem) {
  struct Wait {
    std::mutex mutex;
    std::condition_variable done;
    bool completed = false;
  };
  auto wait = std::make_shared<Wait>();
  DBusMessage* call = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "AddMatch");
  if (!call) return false;
  const char* text = rule.c_str();
  DBusPendingCall* pending = nullptr;
  bool sent = dbus_message_append_args(call, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID) &&
              dbus_connection_send_with_reply(connection, call, &pending, 5000) && pending;
  dbus_message_unref(call);
  if (!sent) {
    *problem = "cannot send AddMatch";
    return false;
  }
  auto* keep = new std::shared_ptr<Wait>(wait);
  dbus_pending_call_set_notify(
      pending,
      [](DBusPendingCall*, void* data) {
        auto& w = **static_cast<std::shared_ptr<Wait>*>(data);
        std::lock_guard<std::mutex> g(w.mutex);
        w.completed = true;
        w.done.notify_all();
      },
      keep, [](void* data) { delete static_cast<std::shared_ptr<Wait>*>(data); });
  {
    std::unique_lock<std::mutex> lock(wait->mutex);
    wait->done.wait_for(lock, std::chrono::seconds(6),
                        [&] { return wait->completed || dbus_pending_call_get_completed(pending); });
  }
  bool ok = false;
  if (DBusMessage* reply = dbus_pending_call_steal_reply(pending)) {
    ok = dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
    if (!ok) *problem = dbus_message_get_error_name(reply) ? dbus_message_get_error_name(reply) : "error";
    dbus_message_unref(reply);
  } else {
    *problem = "no answer";
    dbus_pending_call_cancel(pending);
  }
  dbus_pending_call_unref(pending);
  return ok;
}

}  // namespace

DistributedNotificationCenter& DistributedNotificationCenter::defaultCenter() {
  // Never destroyed: the pump thread and queued deliveries refer to it.
  static DistributedNotificationCenter* center = new DistributedNotificationCenter(NotificationScope::Session);
  return *center;
}

DistributedNotificationCenter& DistributedNotificationCenter::machineCenter() {
  static DistributedNotificationCenter* center = new DistributedNotificationCenter(NotificationScope::Machine);
  return *center;
}

std::string DistributedNotificationCenter::busAddress() const {
  return scope_ == NotificationScope::Session ? detail::sessionBusAddress() : detail::systemBusAddress();
}

const char* DistributedNotificationCenter::busName() const {
  return scope_ == NotificationScope::Session ? "session bus" : "system bus";
}

DistributedNotificationCenter::Credentials DistributedNotificationCenter::credentialsOf(DBusConnection* connection,
                                                                                       const std::string& sender) {
  if (sender.empty()) return {};
  if (auto it = credentials_.find(sender); it != credentials_.end()) return it->second;
  Credentials credentials;
  // Asked on the pump thread, which is the only reader of the connection, so
  // the blocking call gets its own reply.
  DBusMessage* call =
      dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "GetConnectionCredentials");
  const char* name = sender.c_str();
  if (call && dbus_message_append_args(call, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID)) {
    DBusError err;
    dbus_error_init(&err);
    if (DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, call, 2000, &err)) {
      DBusMessageIter top, dict;
      if (dbus_message_iter_init(reply, &top) && dbus_message_iter_get_arg_type(&top) == DBUS_TYPE_ARRAY) {
        dbus_message_iter_recurse(&top, &dict);
        while (dbus_message_iter_get_arg_type(&dict) == DBUS_TYPE_DICT_ENTRY) {
          DBusMessageIter entry, variant;
          dbus_message_iter_recurse(&dict, &entry);
          const char* key = nullptr;
          dbus_message_iter_get_basic(&entry, &key);
          dbus_message_iter_next(&entry);
          dbus_message_iter_recurse(&entry, &variant);
          if (dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_UINT32) {
            dbus_uint32_t value = 0;
            dbus_message_iter_get_basic(&variant, &value);
            if (std::string(key) == "UnixUserID") credentials.uid = static_cast<uid_t>(value);
            if (std::string(key) == "ProcessID") credentials.pid = static_cast<pid_t>(value);
          }
          dbus_message_iter_next(&dict);
        }
      }
      dbus_message_unref(reply);
    } else {
      dbus_error_free(&err);
    }
  }
  if (call) dbus_message_unref(call);
  if (credentials_.size() > 1000) credentials_.clear();
  credentials_[sender] = credentials;
  return credentials;
}

DistributedNotificationCenter::~DistributedNotificationCenter() {
  std::unique_lock<std::mutex> lock(mutex_);
  disconnectLocked(lock);
}

std::string DistributedNotificationCenter::matchRule(const std::string& name, const std::optional<std::string>& object) {
  std::string rule = std::string("type='signal',interface='") + kDistributedNotificationInterface + "',member='" +
                     kDistributedNotificationMember + "',path='" + kDistributedNotificationPath + "'";
  if (!name.empty()) rule += ",arg0=" + quoteRuleValue(name);
  if (object) rule += ",arg1=" + quoteRuleValue(*object);
  return rule;
}

DBusConnection* DistributedNotificationCenter::connectLocked() {
  std::string address = busAddress();
  if (connection_ && (address != address_ || !dbus_connection_get_is_connected(connection_))) {
    // The bus went away or the session changed (tests start buses of their
    // own): connect again and give the new bus our observers' rules.
    std::unique_lock<std::mutex> relock(mutex_, std::adopt_lock);
    disconnectLocked(relock);
    relock.release();
  }
  if (connection_) return connection_;
  std::string problem;
  DBusConnection* connection = detail::openBus(address, &problem);
  if (!connection) {
    log(4, std::string("No ") + busName() + " for distributed notifications: " + problem);
    return nullptr;
  }
  credentials_.clear();
  dbus_connection_add_filter(connection, &DistributedNotificationAccess::filter, this, nullptr);
  for (auto& o : observers_) dbus_bus_add_match(connection, o.rule.c_str(), nullptr);
  connection_ = connection;
  address_ = address;
  pumpRunning_ = std::make_shared<bool>(true);
  pumpThread_ = std::thread([this, connection, running = pumpRunning_] { pump(connection, running); });
  return connection_;
}

void DistributedNotificationCenter::disconnectLocked(std::unique_lock<std::mutex>& lock) {
  if (!connection_) return;
  DBusConnection* connection = connection_;
  connection_ = nullptr;
  *pumpRunning_ = false;  // read by the pump only under the lock
  std::thread pump = std::move(pumpThread_);
  lock.unlock();
  if (pump.joinable()) pump.join();
  dbus_connection_remove_filter(connection, &DistributedNotificationAccess::filter, this);
  dbus_connection_close(connection);
  dbus_connection_unref(connection);
  lock.lock();
}

void DistributedNotificationCenter::pump(DBusConnection* connection, std::shared_ptr<bool> running) {
  // The pump waits in a poll of its own, not inside libdbus, so the
  // connection's I/O path is free while it waits and a thread that posts
  // writes its signal at once. Where libdbus leaves a message queued it wakes
  // the pump (through an eventfd), which then writes it.
  int socket = -1;
  int wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wake < 0 || !dbus_connection_get_unix_fd(connection, &socket)) {
    if (wake >= 0) ::close(wake);
    wake = -1;
  } else {
    dbus_connection_set_wakeup_main_function(
        connection,
        [](void* data) {
          std::uint64_t one = 1;
          (void)!::write(*static_cast<int*>(data), &one, sizeof one);
        },
        new int(wake), [](void* data) { delete static_cast<int*>(data); });
  }
  for (;;) {
    {
      std::lock_guard<std::mutex> g(mutex_);
      if (!*running) break;
    }
    if (wake < 0) {
      // Wakes at least every 50 ms to notice a disconnect request.
      if (!dbus_connection_read_write_dispatch(connection, 50)) break;  // the bus is gone
      continue;
    }
    while (dbus_connection_dispatch(connection) == DBUS_DISPATCH_DATA_REMAINS) {
    }
    short events = POLLIN;
    if (dbus_connection_has_messages_to_send(connection)) events |= POLLOUT;
    struct pollfd fds[2] = {{socket, events, 0}, {wake, POLLIN, 0}};
    // At least every 50 ms, to notice a disconnect request.
    if (::poll(fds, 2, 50) > 0 && (fds[1].revents & POLLIN)) {
      std::uint64_t count = 0;
      (void)!::read(wake, &count, sizeof count);
    }
    if (!dbus_connection_read_write(connection, 0)) break;  // the bus is gone
  }
  if (wake >= 0) {
    dbus_connection_set_wakeup_main_function(connection, nullptr, nullptr, nullptr);
    ::close(wake);
  }
}

void DistributedNotificationCenter::handleSignal(DBusConnection* connection, DBusMessage* message) {
  const char* name = nullptr;
  const char* object = nullptr;
  const char* info = nullptr;
  DBusError err;
  dbus_error_init(&err);
  if (!dbus_message_get_args(message, &err, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &object, DBUS_TYPE_STRING,
                             &info, DBUS_TYPE_INVALID)) {
    dbus_error_free(&err);
    return;
  }
  DistributedNotification notification{name, object, {}, {}, {}};
  if (info && *info) {
    // User information from another process: only a dictionary is taken.
    if (auto value = foundation::readPropertyList(std::string_view(info)); value && value->isDictionary())
      notification.userInfo = *value->dictionary();
  }
  std::vector<std::pair<Token, std::shared_ptr<Callback>>> targets;
  {
    std::lock_guard<std::mutex> g(mutex_);
    for (auto& o : observers_)
      if ((o.name.empty() || o.name == notification.name) && (!o.object || *o.object == notification.object))
        targets.emplace_back(o.token, o.callback);
  }
  if (targets.empty()) return;
  if (const char* sender = dbus_message_get_sender(message)) {
    Credentials credentials = credentialsOf(connection, sender);
    notification.senderUID = credentials.uid;
    notification.senderPID = credentials.pid;
  }
  for (auto& [token, callback] : targets)
    foundation::RunLoop::main()->perform([this, token = token, callback = callback, notification] {
      if (isObserved(token)) (*callback)(notification);
    });
}

bool DistributedNotificationCenter::isObserved(Token token) const {
  std::lock_guard<std::mutex> g(mutex_);
  return std::any_of(observers_.begin(), observers_.end(), [token](const Observer& o) { return o.token == token; });
}

bool DistributedNotificationCenter::postNotificationName(const std::string& name, const std::string& object,
                                                         const foundation::PropertyDictionary& userInfo, bool) {
  if (name.empty() || !isSendableText(name) || !isSendableText(object)) {
    log(4, "A distributed notification with an unusable name or object was not posted.");
    return false;
  }
  std::string info;
  if (!userInfo.empty()) {
    // Only property-list values cross the bus; a notification that carries
    // anything else is refused whole rather than sent without it.
    foundation::Error error;
    std::optional<std::string> text;
    if (auto plist = foundation::propertyListDictionary(userInfo, &error))
      text = foundation::writeXMLPropertyListString(foundation::Value(std::move(*plist)), &error);
    if (!text) {
      log(4, "Distributed notification \"" + name + "\" was not posted: its user information cannot be sent. " +
                 error.localizedDescription());
      return false;
    }
    info = *text;
  }
  DBusConnection* connection;
  {
    std::lock_guard<std::mutex> g(mutex_);
    connection = connectLocked();
    if (!connection) {
      log(4, "Distributed notification \"" + name + "\" was not posted: no " + busName() + ".");
      return false;
    }
    // Sent without our lock, which the pump needs to hand out signals.
    dbus_connection_ref(connection);
  }
  DBusMessage* signal =
      dbus_message_new_signal(kDistributedNotificationPath, kDistributedNotificationInterface, kDistributedNotificationMember);
  if (!signal) {
    dbus_connection_unref(connection);
    return false;
  }
  const char* args[3] = {name.c_str(), object.c_str(), info.c_str()};
  bool ok = dbus_message_append_args(signal, DBUS_TYPE_STRING, &args[0], DBUS_TYPE_STRING, &args[1], DBUS_TYPE_STRING,
                                     &args[2], DBUS_TYPE_INVALID) &&
            dbus_connection_send(connection, signal, nullptr);
  dbus_message_unref(signal);
  // Sending writes at once when the socket takes it; what is left the pump
  // writes within its next pass, which we wait for (briefly), so a program
  // that posts and then ends still gets its notification out. (Not
  // dbus_connection_flush: when the pump writes first, flush waits for
  // incoming traffic.)
  for (int i = 0; ok && i < 10000 && dbus_connection_has_messages_to_send(connection); ++i)
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  dbus_connection_unref(connection);
  return ok;
}

DistributedNotificationCenter::Token DistributedNotificationCenter::addObserver(const std::string& name,
                                                                                std::optional<std::string> object,
                                                                                Callback callback) {
  if (!callback || (!name.empty() && !isSendableText(name)) || (object && !isSendableText(*object))) return 0;
  std::string rule = matchRule(name, object);
  DBusConnection* connection;
  Token token;
  {
    std::lock_guard<std::mutex> g(mutex_);
    connection = connectLocked();
    if (!connection) return 0;
    token = nextToken_++;
    observers_.push_back(Observer{token, name, object, rule, std::make_shared<Callback>(std::move(callback))});
    dbus_connection_ref(connection);
  }
  // Waits for the bus's answer, so the rule is in force when we return.
  std::string problem;
  bool added = addMatchAndWait(connection, rule, &problem);
  dbus_connection_unref(connection);
  if (!added) {
    log(4, "The bus refused an observer of \"" + name + "\": " + problem);
    std::lock_guard<std::mutex> g(mutex_);
    observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                    [token](const Observer& o) { return o.token == token; }),
                     observers_.end());
    return 0;
  }
  return token;
}

void DistributedNotificationCenter::removeObserver(Token token) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = std::find_if(observers_.begin(), observers_.end(), [token](const Observer& o) { return o.token == token; });
  if (it == observers_.end()) return;
  if (connection_) dbus_bus_remove_match(connection_, it->rule.c_str(), nullptr);
  observers_.erase(it);
}

bool DistributedNotificationCenter::isConnected() {
  std::lock_guard<std::mutex> g(mutex_);
  return connectLocked() != nullptr;
}

}  // namespace desktop
