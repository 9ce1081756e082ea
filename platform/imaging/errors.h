// The error domain and codes of the image layer, and the helper that makes
// its errors with a readable description.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/error.h"

namespace imaging {

inline constexpr const char* kImagingErrorDomain = "ImagingErrorDomain";

enum ImagingErrorCode : std::int64_t {
  kImagingUnknownFormatError = 1,    // not a format we read, or no writer for the name's extension
  kImagingCorruptDataError = 2,      // malformed or truncated data
  kImagingUnsupportedError = 3,      // well formed, but a layout we do not handle
  kImagingTooLargeError = 4,         // more pixels than the reader's limit, or out of memory
  kImagingPageOutOfRangeError = 5,   // no such page in the file
  kImagingInvalidArgumentError = 6,  // an empty bitmap, several pages for a single-page format, ...
  kImagingEncodeError = 7,           // the encoder refused the image
  kImagingFileError = 8,             // the file could not be read or written; see the underlying error
};

// An error of kImagingErrorDomain whose localized description is message.
foundation::Error imagingError(ImagingErrorCode code, const std::string& message,
                               std::shared_ptr<const foundation::Error> underlying = nullptr);

}  // namespace imaging
