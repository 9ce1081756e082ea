// The tests' desktop notification service over libdbus: a thread of its own
// owns the name and answers Notify, GetCapabilities and
// GetServerInformation as the desktop's service does.
#include "testsupport/notification_service.h"

#include <dbus/dbus.h>

#include <cstring>

#include "testsupport/testsupport.h"

namespace testsupport {

namespace {

// Plays the desktop's notification daemon on a thread that alone touches the D-Bus connection. The
// constructor starts the thread and waits until the attempt to take the name is settled; from then
// on the thread reads calls, records each Notify and replies. The recorded list is shared with the
// test's threads under a mutex, while atomic flags carry start-up, success and the request to
// stop.
constexpr const char* kName = "org.freedesktop.Notifications";

// The "urgency" hint of a Notify call's hints dictionary (a{sv}), -1 without.
std::int32_t urgencyOf(DBusMessageIter* hints) {
  std::int32_t urgency = -1;
  DBusMessageIter entry;
  dbus_message_iter_recurse(hints, &entry);
  while (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_DICT_ENTRY) {
    DBusMessageIter pair, variant;
    dbus_message_iter_recurse(&entry, &pair);
    const char* key = nullptr;
    dbus_message_iter_get_basic(&pair, &key);
    dbus_message_iter_next(&pair);
    dbus_message_iter_recurse(&pair, &variant);
    // Only a byte variant counts; an urgency sent with another type leaves the result at -1.
    if (key && std::strcmp(key, "urgency") == 0 && dbus_message_iter_get_arg_type(&variant) == DBUS_TYPE_BYTE) {
      unsigned char value = 0;
      dbus_message_iter_get_basic(&variant, &value);
      urgency = value;
    }
    dbus_message_iter_next(&entry);
  }
  return urgency;
}

}  // namespace

NotificationService::NotificationService(const std::string& address) {
  // The address is captured by value because the thread can outlive the constructor's argument.
  // ready_ is set after a failed connection too, so callers have to look at ok() afterwards.
  thread_ = std::thread([this, address] { serve(address); });
  waitUntil([&] { return ready_.load(); }, std::chrono::seconds(10));
}

NotificationService::~NotificationService() {
  // The serving loop checks stop_ between reads that block for at most 100 ms. The join has to
  // come before the members that the thread uses are destroyed.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

std::vector<NotificationService::Notification> NotificationService::notifications() const {
  std::lock_guard lock(mutex_);
  return received_;
}

bool NotificationService::waitForCount(std::size_t count, std::chrono::milliseconds timeout) const {
  return waitUntil([&] { return notifications().size() >= count; }, timeout);
}

void NotificationService::serve(const std::string& address) {
  DBusError error;
  dbus_error_init(&error);
  DBusConnection* bus = dbus_connection_open_private(address.c_str(), &error);
  // A connection opened this way has not yet said hello to the bus; it must register before it can
  // request a name.
  if (bus && !dbus_bus_register(bus, &error)) {
    dbus_connection_close(bus);
    dbus_connection_unref(bus);
    bus = nullptr;
  }
  // Without queueing, a name that already has an owner is refused at once and ok_ stays false.
  if (bus && dbus_bus_request_name(bus, kName, DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) ==
                 DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
    ok_ = true;
  dbus_error_free(&error);
  // Set after ok_, so whoever sees ready_ also sees the final ok_.
  ready_ = true;
  if (!bus) return;
  std::uint32_t next = 1;
  while (!stop_ && dbus_connection_read_write(bus, 100)) {
    while (DBusMessage* message = dbus_connection_pop_message(bus)) {
      DBusMessage* reply = nullptr;
      if (dbus_message_is_method_call(message, kName, "Notify")) {
        Notification n;
        DBusMessageIter args;
        if (dbus_message_iter_init(message, &args)) {
          // app_name s, replaces_id u, app_icon s, summary s, body s,
          // actions as, hints a{sv}, expire_timeout i
          int index = 0;
          do {
            const int type = dbus_message_iter_get_arg_type(&args);
            if (type == DBUS_TYPE_STRING) {
              const char* text = nullptr;
              dbus_message_iter_get_basic(&args, &text);
              if (index == 0) n.application = text;
              if (index == 3) n.summary = text;
              if (index == 4) n.body = text;
            } else if (type == DBUS_TYPE_ARRAY && index == 6) {
              // The actions at index 5 are an array as well, so the type alone would not pick out
              // the hints.
              n.urgency = urgencyOf(&args);
            }
            ++index;
          } while (dbus_message_iter_next(&args));
        }
        {
          // Recorded before the reply is sent, so a caller that has its answer already finds its
          // notification in the list.
          std::lock_guard lock(mutex_);
          received_.push_back(std::move(n));
        }
        reply = dbus_message_new_method_return(message);
        // Ids count up from 1; replaces_id is not looked at, so a replacement is recorded as a
        // further entry with a new id.
        const dbus_uint32_t id = next++;
        dbus_message_append_args(reply, DBUS_TYPE_UINT32, &id, DBUS_TYPE_INVALID);
      } else if (dbus_message_is_method_call(message, kName, "GetCapabilities")) {
        reply = dbus_message_new_method_return(message);
        const char* body = "body";
        const char** capabilities = &body;
        dbus_message_append_args(reply, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING, &capabilities, 1, DBUS_TYPE_INVALID);
      } else if (dbus_message_is_method_call(message, kName, "GetServerInformation")) {
        reply = dbus_message_new_method_return(message);
        const char *name = "test", *vendor = "qx", *version = "1", *spec = "1.2";
        dbus_message_append_args(reply, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &vendor, DBUS_TYPE_STRING, &version,
                                 DBUS_TYPE_STRING, &spec, DBUS_TYPE_INVALID);
      } else if (dbus_message_get_type(message) == DBUS_MESSAGE_TYPE_METHOD_CALL) {
        reply = dbus_message_new_error(message, DBUS_ERROR_UNKNOWN_METHOD, "unknown method");
      }
      // Signals and other messages that are not calls leave reply null and are dropped unanswered.
      if (reply) {
        dbus_connection_send(bus, reply, nullptr);
        dbus_message_unref(reply);
      }
      dbus_message_unref(message);
    }
  }
  // libdbus wants a private connection closed before its last reference is dropped.
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
}

}  // namespace testsupport
