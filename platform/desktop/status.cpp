// Errors of the desktop-integration layer.
#include "desktop/status.h"

#include <memory>

namespace desktop {

foundation::Error desktopError(int status, const std::string& description, int errnoValue) {
  foundation::Error e(kDesktopErrorDomain, status, {{foundation::kLocalizedDescriptionKey, description}});
  // A zero errnoValue, which is the default, means that no system call stands behind the failure,
  // so the error then goes out without an underlying error instead of wrapping a POSIX code of 0.
  if (errnoValue != 0) e.setUnderlyingError(std::make_shared<foundation::Error>(foundation::Error::posix(errnoValue)));
  return e;
}

int failWith(foundation::Error* error, int status, const std::string& description, int errnoValue) {
  foundation::setError(error, desktopError(status, description, errnoValue));
  return status;
}

}  // namespace desktop
