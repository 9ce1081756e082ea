// Bookmarks of files and folders by path, and the security-scoped access
// calls. A bookmark records the absolute path and the file's identity
// (device, inode, kind) as a binary property list; it resolves only while the
// same file is still at that path. Linux has no sandbox, so security-scoped
// access always succeeds and is only counted.
#pragma once

#include <optional>
#include <string>

#include "foundation/error.h"
#include "foundation/value.h"

namespace foundation {

// Creation options, as the platform's flags.
inline constexpr unsigned kBookmarkCreationMinimalBookmark = 512;
inline constexpr unsigned kBookmarkCreationWithSecurityScope = 2048;
// Resolution options, as the platform's flags.
inline constexpr unsigned kBookmarkResolutionWithoutMounting = 512;
inline constexpr unsigned kBookmarkResolutionWithSecurityScope = 1024;

// The bookmark of the file or folder at path (made absolute against the
// current folder). The same file with the same options always gives the same
// bytes. nullopt (and an error of kCocoaErrorDomain) when there is no such file.
std::optional<Data> createBookmarkData(const std::string& path, unsigned options, Error* error = nullptr);

// The absolute path the bookmark names, when the file there is still the one
// bookmarked. A file that was removed or replaced by another one (another
// device or inode, or a file where a folder was) makes the bookmark stale:
// nullopt with *isStale true. Data that is no bookmark gives nullopt with
// *isStale false and kFileReadCorruptFileError.
std::optional<std::string> resolveBookmarkData(const Data& bookmark, unsigned options, bool* isStale = nullptr,
                                               Error* error = nullptr);

// Security-scoped access: start answers true and counts; stop undoes one
// start (it does nothing when none is counted). Thread-safe.
bool startAccessingSecurityScopedResource(const std::string& path);
void stopAccessingSecurityScopedResource(const std::string& path);
// How many starts are not yet stopped for path.
int securityScopedAccessCount(const std::string& path);

}  // namespace foundation
