// The transport that sends an IPP request through Webline over the device
// channel "IPP" of a service, for the printer and job objects.
#pragma once

#include <memory>

#include "core/device/ADMDataChannelFactory.h"
#include "foundation/value.h"
#include "ipp/IPPConnectionHandler.h"
#include "webline/ADMHTTPAccess.h"
#include "webline/ADMHTTPRequest.h"

class ADMServiceInfo;


// Contract: as the URL-loading transport (one outcome, none after stop(),
// the same errors for HTTP answers), except that Webline's failures become
// 0x0504 (device error) when the device could not be reached or stopped
// answering and 0x0502 otherwise, and that the delegate is not held.
class ADMIPPHTTPConnectionHandler final : public com_qx_dmf_IPPConnectionHandler, public ADMHTTPAccessDelegate {
 public:
  // The Webline POST of the request (secure transport when asked); nothing,
  // with the wire layer's error, for a request that cannot be written.
  static std::shared_ptr<ADMHTTPRequest> DMHTTPRequestForIPPRequest(const std::shared_ptr<com_qx_dmf_IPPRequest>& request,
                                                                    const foundation::Url& target, bool useEncryption,
                                                                    foundation::Error* error = nullptr);
  // 0x0504 for Webline's codes 1 and 2, else 0x0502; the error underneath.
  static foundation::Error IPPErrorForDMFHTTPError(const foundation::Error& error);

  // initWithServiceInfo:parameters:request:forTarget:
  ADMIPPHTTPConnectionHandler(std::shared_ptr<ADMServiceInfo> serviceInfo, foundation::Dictionary parameters,
                              const std::shared_ptr<com_qx_dmf_IPPRequest>& request, foundation::Url target);
  ~ADMIPPHTTPConnectionHandler() override;

  // The access parameters: the handler's parameters with the request's
  // timeout and the TLS requirement.
  std::shared_ptr<ADMHTTPAccess> constructHTTPAccess();

  void start() override;
  void stop() override;

  const std::shared_ptr<ADMServiceInfo>& serviceInfo() const { return serviceInfo_; }
  const foundation::Dictionary& parameters() const { return parameters_; }
  void setParameters(foundation::Dictionary parameters) { parameters_ = std::move(parameters); }
  const std::shared_ptr<ADMHTTPAccess>& HTTPAccess() const { return access_; }
  const std::shared_ptr<ADMHTTPRequest>& HTTPRequest() const { return httpRequest_; }

  void HTTPProviderDidPerformRequest(ADMHTTPAccess& access, const std::shared_ptr<ADMHTTPRequest>& request,
                                     const ADMHTTPResult& result) override;
  void HTTPProviderRequestDidFailedWithError(ADMHTTPAccess& access, const std::shared_ptr<ADMHTTPRequest>& request,
                                             const foundation::Error& error) override;

 private:
  std::shared_ptr<ADMServiceInfo> serviceInfo_;
  foundation::Dictionary parameters_;
  std::shared_ptr<ADMHTTPAccess> access_;
  std::shared_ptr<ADMHTTPRequest> httpRequest_;
};
