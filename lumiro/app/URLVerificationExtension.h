// Whether a folder or an application can receive files of a type: a plain
// folder takes any type; an application bundle takes what its document types
// in Info.plist declare. The task editor and the destination presets ask this
// of the places a user picks.
#pragma once

#include <string>
#include <vector>

#include "foundation/url.h"

// False unless the URL names an existing folder or a desktop entry. A folder
// whose Info.plist has a non-empty "CFBundleDocumentTypes" array (an
// application) accepts the extension when one entry lists it in
// "CFBundleTypeExtensions", else in "CFBundleTypeOSTypes", else names in
// "LSItemContentTypes" the MIME type the desktop records for the extension
// (or that type's family, "image/*"). A folder without document types accepts
// it when it is no package. An application that is no bundle is named by its
// desktop entry file (applicationForDesktopFile): it accepts the extension
// when its entry's MIME types take it in the same way.
bool sc_isApplicableDestinationForFileType(const foundation::Url& url, const std::string& fileType);

// True when an element equals the type ignoring case, or is the wildcard
// "*" or "****".
bool sc_Extensions_containFileType(const std::vector<std::string>& extensions, const std::string& fileType);
