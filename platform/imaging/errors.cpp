// Errors of the image layer.
#include "imaging/errors.h"

namespace imaging {

// Stores the message under the localized-description key of a new dictionary and joins it with the
// image domain, code and optional underlying error.
foundation::Error imagingError(ImagingErrorCode code, const std::string& message,
                               std::shared_ptr<const foundation::Error> underlying) {
  foundation::Dictionary info;
  info.set(foundation::kLocalizedDescriptionKey, message);
  return foundation::Error(kImagingErrorDomain, code, std::move(info), std::move(underlying));
}

}  // namespace imaging
