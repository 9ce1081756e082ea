// Named failures and the errors that stand for them.
#include "foundation/exception.h"

namespace foundation {

// what_ is built from the members, as the parameters are already moved from; this relies on name_
// and reason_ being declared before it.
NamedException::NamedException(std::string name, std::string reason)
    : name_(std::move(name)), reason_(std::move(reason)), what_(name_ + ": " + reason_) {}

Error NamedException::error() const {
  return Error(kExceptionErrorDomain, 0, {{kExceptionNameErrorKey, name_}, {kLocalizedDescriptionKey, reason_}});
}

std::optional<NamedException> NamedException::fromError(const Error& error) {
  // The domain alone decides; the code, which error() sets to 0, is not looked at.
  if (error.domain() != kExceptionErrorDomain) return std::nullopt;
  return NamedException(error.userInfo().get(kExceptionNameErrorKey).stringValue(),
                        error.userInfo().get(kLocalizedDescriptionKey).stringValue());
}

}  // namespace foundation
