// Named failures: a layer that detects a failure deep inside (a decoder, a
// factory check) throws a NamedException and catches it where its operation
// ends, handing the caller an Error. Exceptions never leave a library.
#pragma once

#include <exception>
#include <optional>
#include <string>

#include "foundation/error.h"

namespace foundation {

// The names of the failures our layers raise.
inline constexpr const char* kRangeException = "RangeException";
inline constexpr const char* kInvalidArgumentException = "InvalidArgumentException";
inline constexpr const char* kInvalidArchiveOperationException = "InvalidArchiveOperationException";
// A key-value lookup by a key the object does not know.
inline constexpr const char* kUndefinedKeyException = "UndefinedKeyException";

// Errors that stand for a caught NamedException: the name under
// kExceptionNameErrorKey, the reason as the localized description.
inline constexpr const char* kExceptionErrorDomain = "ExceptionErrorDomain";
inline constexpr const char* kExceptionNameErrorKey = "ExceptionName";

class NamedException : public std::exception {
 public:
  NamedException(std::string name, std::string reason);

  const std::string& name() const { return name_; }
  const std::string& reason() const { return reason_; }
  // "<name>: <reason>"
  const char* what() const noexcept override { return what_.c_str(); }

  Error error() const;
  // The exception an error of kExceptionErrorDomain stands for; nothing for
  // other errors.
  static std::optional<NamedException> fromError(const Error& error);

 private:
  std::string name_;
  std::string reason_;
  std::string what_;
};

}  // namespace foundation
