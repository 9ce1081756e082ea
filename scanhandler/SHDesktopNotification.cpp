// Desktop notifications over libdbus: one Notify call to the session bus's
// notification service, its answer awaited with a bound.
#include "scanhandler/SHDesktopNotification.h"

#include <dbus/dbus.h>

#include "foundation/bundle.h"
#include "foundation/value.h"

namespace {

constexpr int kAnswerTimeLimitMs = 5000;

void fail(foundation::Error* error, const std::string& what) {
  foundation::Error e("com.qx.scanhandler.error", 1);
  e.userInfo().set(foundation::kLocalizedDescriptionKey, what);
  foundation::setError(error, e);
}

void appendHint(DBusMessageIter* hints, const char* key, unsigned char value) {
  DBusMessageIter entry, variant;
  dbus_message_iter_open_container(hints, DBUS_TYPE_DICT_ENTRY, nullptr, &entry);
  dbus_message_iter_append_basic(&entry, DBUS_TYPE_STRING, &key);
  dbus_message_iter_open_container(&entry, DBUS_TYPE_VARIANT, DBUS_TYPE_BYTE_AS_STRING, &variant);
  dbus_message_iter_append_basic(&variant, DBUS_TYPE_BYTE, &value);
  dbus_message_iter_close_container(&entry, &variant);
  dbus_message_iter_close_container(hints, &entry);
}

}  // namespace

bool SHNotifyDesktop(const std::string& summary, const std::string& body, std::int64_t severity,
                     foundation::Error* error) {
  DBusError dbusError;
  dbus_error_init(&dbusError);
  DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SESSION, &dbusError);
  if (!bus) {
    fail(error, std::string("No session bus: ") + (dbusError.message ? dbusError.message : ""));
    dbus_error_free(&dbusError);
    return false;
  }
  dbus_connection_set_exit_on_disconnect(bus, FALSE);
  DBusMessage* call = dbus_message_new_method_call("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                   "org.freedesktop.Notifications", "Notify");
  auto bundle = foundation::Bundle::mainBundle();
  const foundation::Value name = bundle ? bundle->objectForInfoDictionaryKey("CFBundleName") : foundation::Value();
  const std::string application = name.isString() ? name.stringValue() : "Tolvane";
  const char* app = application.c_str();
  const char* icon = "";
  const char* title = summary.c_str();
  const char* text = body.c_str();
  const dbus_uint32_t replaces = 0;
  // Errors stay until the user dismisses them; the rest go after a while.
  const dbus_int32_t timeout = severity == 0 ? 0 : -1;
  DBusMessageIter args, actions, hints;
  dbus_message_iter_init_append(call, &args);
  dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &app);
  dbus_message_iter_append_basic(&args, DBUS_TYPE_UINT32, &replaces);
  dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &icon);
  dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &title);
  dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &text);
  dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &actions);
  dbus_message_iter_close_container(&args, &actions);
  dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, "{sv}", &hints);
  appendHint(&hints, "urgency", severity == 0 ? 2 : severity == 1 ? 1 : 0);
  dbus_message_iter_close_container(&args, &hints);
  dbus_message_iter_append_basic(&args, DBUS_TYPE_INT32, &timeout);
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus, call, kAnswerTimeLimitMs, &dbusError);
  dbus_message_unref(call);
  const bool shown = reply != nullptr;
  if (reply) dbus_message_unref(reply);
  if (!shown) fail(error, std::string("The notification service did not answer: ") +
                              (dbusError.message ? dbusError.message : ""));
  dbus_error_free(&dbusError);
  dbus_connection_close(bus);
  dbus_connection_unref(bus);
  return shown;
}
