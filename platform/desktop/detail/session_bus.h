// Private connections to the user's session bus and to the machine's system
// bus, made from the address in the environment at the time of the call
// (libdbus's own shared connections keep the address of their first use for
// the whole process).
#pragma once

#include <string>

struct DBusConnection;

namespace desktop::detail {

// $DBUS_SESSION_BUS_ADDRESS, else $XDG_RUNTIME_DIR/bus when that socket
// exists; "" when there is neither (no bus is started on demand).
std::string sessionBusAddress();

// $DBUS_SYSTEM_BUS_ADDRESS, else the standard system-bus socket when it
// exists; "" when there is neither.
std::string systemBusAddress();

// A registered private connection that does not end the process when the bus
// goes away; nullptr (and *errorText) when no bus answers.
DBusConnection* openSessionBus(const std::string& address, std::string* errorText);
// The same for any bus address (the system bus's among them).
DBusConnection* openBus(const std::string& address, std::string* errorText);

}  // namespace desktop::detail
