// The notifications between the host's device windows and the plug-ins, all
// with the device window's controller as object.
#pragma once

// A monitor saw the device's state change (user information: what it saw).
inline constexpr const char* kTVKDeviceStatusDidChangeNotification = "TVKDeviceStatusDidChangeNotification";
// A monitor found the device unreachable; the host takes its connection offline.
inline constexpr const char* TVKDeviceIsUnreachableNotification = "TVKDeviceIsUnreachableNotification";
// The host reached the device again after it was unreachable.
inline constexpr const char* kTVKDeviceDidReconnectNotification = "TVKDeviceDidReconnectNotification";
