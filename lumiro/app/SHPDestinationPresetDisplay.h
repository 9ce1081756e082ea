// What the task editor shows of a destination preset: the place it stands
// for, its icon and name, whether it exists, and whether it takes files of a
// type. Kept out of the task library that Tolvane links, as it draws.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "appkit/image.h"
#include "foundation/url.h"
#include "lumiro/app/SHPDestinationPreset.h"

// Type 1: the folder. Otherwise the registered application of the
// preset's identifier: its bundle, or the desktop entry of an application
// that is no bundle; nothing when none is registered.
std::optional<foundation::Url> sc_destinationURL(const SHPDestinationPreset& preset);
// 16 × 16: the bundle's own icon when it has a PNG one, else a drawn folder
// or application symbol; none without a URL.
std::shared_ptr<appkit::Image> icon(const SHPDestinationPreset& preset);
// The name a file manager shows: the folder's name, an application bundle's
// without ".app", a desktop entry's Name; "" without a URL.
std::string humanReadableName(const SHPDestinationPreset& preset);
// An item exists at the URL's path.
bool isValid(const SHPDestinationPreset& preset);
// Not valid: false; a folder: true; an application: whether it opens files
// of the extension (sc_isApplicableDestinationForFileType).
bool isApplicableForFileType(const SHPDestinationPreset& preset, const std::string& fileType);
