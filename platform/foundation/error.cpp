// Error objects.
#include "foundation/error.h"

#include <cstring>
#include <exception>

#include "foundation/strings.h"

namespace foundation {

std::string describeCurrentException() {
  try {
    // Rethrows the exception being handled so that the catch clauses can sort it by type; with
    // none being handled, this ends the program through std::terminate.
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

Error::Error(std::string domain, std::int64_t code, PropertyDictionary userInfo, std::shared_ptr<const Error> underlying)
    : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {
  // The test matters: passing null on would erase an entry that the given userInfo already holds
  // under this key.
  if (underlying) setUnderlyingError(std::move(underlying));
}

Error Error::posix(int errnoValue, const std::string& path) {
  PropertyDictionary info;
  // Copied into a string at once, as strerror may reuse its buffer on a later call.
  info.set(kLocalizedDescriptionKey, std::string(std::strerror(errnoValue)));
  if (!path.empty()) info.set(kFilePathErrorKey, path);
  return Error(kPOSIXErrorDomain, errnoValue, std::move(info));
}

std::shared_ptr<const Error> Error::underlyingError() const {
  return userInfo_.get(kUnderlyingErrorKey).objectAs<const Error>();
}

void Error::setUnderlyingError(std::shared_ptr<const Error> e) {
  if (e) {
    userInfo_.set(kUnderlyingErrorKey, std::move(e));
  } else {
    // Removing the key rather than storing a null keeps userInfo_ empty where nothing else is set,
    // and description() then leaves out its UserInfo part.
    userInfo_.erase(kUnderlyingErrorKey);
  }
}

std::shared_ptr<ErrorRecoveryAttempter> Error::recoveryAttempter() const {
  return userInfo_.get(kRecoveryAttempterErrorKey).objectAs<ErrorRecoveryAttempter>();
}

void Error::setRecoveryAttempter(std::shared_ptr<ErrorRecoveryAttempter> a) {
  if (a) {
    userInfo_.set(kRecoveryAttempterErrorKey, std::move(a));
  } else {
    userInfo_.erase(kRecoveryAttempterErrorKey);
  }
}

bool Error::attemptRecovery(std::size_t optionIndex) const {
  auto attempter = recoveryAttempter();
  // The local shared pointer keeps the attempter alive through the call, even if the entry is
  // replaced meanwhile.
  return attempter && attempter->attemptRecoveryFromError(*this, optionIndex);
}

std::string Error::localizedDescription() const {
  if (auto* s = userInfo_.get(kLocalizedDescriptionKey).string()) return *s;
  // Without a string entry, domain D and code 4 give "The operation couldn't be completed. (D
  // error 4.)"; description() quotes this same text.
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
  if (!userInfo_.empty()) text += " UserInfo=" + PropertyValue(userInfo_).description();
  return text;
}

}  // namespace foundation
