// Error objects: a domain, a code and user information, with the localized
// texts and the underlying error that the programs show and log. An error is
// an Object, so user information (of errors and notifications) and other
// property values can hold one by shared pointer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/key_value.h"
#include "foundation/property_value.h"
#include "foundation/value.h"

namespace foundation {

// User-information keys understood by Error's accessors.
inline constexpr const char* kLocalizedDescriptionKey = "LocalizedDescription";
inline constexpr const char* kLocalizedFailureReasonErrorKey = "LocalizedFailureReason";
inline constexpr const char* kLocalizedRecoverySuggestionErrorKey = "LocalizedRecoverySuggestion";
// The titles of the buttons that an error presentation offers (an array of
// strings, in order).
inline constexpr const char* kLocalizedRecoveryOptionsErrorKey = "LocalizedRecoveryOptions";
inline constexpr const char* kFilePathErrorKey = "FilePath";
inline constexpr const char* kURLErrorKey = "URL";
// The error that caused this one (an Error held by shared pointer); the same
// entry that underlyingError() reads and setUnderlyingError() writes.
inline constexpr const char* kUnderlyingErrorKey = "UnderlyingError";
// The object that carries out an error's recovery options (an
// ErrorRecoveryAttempter); the entry recoveryAttempter() reads.
inline constexpr const char* kRecoveryAttempterErrorKey = "RecoveryAttempter";

// Domains of errors that the substitute layers report themselves.
inline constexpr const char* kPOSIXErrorDomain = "POSIXErrorDomain";
inline constexpr const char* kCocoaErrorDomain = "CocoaErrorDomain";

// Codes of kCocoaErrorDomain used by the file and property-list layers.
enum CocoaErrorCode : std::int64_t {
  kFileNoSuchFileError = 4,
  kFileLockingError = 255,
  kFileReadUnknownError = 256,
  kFileReadNoPermissionError = 257,
  kFileReadInvalidFileNameError = 258,
  kFileReadCorruptFileError = 259,
  kFileReadNoSuchFileError = 260,
  kFileWriteUnknownError = 512,
  kFileWriteNoPermissionError = 513,
  kFileWriteInvalidFileNameError = 514,
  kFileWriteFileExistsError = 516,
  kFileWriteOutOfSpaceError = 640,
  kPropertyListReadCorruptError = 3840,
  kPropertyListWriteInvalidError = 3852,
};

class Error;

// Carries out the recovery option a user chose among an error's
// kLocalizedRecoveryOptionsErrorKey titles. The error owns it.
class ErrorRecoveryAttempter : public Object {
 public:
  // optionIndex counts from 0 in the order of the titles; true when the
  // recovery succeeded (the operation may be tried again).
  virtual bool attemptRecoveryFromError(const Error& error, std::size_t optionIndex) = 0;
};

// Errors are values as well as shared objects: an operation fills an Error
// out-parameter by copy, and a copy shares the underlying error (and every
// other object of the user information) with the original. The user
// information holds property values: property-list values, objects (errors
// among them) and geometry. Once an error is shared (held by another error or
// a property value) it is not changed any more.
class Error : public Object {
 public:
  Error() = default;
  // A non-null underlying error is stored under kUnderlyingErrorKey (over
  // any entry the user information has there).
  Error(std::string domain, std::int64_t code, PropertyDictionary userInfo = {},
        std::shared_ptr<const Error> underlying = nullptr);

  // An error of kPOSIXErrorDomain for errno, with the system's text and,
  // when given, the path.
  static Error posix(int errnoValue, const std::string& path = {});

  const std::string& domain() const { return domain_; }
  std::int64_t code() const { return code_; }
  const PropertyDictionary& userInfo() const { return userInfo_; }
  PropertyDictionary& userInfo() { return userInfo_; }
  // The error under kUnderlyingErrorKey; nullptr when there is none or the
  // entry holds something else.
  std::shared_ptr<const Error> underlyingError() const;
  // Stores e under kUnderlyingErrorKey; nullptr removes the entry.
  void setUnderlyingError(std::shared_ptr<const Error> e);
  // The attempter under kRecoveryAttempterErrorKey; nullptr when there is none.
  std::shared_ptr<ErrorRecoveryAttempter> recoveryAttempter() const;
  // Stores a under kRecoveryAttempterErrorKey; nullptr removes the entry.
  void setRecoveryAttempter(std::shared_ptr<ErrorRecoveryAttempter> a);
  // The attempter's answer for the option; false without an attempter.
  bool attemptRecovery(std::size_t optionIndex) const;

  // The description from the user information, else a generic text naming
  // the domain and code.
  std::string localizedDescription() const;
  std::optional<std::string> localizedFailureReason() const;
  std::optional<std::string> localizedRecoverySuggestion() const;

  bool is(std::string_view domain, std::int64_t code) const { return domain_ == domain && code_ == code; }
  // "Error Domain=D Code=C "description" UserInfo={...}", the underlying
  // error described inside the user information.
  std::string description() const override;

 private:
  std::string domain_;
  std::int64_t code_ = 0;
  PropertyDictionary userInfo_;
};

// The text of the exception being handled (call inside a catch block only).
std::string describeCurrentException();

// Fills *out when the caller asked for an error; keeps call sites short.
inline void setError(Error* out, Error e) {
  if (out) *out = std::move(e);
}

}  // namespace foundation
