// Error objects.
#include "foundation/error.h"

#include <cstring>
#include <exception>

#include "foundation/strings.h"

namespace foundation {

std::string describeCurrentException() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

Error Error::posix(int errnoValue, const std::string& path) {
  Dictionary info;
  info.set(kLocalizedDescriptionKey, std::string(std::strerror(errnoValue)));
  if (!path.empty()) info.set(kFilePathErrorKey, path);
  return Error(kPOSIXErrorDomain, errnoValue, std::move(info));
}

std::string Error::localizedDescription() const {
  if (auto* s = userInfo_.get(kLocalizedDescriptionKey).string()) return *s;
  return format("The operation couldn't be completed. (%@ error %lld.)", domain_, static_cast<long long>(code_));
}

std::optional<std::string> Error::localizedFailureReason() const {
  if (auto* s = userInfo_.get(kLocalizedFailureReasonErrorKey).string()) return *s;
  return std::nullopt;
}

std::optional<std::string> Error::localizedRecoverySuggestion() const {
  if (auto* s = userInfo_.get(kLocalizedRecoverySuggestionErrorKey).string()) return *s;
  return std::nullopt;
}

std::string Error::description() const {
  std::string text = format("Error Domain=%@ Code=%lld \"%@\"", domain_, static_cast<long long>(code_),
                            localizedDescription());
  if (!userInfo_.empty()) text += " UserInfo=" + Value(userInfo_).description();
  if (underlying_) text += " Underlying=(" + underlying_->description() + ")";
  return text;
}

}  // namespace foundation
