// Tells the user through the desktop's notification service
// (org.freedesktop.Notifications on the session bus): what a status report
// says when no status report handler takes it, such as where the pages of a
// scan that could not be saved are kept.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/error.h"

// Shows a notification titled `summary` with the text `body`; severity is a
// status report's (0 error, 1 warning, 2 info) and sets its urgency. Waits
// at most a few seconds for the service's answer. False (and the error) when
// no session bus or no notification service answers.
bool SHNotifyDesktop(const std::string& summary, const std::string& body, std::int64_t severity,
                     foundation::Error* error = nullptr);
