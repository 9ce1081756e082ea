// IPP requests: the message whose tag is the operation-id. A request adds the
// attributes every request carries the first time its groups are read, keeps
// its operation, subscription and job groups at hand, is sent to a target
// through a transport and relays the outcome to one completion or to its
// delegate. The operation builders and typed attributes are here too
// (IPPRequestOperations.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/operation_queue.h"
#include "foundation/run_loop.h"
#include "foundation/url.h"
#include "foundation/url_authentication.h"
#include "ipp/IPPConnectionHandler.h"
#include "ipp/IPPMessage.h"

class com_qx_dmf_IPPRequest;
class com_qx_dmf_IPPResponse;
using IPPRequestPtr = std::shared_ptr<com_qx_dmf_IPPRequest>;
using IPPResponsePtr = std::shared_ptr<com_qx_dmf_IPPResponse>;

// All operations optional.
class com_qx_dmf_IPPRequestDelegate {
 public:
  virtual ~com_qx_dmf_IPPRequestDelegate() = default;
  virtual void requestDidReceiveResponse(const IPPRequestPtr& request, const IPPResponsePtr& response,
                                         const foundation::Error* error) {
    (void)request, (void)response, (void)error;
  }
  // Whether the delegate takes authentication challenges; a challenge nobody
  // takes is cancelled.
  virtual bool handlesAuthenticationChallenges() const { return false; }
  virtual void requestDidReceiveAuthenticationChallenge(const IPPRequestPtr& request,
                                                        const foundation::URLAuthenticationChallenge& challenge) {
    (void)request, (void)challenge;
  }
  // Document data to send after the message; nothing for none.
  virtual std::shared_ptr<foundation::InputStream> dataStreamForRequest(const IPPRequestPtr& request) {
    (void)request;
    return nullptr;
  }
  // Where the document data after a response goes; nothing to drop it.
  virtual std::shared_ptr<foundation::OutputStream> dataStreamForResponse(const IPPResponsePtr& response,
                                                                         const IPPRequestPtr& request) {
    (void)response, (void)request;
    return nullptr;
  }
  virtual void response(const IPPResponsePtr& response, const std::shared_ptr<foundation::OutputStream>& stream,
                        const IPPRequestPtr& request) {
    (void)response, (void)stream, (void)request;
  }
};

// A delegate that chooses the transport of its requests.
class IPPRequestConnectionHandlerProvider : public com_qx_dmf_IPPRequestDelegate {
 public:
  // The transport for the request; nothing ends the request with the error
  // 0x0502 (service unavailable).
  virtual std::shared_ptr<com_qx_dmf_IIPPConnectionHandler> connectionHandlerForRequest(const IPPRequestPtr& request,
                                                                                        const foundation::Url& target) = 0;
};

// Contract.
// - Defaults are added on the first read of groups(): "attributes-charset"
//   "utf-8" at position 0 and "attributes-natural-language" at 1 of the
//   operation group (when shouldSetupCharsetAndLanguage), and
//   "requesting-user-name" at position 3 (when shouldSetupUserName) only when
//   the group then holds at least three attributes. A decoded request never
//   gains defaults.
// - sendTo() sends at most once until cancel(); the outcome arrives once, on
//   the run loop (in its mode) or the delegate queue handed to the
//   transport, to the completion when one is set, else to the delegate. The
//   transport stays attached, and isInProgress() true, until cancel().
// - The delegate is not retained.
// - A request lives on the thread whose run loop or queue it hands to its transport.
class com_qx_dmf_IPPRequest : public com_qx_dmf_IPPMessage,
                              public com_qx_dmf_IIPPConnectionHandlerDelegate {
 public:
  using CompletionHandler =
      std::function<void(const IPPRequestPtr& request, const IPPResponsePtr& response, const foundation::Error* error)>;

  // The request of initWithId: request-id 1, no groups, timeout 60 s,
  // charset and language to be added.
  explicit com_qx_dmf_IPPRequest(std::int32_t operationId);
  com_qx_dmf_IPPRequest();  // for decoding
  ~com_qx_dmf_IPPRequest() override;

  static IPPRequestPtr requestWithId(std::int32_t operationId);
  // With "printer-uri" (or "job-uri") and the user name to be added; nothing,
  // with the factory's error, for a URI too long for a value.
  static IPPRequestPtr requestWithId(std::int32_t operationId, const foundation::Url& printerURI,
                                     foundation::Error* error = nullptr);
  static IPPRequestPtr requestWithIdJobURI(std::int32_t operationId, const foundation::Url& jobURI,
                                           foundation::Error* error = nullptr);

  static IPPRequestPtr initWithStream(std::shared_ptr<foundation::InputStream> stream, foundation::Error* error = nullptr);
  static IPPRequestPtr initWithDataRepresentation(const foundation::Data& data, foundation::Error* error = nullptr);
  static IPPRequestPtr initWithFileHandle(const foundation::FileHandle* handle, foundation::Error* error = nullptr);

  // ---- operations
  static const std::map<std::int32_t, std::string>& operationIdToNameSpec();
  // The name, or "Unknown-Operation".
  static std::string operationName(std::int32_t operationId);
  std::int32_t operationId() const { return tag(); }
  std::string operationCodename() const { return operationName(operationId()); }

  // ---- groups
  const IPPGroupList& groups() const override;
  // The groups in ascending tag order (defaults added).
  IPPGroupList sortedGroupsForIPPCoding() const override;
  IPPAttributeGroupPtr cachedOperationGroup();
  IPPAttributeGroupPtr cachedSubscriptionGroup();
  IPPAttributeGroupPtr cachedJobGroup();
  void setCachedOperationGroup(const IPPAttributeGroupPtr& group) { cachedOperationGroup_ = group; }
  void setCachedSubscriptionGroup(const IPPAttributeGroupPtr& group) { cachedSubscriptionGroup_ = group; }
  void setCachedJobGroup(const IPPAttributeGroupPtr& group) { cachedJobGroup_ = group; }
  void setupDefaultRequestAttributes();
  void setupRequestingUserNameAttribute();
  void setupMandatoryAttributes();
  bool isMandatoryAttributesInstalled() const { return mandatoryAttributesInstalled_; }

  // ---- fields
  std::shared_ptr<com_qx_dmf_IPPRequestDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<com_qx_dmf_IPPRequestDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::shared_ptr<com_qx_dmf_IIPPConnectionHandler>& requestHandler() const { return requestHandler_; }
  double timeoutInterval() const { return timeoutInterval_; }
  void setTimeoutInterval(double seconds) { timeoutInterval_ = seconds; }
  bool shouldSetupCharsetAndLanguage() const { return shouldSetupCharsetAndLanguage_; }
  void setShouldSetupCharsetAndLanguage(bool flag) { shouldSetupCharsetAndLanguage_ = flag; }
  bool shouldSetupUserName() const { return shouldSetupUserName_; }
  void setShouldSetupUserName(bool flag) { shouldSetupUserName_ = flag; }
  const std::shared_ptr<foundation::RunLoop>& runLoop() const { return runLoop_; }
  void setRunLoop(std::shared_ptr<foundation::RunLoop> runLoop) { runLoop_ = std::move(runLoop); }
  const std::string& runLoopMode() const { return runLoopMode_; }
  void setRunLoopMode(std::string mode) { runLoopMode_ = std::move(mode); }
  const std::shared_ptr<foundation::OperationQueue>& delegateQueue() const { return delegateQueue_; }
  void setDelegateQueue(std::shared_ptr<foundation::OperationQueue> queue) { delegateQueue_ = std::move(queue); }
  // The natural language sent: the main bundle's preferred localization,
  // else the locale's language ("xx" or "xx-yy"), lower case; kept once read.
  const std::string& currentLanguage();
  void setCurrentLanguage(std::string language) { currentLanguage_ = std::move(language); }
  // The login name of the user the process runs as; kept once read.
  const std::string& currentUserName();
  void setCurrentUserName(std::string name) { currentUserName_ = std::move(name); }

  // ---- sending
  void sendTo(const foundation::Url& target, CompletionHandler completionHandler);
  void sendTo(const foundation::Url& target);
  void cancel();
  bool isInProgress() const { return requestHandler_ != nullptr; }
  // The encoded request followed by the delegate's document stream; nothing
  // without a document.
  std::shared_ptr<foundation::InputStream> messageStream();

  // ---- transport delegate
  void connectionHandlerDidReceiveResponse(com_qx_dmf_IIPPConnectionHandler* handler, const IPPResponsePtr& response,
                                           const foundation::Error* error) override;
  std::shared_ptr<foundation::OutputStream> connectionHandlerDataStreamForResponse(
      com_qx_dmf_IIPPConnectionHandler* handler, const IPPResponsePtr& response) override;
  void connectionHandlerDidReceiveDataStream(com_qx_dmf_IIPPConnectionHandler* handler,
                                             const std::shared_ptr<foundation::OutputStream>& stream,
                                             const IPPResponsePtr& response) override;
  void connectionHandlerDidReceiveAuthenticationChallenge(com_qx_dmf_IIPPConnectionHandler* handler,
                                                          const foundation::URLAuthenticationChallenge& challenge) override;

  // ---- copying, description
  // The message's copy, with the cached groups pointing at the copy's
  // groups and the original's timeout; no delegate, transport, completion,
  // run loop or queue.
  IPPMessagePtr copyWithZone() const override;
  IPPRequestPtr copy() const { return std::static_pointer_cast<com_qx_dmf_IPPRequest>(copyWithZone()); }
  // "%@ = %@" with the operation name and the message's description.
  std::string description() const override;

  // ---- IPPAttributesSetup
  void addOperationAttribute(IPPAttributePtr attribute);
  void addSubscriptionAttribute(IPPAttributePtr attribute);
  void addJobAttribute(IPPAttributePtr attribute);
  // Nothing is added for a missing value (a factory that refused).
  bool addOperationValue(IPPValuePtr value, std::string name);
  bool addSubscriptionValue(IPPValuePtr value, std::string name);
  bool addJobTemplateValue(IPPValuePtr value, std::string name);
  // Each entry appended to the last group of that code name; for none, to the
  // cached operation, subscription or job group; for another name, nothing.
  void addNamedValues(const IPPValueDictionary& namedValues, std::string_view groupName);
  // "requested-attributes", a 1setOf keyword; false (nothing added) for an
  // empty list or a name too long for a keyword.
  bool setRequestedAttributes(const std::vector<std::string>& names, foundation::Error* error = nullptr);

  // "printer-uri" and "job-uri" operation values.
  bool setPrinterURI(const foundation::Url& url, foundation::Error* error = nullptr);
  bool setJobURI(const foundation::Url& url, foundation::Error* error = nullptr);

  // ---- builders (IPPPrinterOperations, IPPJobOperations, IPPSubscriptionOperations, IPPServerOperations, ...)
  static IPPRequestPtr printerAttributesRequest(const foundation::Url& printerURI);
  static IPPRequestPtr printerJobsRequest(const foundation::Url& printerURI);
  static IPPRequestPtr printerAvailableSubscriptionsRequest(const foundation::Url& printerURI);
  static IPPRequestPtr printerPauseRequest(const foundation::Url& printerURI);
  static IPPRequestPtr printerResumeRequest(const foundation::Url& printerURI);
  static IPPRequestPtr printerPurgeJobsRequest(const foundation::Url& printerURI);
  static IPPRequestPtr printerRemoveQueueRequest(const foundation::Url& printerURI);
  static IPPRequestPtr printerSetDefaultRequest(const foundation::Url& printerURI);
  static IPPRequestPtr printerAddModifyQueueRequest(const foundation::Url& printerURI);
  static IPPRequestPtr printerCreateSubscriptionRequest(const foundation::Url& printerURI,
                                                        const std::vector<std::string>& events);
  static IPPRequestPtr jobAttributesRequest(const foundation::Url& jobURI);
  static IPPRequestPtr jobCreateRequest(const foundation::Url& printerURI);
  static IPPRequestPtr jobPrintRequest(const foundation::Url& printerURI);
  static IPPRequestPtr validateJobRequest(const foundation::Url& printerURI);
  static IPPRequestPtr jobCancelRequest(const foundation::Url& jobURI);
  static IPPRequestPtr jobHoldRequest(const foundation::Url& jobURI);
  static IPPRequestPtr jobReleaseRequest(const foundation::Url& jobURI);
  static IPPRequestPtr jobRestartRequest(const foundation::Url& jobURI);
  static IPPRequestPtr jobMoveRequest(const foundation::Url& jobURI, const foundation::Url& destination);
  static IPPRequestPtr jobAvailableSubscriptionsRequest(const foundation::Url& jobURI);
  // Nothing, with an error, for a job URI that names no job.
  static IPPRequestPtr jobCreateSubscriptionRequest(const foundation::Url& jobURI, const foundation::Url& printerURI,
                                                    const std::vector<std::string>& events,
                                                    foundation::Error* error = nullptr);
  static IPPRequestPtr subscriptionOperation(std::int32_t operationId, std::int32_t subscriptionId,
                                             const foundation::Url& printerURI);
  static IPPRequestPtr subscriptionAttributesRequest(std::int32_t subscriptionId, const foundation::Url& printerURI);
  static IPPRequestPtr subscriptionReNewRequest(std::int32_t subscriptionId, const foundation::Url& printerURI);
  static IPPRequestPtr subscriptionCancelRequest(std::int32_t subscriptionId, const foundation::Url& printerURI);
  static IPPRequestPtr subscriptionGetNotificationsRequest(std::int32_t subscriptionId,
                                                           const foundation::Url& printerURI);
  static IPPRequestPtr serverAvailablePrintersRequest();
  static IPPRequestPtr serverAvailableDevicesRequest();
  static IPPRequestPtr serverAvailableSubcsriptionsRequest();
  static IPPRequestPtr serverCreateSubscriptionRequest(const std::vector<std::string>& events);
  static IPPRequestPtr serverAvailableJobsRequest();
  static IPPRequestPtr serverDefaultPrintQueueRequest();
  static IPPRequestPtr serverAvailableLocalPrintersRequest();
  static IPPRequestPtr serverAvailableRemotePrintersRequest();
  static IPPRequestPtr serverAvailableColorPrintersRequest();
  static IPPRequestPtr serverAvailableGrayscalePrintersRequest();
  static IPPRequestPtr serverAvailableNotSharedPrintersRequest();
  static IPPRequestPtr serverAvailablePrintersRequringAuthenticationRequest();
  // "printer-type" 0 and "printer-type-mask" (enums) as operation values.
  void _addPrinterFilteringAttributes(std::uint32_t mask);

  // ---- typed attributes
  std::optional<foundation::Url> printerURI() const;
  bool setDeviceURI(const foundation::Url& url);
  std::optional<foundation::Url> deviceURI() const;
  bool setPrinterIsAcceptingJobs(bool flag);
  bool printerIsAcceptingJobs() const;
  bool setPrinterInfo(const std::string& info);
  std::optional<std::string> printerInfo() const;
  bool setPrinterLocation(const std::string& location);
  std::optional<std::string> printerLocation() const;
  bool setPrinterState(std::int32_t state);
  std::optional<std::int64_t> printerState() const;
  bool setPrinterStateMessage(const std::string& message);
  std::optional<std::string> printerStateMessage() const;
  bool setAllowedUserNames(const std::vector<std::string>& names);
  std::vector<std::string> allowedUserNames() const;
  bool setDeniedUserNames(const std::vector<std::string>& names);
  std::vector<std::string> deniedUserNames() const;
  bool setPrinterIsShared(bool flag);
  std::optional<foundation::Url> jobURI() const;
  std::optional<std::int64_t> jobId() const;
  bool setSubscriptionId(std::int32_t subscriptionId);
  std::optional<std::int64_t> subscriptionId() const;
  // Nothing is added for an empty list.
  bool setNotifyEvents(const std::vector<std::string>& events);
  // The events when the value is a non-empty list, else an empty list.
  std::vector<std::string> notifyEvents() const;
  bool setIPPGetDeliverySchema();
  bool setPushDeliverySchemaWithRecipient(const foundation::Url& recipient);

 protected:
  bool decode(com_qx_dmf_IPPUnarchiver& coder) override;

 public:
  // From a keyed archive: as a decoded request, without defaults.
  bool initWithCoder(foundation::Coder& coder) override;

 private:
  // A request read from bytes or an archive: the cached groups are its own,
  // and it gains no defaults.
  void adoptDecodedGroups();
  IPPAttributeGroupPtr cachedGroup(std::weak_ptr<com_qx_dmf_IPPAttributeGroup>& field, IPPAttributeGroupPtr (*make)());
  void deliverWithoutTransport(foundation::Error error);
  IPPRequestPtr self() { return std::static_pointer_cast<com_qx_dmf_IPPRequest>(shared_from_this()); }

  std::weak_ptr<com_qx_dmf_IPPRequestDelegate> delegate_;
  std::shared_ptr<com_qx_dmf_IIPPConnectionHandler> requestHandler_;
  CompletionHandler completionHandler_;
  double timeoutInterval_ = 60.0;
  bool shouldSetupCharsetAndLanguage_ = false;
  bool shouldSetupUserName_ = false;
  bool mandatoryAttributesInstalled_ = false;
  std::shared_ptr<foundation::RunLoop> runLoop_;
  std::string runLoopMode_;
  std::shared_ptr<foundation::OperationQueue> delegateQueue_;
  std::optional<std::string> currentLanguage_;
  std::optional<std::string> currentUserName_;
  std::weak_ptr<com_qx_dmf_IPPAttributeGroup> cachedOperationGroup_;
  std::weak_ptr<com_qx_dmf_IPPAttributeGroup> cachedSubscriptionGroup_;
  std::weak_ptr<com_qx_dmf_IPPAttributeGroup> cachedJobGroup_;
};
