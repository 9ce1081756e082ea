// Error objects: a domain, a code and user information, with the localized
// texts and the underlying error that the programs show and log.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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

class Error {
 public:
  Error() = default;
  Error(std::string domain, std::int64_t code, Dictionary userInfo = {},
        std::shared_ptr<const Error> underlying = nullptr)
      : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)), underlying_(std::move(underlying)) {}

  // An error of kPOSIXErrorDomain for errno, with the system's text and,
  // when given, the path.
  static Error posix(int errnoValue, const std::string& path = {});

  const std::string& domain() const { return domain_; }
  std::int64_t code() const { return code_; }
  const Dictionary& userInfo() const { return userInfo_; }
  Dictionary& userInfo() { return userInfo_; }
  const std::shared_ptr<const Error>& underlyingError() const { return underlying_; }
  void setUnderlyingError(std::shared_ptr<const Error> e) { underlying_ = std::move(e); }

  // The description from the user information, else a generic text naming
  // the domain and code.
  std::string localizedDescription() const;
  std::optional<std::string> localizedFailureReason() const;
  std::optional<std::string> localizedRecoverySuggestion() const;

  bool is(std::string_view domain, std::int64_t code) const { return domain_ == domain && code_ == code; }
  std::string description() const;

 private:
  std::string domain_;
  std::int64_t code_ = 0;
  Dictionary userInfo_;
  std::shared_ptr<const Error> underlying_;
};

// The text of the exception being handled (call inside a catch block only).
std::string describeCurrentException();

// Fills *out when the caller asked for an error; keeps call sites short.
inline void setError(Error* out, Error e) {
  if (out) *out = std::move(e);
}

}  // namespace foundation
