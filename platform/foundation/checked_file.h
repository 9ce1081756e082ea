// Reading a file that another program or user may have put at a path: only
// a regular file (no link, FIFO or device), owned by this user or root, of at
// most a given size, read without blocking on it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "foundation/error.h"
#include "foundation/value.h"

namespace foundation {

// The file's bytes; nothing (and an error of kCocoaErrorDomain naming why,
// with the path) when it is missing, is no regular file, belongs to someone
// else or is larger than maxBytes.
std::optional<Data> readCheckedFile(const std::string& path, std::size_t maxBytes, Error* error = nullptr);

}  // namespace foundation
