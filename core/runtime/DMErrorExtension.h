// Functional errors: how Core's functional interfaces turn an error of an
// underlying service into an error of their own domain, and the codes they use.
#pragma once

#include <cstdint>
#include <string_view>

#include "foundation/error.h"
#include "foundation/value.h"

inline constexpr const char* kDMGenericErrorDomain = "DMGenericErrorDomain";

enum DMFunctionalErrorCode : std::int64_t {
  kDMErrorInvalidArguments = -1001,
  kDMErrorGenericFailure = -2002,
  kDMErrorAuthenticationRequired = -3006,
  kDMErrorCode3008 = -3008,  // passed through from service errors unchanged
};

// The error's user-information entry for key (nil when absent).
const foundation::PropertyValue& objectForKey(const foundation::Error& error, std::string_view key);

// The functional error for a service error (nullptr: none). An empty domain
// stands for kDMGenericErrorDomain. A service error already of the requested
// domain is returned as it is; codes -3008 and -1001 are kept with the service
// error's own underlying error; 401 becomes -3006; otherwise the requested
// code, with the service error as the underlying error.
foundation::Error com_qx_dmf_functionalErrorWithDomain(std::string_view domain, std::int64_t code,
                                                       const foundation::Error* serviceError,
                                                       const foundation::PropertyDictionary& userInfo);
foundation::Error com_qx_dmf_functionalErrorWithDomain(std::string_view domain, std::int64_t code,
                                                       const foundation::Error* serviceError);
// With code -2002.
foundation::Error com_qx_dmf_functionalErrorWithDomain(std::string_view domain, const foundation::Error* serviceError);
