// Status codes and the error domain of the desktop-integration layer: what
// registration, launching and URL delivery report when they fail.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/error.h"

namespace desktop {

inline constexpr const char* kDesktopErrorDomain = "com.qx.desktop.ErrorDomain";

// Statuses are 0 on success and one of these codes otherwise; the same code
// stands in the Error that the operation fills.
enum DesktopStatus : int {
  kDesktopNoError = 0,
  kDesktopParameterError = -50,              // an empty or malformed argument
  kDesktopApplicationNotFoundError = -10814, // no such bundle or registered application
  kDesktopMalformedBundleError = -10811,     // no readable Info.plist, or no valid bundle identifier
  kDesktopNoExecutableError = -10827,        // the bundle names no executable file that exists
  kDesktopRegistryWriteError = -10822,       // the desktop entry or mimeapps.list could not be written
  kDesktopLaunchFailedError = -10810,        // the program could not be started
  kDesktopNoHandlerError = -10813,           // no application handles the URL or file
  kDesktopNotListeningError = -10830,        // the application did not take the URL in time
  kDesktopDeliveryRefusedError = -10831,     // the receiver refused or dropped the URL
};

// An error of kDesktopErrorDomain with a description (and, when given, the
// POSIX error behind it).
foundation::Error desktopError(int status, const std::string& description, int errnoValue = 0);

// Fills *error and answers the status, so failures are one line.
int failWith(foundation::Error* error, int status, const std::string& description, int errnoValue = 0);

}  // namespace desktop
