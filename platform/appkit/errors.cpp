// Errors of the application layer.
#include "appkit/errors.h"

namespace appkit {

// Builds an error in the application domain with the message as its localized description; the
// underlying error is optional and handed on as given.
foundation::Error appkitError(AppKitErrorCode code, const std::string& message,
                              std::shared_ptr<const foundation::Error> underlying) {
  foundation::Dictionary info;
  info.set(foundation::kLocalizedDescriptionKey, message);
  return foundation::Error(kAppKitErrorDomain, code, std::move(info), std::move(underlying));
}

}  // namespace appkit
