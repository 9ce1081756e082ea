// DNS-SD services resolved through Avahi's D-Bus interface.
#include "imagecapture/detail/dnssd_txt.h"

#include <dbus/dbus.h>

#include <cstdlib>

#include "foundation/strings.h"

namespace imagecapture::detail {

namespace {

constexpr const char* kDefaultSystemBus = "unix:path=/run/dbus/system_bus_socket";

// Owns a private connection, which libdbus requires to be closed before its last reference is
// dropped. As a local in resolveDNSSDService, it does this on every return path.
struct Connection {
  DBusConnection* c = nullptr;
  ~Connection() {
    if (c) {
      dbus_connection_close(c);
      dbus_connection_unref(c);
    }
  }
};

// Reads the "aay" of TXT strings: each "key=value" (a key alone has an empty
// value); keys are case-insensitive, so they are lower-cased; a repeated key
// keeps its first value, as DNS-SD says.
foundation::Dictionary readTXT(DBusMessageIter* array) {
  foundation::Dictionary txt;
  DBusMessageIter entry;
  dbus_message_iter_recurse(array, &entry);
  while (dbus_message_iter_get_arg_type(&entry) == DBUS_TYPE_ARRAY) {
    DBusMessageIter bytes;
    dbus_message_iter_recurse(&entry, &bytes);
    const unsigned char* data = nullptr;
    int length = 0;
    // An empty string has no byte element to read, so data stays null, the text becomes empty and
    // the entry is dropped for its empty key.
    if (dbus_message_iter_get_arg_type(&bytes) == DBUS_TYPE_BYTE) dbus_message_iter_get_fixed_array(&bytes, &data, &length);
    std::string text(reinterpret_cast<const char*>(data), data ? std::size_t(length) : 0);
    auto equals = text.find('=');
    // Without '=', find gives npos and the whole text is the key. "TY=Lab" is stored under "ty",
    // while "=Lab" has an empty key and is skipped.
    std::string key = foundation::lowercase(text.substr(0, equals));
    if (!key.empty() && !txt.contains(key)) {
      std::string value = equals == std::string::npos ? std::string() : text.substr(equals + 1);
      // Values are kept as raw bytes, since a TXT value need not be text.
      txt.set(key, foundation::Data(value.begin(), value.end()));
    }
    dbus_message_iter_next(&entry);
  }
  return txt;
}

}  // namespace

std::optional<DNSSDService> resolveDNSSDService(const std::string& name, const std::string& type,
                                                int timeoutMilliseconds) {
  // The test for an empty type is also what makes type.back() valid further down.
  if (name.empty() || type.empty()) return std::nullopt;
  const char* setting = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
  std::string address = setting && *setting ? setting : kDefaultSystemBus;
  DBusError error;
  dbus_error_init(&error);
  Connection bus;
  // A private connection is not shared with other libdbus users in the process, so it can be
  // closed here without affecting them.
  bus.c = dbus_connection_open_private(address.c_str(), &error);
  // The bus accepts no other message until the connection has registered, so this must come before
  // the method call.
  if (!bus.c || !dbus_bus_register(bus.c, &error)) {
    dbus_error_free(&error);
    return std::nullopt;
  }
  // With this off, losing the bus does not make libdbus end the process.
  dbus_connection_set_exit_on_disconnect(bus.c, FALSE);
  // Drops one final dot: "_uscan._tcp." is sent as "_uscan._tcp".
  std::string serviceType = type.back() == '.' ? type.substr(0, type.size() - 1) : type;
  DBusMessage* call = dbus_message_new_method_call("org.freedesktop.Avahi", "/", "org.freedesktop.Avahi.Server",
                                                   "ResolveService");
  if (!call) return std::nullopt;
  // In Avahi's interface -1 means unspecified, so a service on any network interface and over IPv4
  // or IPv6 will do.
  dbus_int32_t anyInterface = -1, anyProtocol = -1;
  dbus_uint32_t flags = 0;
  const char* nameText = name.c_str();
  const char* typeText = serviceType.c_str();
  const char* domain = "local";
  // libdbus takes the address of each value, even for strings. The order is fixed by the method:
  // interface, protocol, name, type, domain, address protocol, flags; anyProtocol therefore
  // appears twice.
  dbus_message_append_args(call, DBUS_TYPE_INT32, &anyInterface, DBUS_TYPE_INT32, &anyProtocol, DBUS_TYPE_STRING,
                           &nameText, DBUS_TYPE_STRING, &typeText, DBUS_TYPE_STRING, &domain, DBUS_TYPE_INT32,
                           &anyProtocol, DBUS_TYPE_UINT32, &flags, DBUS_TYPE_INVALID);
  // Blocks the calling thread until the reply or the timeout. An error reply also comes back as
  // null with error set, so the one test below covers both.
  DBusMessage* reply = dbus_connection_send_with_reply_and_block(bus.c, call, timeoutMilliseconds, &error);
  dbus_message_unref(call);
  if (!reply) {
    dbus_error_free(&error);
    return std::nullopt;
  }
  // (interface, protocol, name, type, domain, host, aprotocol, address, port,
  // txt, flags).
  std::optional<DNSSDService> service;
  DBusMessageIter args;
  if (dbus_message_iter_init(reply, &args)) {
    DNSSDService found;
    bool complete = false;
    // i is the position in the reply; only host (5), address (7), port (8) and TXT (9) are read.
    // Each type is checked first because get_basic writes a value of whatever type the message
    // holds.
    for (int i = 0;; ++i) {
      int kind = dbus_message_iter_get_arg_type(&args);
      const char* text = nullptr;
      if ((i == 5 || i == 7) && kind == DBUS_TYPE_STRING) dbus_message_iter_get_basic(&args, &text);
      // text points into the reply, so it is copied into the string before the reply is released.
      if (i == 5 && text) found.host = text;
      if (i == 7 && text) found.address = text;
      if (i == 8 && kind == DBUS_TYPE_UINT16) {
        dbus_uint16_t port = 0;
        dbus_message_iter_get_basic(&args, &port);
        found.port = port;
      }
      if (i == 9 && kind == DBUS_TYPE_ARRAY && dbus_message_iter_get_element_type(&args) == DBUS_TYPE_ARRAY) {
        found.txt = readTXT(&args);
        // Only reaching a TXT field of the right type makes the result count; a shorter reply
        // yields nothing. Host, address and port are not required, so they can keep their
        // defaults.
        complete = true;
      }
      if (i == 9 || !dbus_message_iter_next(&args)) break;
    }
    if (complete) service = std::move(found);
  }
  dbus_message_unref(reply);
  return service;
}

}  // namespace imagecapture::detail
