// NSWorkspace(Additions) of Lumiro and Tolvane, and the few workspace
// look-ups the task code makes, as free functions over the desktop layer.
#pragma once

#include <optional>
#include <string>

#include "foundation/error.h"
#include "foundation/url.h"

// openURL:withApplicationAtURL: false for no URL; otherwise opens the one URL
// with the application bundle at applicationURL (launched first when it does
// not run) and answers whether it took the URL.
bool openURL(const std::optional<foundation::Url>& url, const foundation::Url& applicationURL,
             foundation::Error* error = nullptr);

// The bundle identifier of the registered application that opens the URL by
// default; nothing when none does.
std::optional<std::string> sc_bundleIdentifierOfApplicationForURL(const foundation::Url& url);

// Opens the file with the registered application of that name; false and an
// error when no such application is registered or it does not start.
bool sc_openFileWithApplicationNamed(const std::string& path, const std::string& applicationName,
                                     foundation::Error* error = nullptr);
