// The interfaces through which Core's callers use IPP devices: printer and
// job objects, cancelling their requests, and the constants and errors they
// share.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/device/ADMAuthentication.h"
#include "core/device/ADMServiceInfo.h"
#include "core/runtime/DMProtocolHelpers.h"
#include "foundation/error.h"
#include "foundation/run_loop.h"
#include "foundation/value.h"
#include "ipp/IPPObjectValue.h"

class com_qx_dmf_IPPRequest;

inline constexpr const char* kDMIPPErrorDomain = "com.qx.dmf.IPP.ErrorDomain";
// Codes of kDMIPPErrorDomain.
inline constexpr int kDMIPPErrorRequestFailed = 1;     // any failed exchange but an IPP client error
inline constexpr int kDMIPPErrorClientError = 2;       // an IPP client error, 0x0400 to 0x0417
inline constexpr int kDMIPPErrorNoURI = -1001;         // the printer object has no IPP URI

// Attribute names callers ask for.
inline constexpr const char* kDMFirmwareVersionAttribute = "printer-firmware-string-version";
inline constexpr const char* kDMMakeAndModelAttribute = "printer-make-and-model";
inline constexpr const char* kDMMediaCollectionReadyAttribute = "media-col-ready";
inline constexpr const char* kDMMediaReadyAttribute = "media-ready";
inline constexpr const char* kDMPrinterInputTrayAttribute = "printer-input-tray";
inline constexpr const char* kDMSupportedResolutionAttribute = "printer-resolution-supported";
inline constexpr const char* kDMUUIDAttribute = "printer-uuid";

// The connection parameter of a service that names its IPP resource.
inline constexpr const char* kIPPResourcePathParam = "IPPResourcePath";

using DMIPPAttributes = com_qx_dmf_IPPObjectValue::Dictionary;
using DMIPPAttributesCompletion =
    std::function<void(const std::optional<DMIPPAttributes>& attributes, const std::optional<foundation::Error>& error)>;

class IDMCanceling {
 public:
  virtual ~IDMCanceling() = default;
  // The request a schedule operation answered: it never completes.
  virtual void cancelScheduledActionWithRepresentedObject(const std::shared_ptr<com_qx_dmf_IPPRequest>& request) = 0;
  virtual void cancelAllActions() = 0;
};

// What every functional service object answers.
class IDMServiceInterface {
 public:
  virtual ~IDMServiceInterface() = default;
  virtual bool isAvailable() const = 0;
  virtual std::optional<foundation::PropertyDictionary> lastError() const = 0;
  virtual std::shared_ptr<ADMServiceInfo> serviceInfo() const = 0;
  virtual std::optional<foundation::Dictionary> parameters() const = 0;
  virtual void setParameters(const std::optional<foundation::Dictionary>& parameters) = 0;
  virtual std::shared_ptr<IDMAuthenticationContext> authenticationContext() const = 0;
  virtual void scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode) = 0;
  virtual void removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode) = 0;
};

class IDMIPPJob : public virtual IDMServiceInterface, public virtual IDMCanceling {
 public:
  static const DMObjCProtocol* protocol();
  // The request sent, or nothing (and no completion) when none could be made.
  virtual std::shared_ptr<com_qx_dmf_IPPRequest> scheduleRetrieveAttributes(const std::vector<std::string>& names,
                                                                             DMIPPAttributesCompletion completion) = 0;
  virtual std::optional<foundation::Url> URI() = 0;
  virtual std::int64_t jobID() const = 0;
};

using DMIPPJobsCompletion = std::function<void(const std::vector<std::shared_ptr<IDMIPPJob>>& jobs,
                                               const std::optional<foundation::Error>& error)>;

class IDMIPPPrinter : public virtual IDMServiceInterface, public virtual IDMCanceling {
 public:
  static const DMObjCProtocol* protocol();
  // Without an IPP URI the completion runs at once with kDMIPPErrorNoURI and
  // nothing is answered.
  virtual std::shared_ptr<com_qx_dmf_IPPRequest> scheduleRetrieveAttributes(const std::vector<std::string>& names,
                                                                             DMIPPAttributesCompletion completion) = 0;
  virtual std::shared_ptr<com_qx_dmf_IPPRequest> scheduleRetrievePrintJobsWithCompletionBlock(
      DMIPPJobsCompletion completion) = 0;
  virtual std::optional<foundation::Url> URI() = 0;
  // A new printer object for the same service description.
  virtual std::shared_ptr<IDMIPPPrinter> copyPrinter() const = 0;
};
