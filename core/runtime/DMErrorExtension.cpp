/*
 * Turns service errors into functional errors of a requested domain and looks up entries of an
 * error's user information. The two shorter forms of com_qx_dmf_functionalErrorWithDomain() only
 * fill in defaults, so the one with four arguments holds all the rules. There a matching domain
 * returns early; otherwise the service error helps decide the code and what lies underneath.
 */
#include "core/runtime/DMErrorExtension.h"

#include <memory>
#include <string>

const foundation::PropertyValue& objectForKey(const foundation::Error& error, std::string_view key) {
  return error.userInfo().get(key);
}

foundation::Error com_qx_dmf_functionalErrorWithDomain(std::string_view domain, std::int64_t code,
                                                       const foundation::Error* serviceError,
                                                       const foundation::PropertyDictionary& userInfo) {
  // Only a requested domain passes the service error through: with none, a
  // service error that is already a generic one still gets the requested
  // code and lies underneath.
  if (serviceError && !domain.empty() && serviceError->domain() == domain) return *serviceError;
  std::string resultDomain = domain.empty() ? std::string(kDMGenericErrorDomain) : std::string(domain);
  std::shared_ptr<const foundation::Error> underlying;
  if (serviceError) {
    if (serviceError->code() == kDMErrorCode3008 || serviceError->code() == kDMErrorInvalidArguments) {
      // The requested code gives way, and the service error itself is left out: its own underlying
      // error moves up into its place.
      code = serviceError->code();
      underlying = serviceError->underlyingError();
    } else {
      // 401 replaces the requested code, but the service error stays reachable underneath.
      if (serviceError->code() == 401) code = kDMErrorAuthenticationRequired;
      underlying = std::make_shared<const foundation::Error>(*serviceError);
    }
  }
  return foundation::Error(std::move(resultDomain), code, userInfo, std::move(underlying));
}

foundation::Error com_qx_dmf_functionalErrorWithDomain(std::string_view domain, std::int64_t code,
                                                       const foundation::Error* serviceError) {
  return com_qx_dmf_functionalErrorWithDomain(domain, code, serviceError, {});
}

foundation::Error com_qx_dmf_functionalErrorWithDomain(std::string_view domain, const foundation::Error* serviceError) {
  return com_qx_dmf_functionalErrorWithDomain(domain, kDMErrorGenericFailure, serviceError, {});
}
