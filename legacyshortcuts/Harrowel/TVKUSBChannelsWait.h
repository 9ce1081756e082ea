// The wait at the end of Harrowel's process for the USB channels that are
// still open in it (a workflow's scan may have one): the process ends once
// Core's tracker of USB channels counts none, or when the time limit has
// passed (one log line then). The tracker tells its count on its own queue,
// so the wait works from whatever thread ends the process.
#pragma once

#include <memory>

#include "core/device/ADMChannelsTracker.h"

// Harrowel's setting (user defaults, seconds) and its default.
inline constexpr const char* kTVKUSBChannelsCloseTimeLimitKey = "USBChannelsCloseTimeLimit";
inline constexpr double kTVKDefaultUSBChannelsCloseTimeLimit = 10;

// A time limit among Harrowel's settings (user defaults, command-line
// arguments included): its value in seconds when positive, else the fallback.
double TVKTimeLimitSetting(const char* key, double fallback);

// Waits until the tracker counts no open channel, at most `limit` seconds;
// true when none is open, at once when none was.
bool TVKWaitForChannelsToClose(const std::shared_ptr<IDMChannelsTracker>& tracker, double limit);

// Registers waitForUSBChannelsToClose to run when the process ends (once;
// the USB tracker is made first, so that it outlives the wait).
void TVKRegisterUSBChannelsWait();
void waitForUSBChannelsToClose();
