// Writing pages as a PDF document through Cairo: each page sized by its
// pixels and resolution, its orientation applied.
#pragma once

#include <span>
#include <string>

#include "foundation/error.h"
#include "imaging/image_file.h"

namespace scanoutput_detail {

// Writes the pages to path (replacing nothing: the caller picks a free name;
// the file is written under a temporary name and then linked into place, so
// an existing file is never overwritten). Pages without resolution count as 72 dpi.
bool writePDF(const std::string& path, std::span<const imaging::Image> pages, foundation::Error* error);

// Links a finished temporary file to `path` without replacing an existing
// file, then removes the temporary name. False with EEXIST when path exists.
bool linkIntoPlace(const std::string& temporary, const std::string& path, int* errnoOut);

}  // namespace scanoutput_detail
