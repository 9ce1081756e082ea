// The printer and job objects on their common base: requests sent over the
// Webline transport on the object's run loop, their cancelling, the wrapping
// of their errors and the availability of the device's "IPP" channel.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/device/ADMFunctionalService.h"
#include "ipp/ADMIPPInterfaces.h"
#include "ipp/IPPRequest.h"

// Contract.
// - No thread of its own: requests start on the caller's thread and complete
//   on the run loop and mode the object is scheduled in (else the caller's
//   run loop, default mode), once each.
// - A request stays in scheduledRequests() from sending until its completion
//   has run or it is cancelled; destroying the object cancels what is left,
//   without completions.
// - Failures reach completions as kDMIPPErrorDomain errors (errorForIPPError).
class ADMIPPObjectImp : public ADMServiceInterfaceImp,
                        public virtual IDMServiceInterface,
                        public virtual IDMCanceling,
                        public IPPRequestConnectionHandlerProvider {
 public:
  ~ADMIPPObjectImp() override;

  // 2 for an error code from 1024 to 1047 (IPP client errors), else 1; the
  // error underneath. Nothing for nothing.
  static std::optional<foundation::Error> errorForIPPError(const foundation::Error* error);

  bool initWithServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo) override;
  // Whether a new "IPP" channel to the device opens (it is closed at once).
  bool isAvailable() const override;
  // Always nothing: failures travel through completions.
  std::optional<foundation::PropertyDictionary> lastError() const override { return std::nullopt; }
  std::shared_ptr<ADMServiceInfo> serviceInfo() const override { return ADMServiceInterfaceImp::serviceInfo(); }
  std::optional<foundation::Dictionary> parameters() const override { return ADMServiceInterfaceImp::parameters(); }
  void setParameters(const std::optional<foundation::Dictionary>& parameters) override {
    ADMServiceInterfaceImp::setParameters(parameters);
  }
  // Made for the service description on first read.
  std::shared_ptr<IDMAuthenticationContext> authenticationContext() const override;
  // Replaces the run loop and mode; removing clears both, whatever it is given.
  void scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode) override;
  void removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode) override;

  void cancelScheduledActionWithRepresentedObject(const IPPRequestPtr& request) override;
  void cancelAllActions() override;

  // The target of the object's requests.
  virtual std::optional<foundation::Url> URI() = 0;

  // Sends to URI() with the object's run loop, mode and timeout parameter;
  // the completion runs first, then the request leaves the list. A missing
  // request is logged and dropped.
  void sendRequest(const IPPRequestPtr& request, com_qx_dmf_IPPRequest::CompletionHandler completion);
  // The Webline transport for the object's service and parameters.
  std::shared_ptr<com_qx_dmf_IIPPConnectionHandler> connectionHandlerForRequest(const IPPRequestPtr& request,
                                                                                const foundation::Url& target) override;

  const std::vector<IPPRequestPtr>& scheduledRequests() const { return scheduledRequests_; }
  const std::shared_ptr<foundation::RunLoop>& runLoop() const { return runLoop_; }
  const std::string& runLoopMode() const { return runLoopMode_; }

 private:
  mutable std::mutex authenticationLock_;
  mutable std::shared_ptr<ADMAuthenticationContextImpl> authenticationContext_;
  std::vector<IPPRequestPtr> scheduledRequests_;
  // Each request gets its own request-id, so that an answer to another
  // request is told apart from its own.
  std::int32_t nextRequestId_ = 1;
  std::shared_ptr<foundation::RunLoop> runLoop_;
  std::string runLoopMode_;
};

class ADMIPPPrinterImp final : public ADMIPPObjectImp, public IDMIPPPrinter {
 public:
  // The named values of a Get-Jobs answer's job groups as job objects; a
  // group without "job-uri" or "job-id" gives none.
  static std::vector<std::shared_ptr<IDMIPPJob>> jobsForJobGroups(const IPPGroupList& groups,
                                                                  const std::shared_ptr<ADMServiceInfo>& serviceInfo);
  // "ipp://<host>[:<port>]/<resource>" from the connection parameters
  // "HostName" ("localhost"), "IPPort" and "IPPResourcePath" ("ipp/print").
  static std::optional<foundation::Url> IPPPrinterURI(const ADMServiceInfo& serviceInfo);

  // Computed on first read and kept; computed again while it is nothing.
  std::optional<foundation::Url> URI() override;
  IPPRequestPtr scheduleRetrieveAttributes(const std::vector<std::string>& names,
                                           DMIPPAttributesCompletion completion) override;
  IPPRequestPtr scheduleRetrievePrintJobsWithCompletionBlock(DMIPPJobsCompletion completion) override;
  std::shared_ptr<IDMIPPPrinter> copyPrinter() const override;
  // Same class and equal service URIs.
  bool isEqual(const ADMIPPPrinterImp& other) const;
  std::string description() const override;

 private:
  std::mutex uriLock_;
  std::optional<foundation::Url> uri_;
};

class ADMIPPJobImp final : public ADMIPPObjectImp, public IDMIPPJob {
 public:
  // Nothing unless the service, the job's URI and its ID are all given.
  static std::shared_ptr<ADMIPPJobImp> initWithServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo,
                                                           std::optional<foundation::Url> jobURI,
                                                           std::optional<std::int64_t> jobID);
  // A job object needs its URI and ID: the service description alone makes none.
  bool initWithServiceInfo(const std::shared_ptr<ADMServiceInfo>&) override { return false; }
  std::optional<foundation::Url> URI() override { return uri_; }
  std::int64_t jobID() const override { return jobID_; }
  IPPRequestPtr scheduleRetrieveAttributes(const std::vector<std::string>& names,
                                           DMIPPAttributesCompletion completion) override;
  bool isEqual(const ADMIPPJobImp& other) const { return uri_ == other.uri_ && jobID_ == other.jobID_; }
  std::string description() const override;

 private:
  std::optional<foundation::Url> uri_;
  std::int64_t jobID_ = 0;
};
