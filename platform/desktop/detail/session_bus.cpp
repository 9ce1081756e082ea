// Private session-bus and system-bus connections.
#include "desktop/detail/session_bus.h"

#include <dbus/dbus.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>

namespace desktop::detail {

// Finds bus addresses and opens private, registered libdbus connections to them. The address
// functions read the environment on each call and fall back to known socket paths; their result
// goes to openSessionBus or openBus, where an empty address is an error. A returned connection
// belongs to the caller.
std::string sessionBusAddress() {
  if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address) return address;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    std::string path = std::string(runtime) + "/bus";
    struct stat st;
    // A leftover plain file at that path does not count; only a socket does.
    if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + path;
  }
  return {};
}

std::string systemBusAddress() {
  if (const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"); address && *address) return address;
  for (const char* path : {"/run/dbus/system_bus_socket", "/var/run/dbus/system_bus_socket"}) {
    struct stat st;
    if (::stat(path, &st) == 0 && S_ISSOCK(st.st_mode)) return std::string("unix:path=") + path;
  }
  return {};
}

DBusConnection* openSessionBus(const std::string& address, std::string* errorText) {
  if (address.empty()) {
    if (errorText) *errorText = "no session bus address";
    return nullptr;
  }
  return openBus(address, errorText);
}

DBusConnection* openBus(const std::string& address, std::string* errorText) {
  static std::once_flag threads;
  // Sets up libdbus's locking once, before the first connection is opened here.
  std::call_once(threads, [] { dbus_threads_init_default(); });
  if (address.empty()) {
    if (errorText) *errorText = "no bus address";
    return nullptr;
  }
  DBusError err;
  dbus_error_init(&err);
  DBusConnection* connection = dbus_connection_open_private(address.c_str(), &err);
  if (connection) {
    dbus_connection_set_exit_on_disconnect(connection, FALSE);
    if (!dbus_bus_register(connection, &err)) {
      // libdbus wants a private connection closed before its last reference is dropped.
      dbus_connection_close(connection);
      dbus_connection_unref(connection);
      connection = nullptr;
    }
  }
  if (!connection) {
    // The text is copied out before dbus_error_free releases it.
    if (errorText) *errorText = err.message ? err.message : "unknown error";
    dbus_error_free(&err);
  }
  return connection;
}

}  // namespace desktop::detail
