// A private connection to the user's session bus, made from the address in
// the environment at the time of the call (libdbus's own shared session
// connection keeps the address of its first use for the whole process).
#pragma once

#include <string>

struct DBusConnection;

namespace desktop::detail {

// $DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus when that socket
// exists; "" when there is neither (no bus is started on demand).
std::string sessionBusAddress();

// A registered private connection that does not end the process when the bus
// goes away; nullptr (and *errorText) when no bus answers.
DBusConnection* openSessionBus(const std::string& address, std::string* errorText);

}  // namespace desktop::detail
