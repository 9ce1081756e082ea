// IPP responses: the message whose tag is the status-code. It names its
// status, turns it into an error with the attributes the printer did not
// take, tells success and client and server errors apart, names the statuses
// after which a request may be sent again, and reads what printers, jobs,
// subscriptions and print servers answer (IPPResponseAccessors.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/date.h"
#include "foundation/error.h"
#include "foundation/url.h"
#include "ipp/IPPMessage.h"

class com_qx_dmf_IPPResponse;
using IPPResponsePtr = std::shared_ptr<com_qx_dmf_IPPResponse>;

inline constexpr const char* kIPPErrorDomain = "IPPErrorDomain";
inline constexpr const char* kIPPErrorUnsupportedAttributeNames = "IPPErrorUnsupportedAttributeNames";
inline constexpr const char* kIPPErrorUnknownAttributeValues = "IPPErrorUnknownAttributeValues";
inline constexpr const char* kIPPErrorNoValueAttributes = "IPPErrorNoValueAttributes";
inline constexpr const char* kIPPErrorNotSettableAttributes = "IPPErrorNotSettableAttributes";
inline constexpr const char* kIPPErrorAdminDefineAttributes = "IPPErrorAdminDefineAttributes";

class com_qx_dmf_IPPResponse : public com_qx_dmf_IPPMessage {
 public:
  using com_qx_dmf_IPPMessage::com_qx_dmf_IPPMessage;
  static IPPResponsePtr initWithTag(std::int32_t statusCode, std::int32_t requestId, IPPGroupList groups) {
    return std::make_shared<com_qx_dmf_IPPResponse>(statusCode, requestId, std::move(groups));
  }
  static IPPResponsePtr initWithStream(std::shared_ptr<foundation::InputStream> stream, foundation::Error* error = nullptr);
  static IPPResponsePtr initWithDataRepresentation(const foundation::Data& data, foundation::Error* error = nullptr);
  static IPPResponsePtr initWithDataRepresentation(const std::uint8_t* bytes, std::size_t length,
                                                   foundation::Error* error = nullptr);
  // The same, answering in messageLength how many of the bytes the message
  // took (what follows is document data).
  static IPPResponsePtr initWithDataRepresentation(const std::uint8_t* bytes, std::size_t length,
                                                   std::size_t* messageLength, foundation::Error* error = nullptr);
  static IPPResponsePtr initWithFileHandle(const foundation::FileHandle* handle, foundation::Error* error = nullptr);

  // ---- status
  static const std::map<std::int32_t, std::string>& ippStatusToNameSpec();
  static std::optional<std::string> statusDescriptionForStatusCode(std::int32_t statusCode);
  // An error of kIPPErrorDomain for a status (the code, its name as the
  // description), as transports report failures that have no response.
  static foundation::Error errorForStatusCode(std::int32_t statusCode);
  std::int32_t statusCode() const { return tag(); }
  std::optional<std::string> statusDescription() const { return statusDescriptionForStatusCode(statusCode()); }
  // kIPPErrorDomain with the status code, its name, and the names of the
  // attributes of the unsupported-attributes groups that are out-of-band
  // unsupported, unknown, no-value, not-settable or admin-define.
  foundation::Error status() const;
  std::optional<std::string> statusMessage() const;
  bool successfulOk() const;
  bool clientError() const;
  bool serverError() const;
  // 0x0502, 0x0505 and 0x0507.
  bool allowsRequestResubmission() const;
  std::optional<std::string> attributesCharset() const;
  std::optional<std::string> attributesLanguage() const;

  IPPMessagePtr copyWithZone() const override;
  // "%@ = %@" with the status name and the message's description.
  std::string description() const override;
  const foundation::KeyValueClass& keyValueClass() const override;

  // ---- group lookups
  // The attributes of the first group of that code name among whose named
  // values the value occurs; nothing when none holds it.
  std::optional<IPPAttributeList> _attributesForGroup(std::string_view groupName,
                                                      const com_qx_dmf_IPPObjectValue& value) const;
  std::optional<IPPAttributeList> _attributesForPrintQueue(const com_qx_dmf_IPPObjectValue& queue) const;
  std::optional<IPPAttributeList> _attributesForSubscriptionWithId(const com_qx_dmf_IPPObjectValue& id) const;
  std::optional<IPPAttributeList> _attributesForJobWithUUID(const com_qx_dmf_IPPObjectValue& value) const;
  // In the printer group of the queue, the plain value of the attribute of
  // exactly that name; nil when none.
  com_qx_dmf_IPPObjectValue _attributeValueForPrintQueue(const com_qx_dmf_IPPObjectValue& queue,
                                                         std::string_view name) const;
  std::vector<std::string> _allAttributeNamesFromGroupsNamed(std::string_view groupName,
                                                             std::string_view syntaxName) const;
  std::vector<std::string> _allUnsupportedAttributeNames() const;
  std::vector<std::string> _allUnknownAttributeNames() const;
  std::vector<std::string> _allNoValueAttributeNames() const;
  std::vector<std::string> _allNotSettableAttributeNames() const;
  std::vector<std::string> _allAdminDefineAttributeNames() const;

  // ---- PrinterAttributes
  std::optional<std::int64_t> printerState() const;
  std::optional<std::string> printerStateMessage() const;
  bool isAcceptingJobs() const;
  // The reasons as a list (one item for a single value); nothing when absent.
  std::optional<std::vector<std::string>> printerStateReasons() const;
  std::optional<com_qx_dmf_IPPObjectValue::Dictionary> printerAttributes() const;
  std::uint32_t _printerType() const;
  bool isPrintQueueRemote() const { return _printerType() & 0x2; }
  bool isPrintQueueLocal() const { return !isPrintQueueRemote(); }
  bool isPrintQueueColor() const { return _printerType() & 0x8; }
  bool isPrintQueueGrayscale() const { return _printerType() & 0x4; }
  bool isPrintQueueRequiringAuthentication() const { return _printerType() & 0x400000; }
  bool isPrintQueueNotShared() const { return _printerType() & 0x200000; }
  bool isPrintQueueDefault() const { return _printerType() & 0x20000; }
  bool canPrintQueueDuplex() const { return _printerType() & 0x10; }
  bool canPrintQueueStaple() const { return _printerType() & 0x20; }
  bool canPrintQueueCollate() const { return _printerType() & 0x80; }
  // The print server's bits for punching, covers, binding and sorting.
  bool canPrintQueuePunch() const { return _printerType() & 0x40; }
  bool canPrintQueueCover() const { return _printerType() & 0x100; }
  bool canPrintQueueBind() const { return _printerType() & 0x200; }
  bool canPrintQueueSort() const { return _printerType() & 0x400; }

  // ---- JobAttributes
  std::optional<foundation::Url> jobURI() const;
  std::optional<foundation::Url> printerURI() const;
  std::optional<foundation::Url> jobPrinterURI() const;
  std::optional<foundation::Url> jobMoreInfoURI() const;
  std::optional<std::int64_t> jobId() const;
  std::optional<foundation::Url> jobUUID() const;
  std::optional<std::string> jobName() const;
  std::optional<std::int64_t> jobState() const;
  std::optional<std::vector<std::string>> jobStateReasons() const;
  std::optional<std::string> jobStateReason() const;
  std::optional<std::string> jobPrinterStateMessage() const;
  std::optional<std::int64_t> jobCompletedMediaSheetsCount() const;
  std::optional<std::int64_t> jobMediaProgress() const;
  std::optional<std::int64_t> jobPriority() const;
  std::optional<std::string> jobOriginatingUserName() const;
  std::optional<std::string> jobOriginatingHostName() const;
  // The date that many seconds after 1970; nothing for an out-of-band value;
  // 1970 itself when the attribute is absent.
  std::optional<foundation::Date> jobTimeCreation() const;
  std::optional<foundation::Date> jobTimeProcessing() const;
  std::optional<foundation::Date> jobTimeCompleted() const;

  // ---- SubscriptionAttributes, GetNotifications, HostCreateSubscription
  std::optional<std::int64_t> notifyJobId() const;
  std::optional<foundation::Url> notifyPrinterURI() const;
  std::optional<foundation::Url> notifyRecipientURI() const;
  double notifyTimeInterval() const;
  std::optional<std::string> notifySubscriberName() const;
  std::optional<std::int64_t> notifySubscriptionId() const;
  std::optional<std::int64_t> notifyLeaseDuration() const;
  std::optional<std::vector<std::string>> notifyEvents() const;
  double notifyGetInternal() const;
  std::optional<std::int64_t> subscriptionId() const;
  std::optional<std::int64_t> jobSubscriptionId() const;

  // ---- HostAvailablePrinters, HostAvailableDevices, HostAvailableSubscriptions, HostAvailableJobs
  std::vector<std::string> availablePrintQueues() const;
  std::optional<IPPAttributeList> printQueueAttributes(const std::string& queueName) const;
  std::vector<std::string> localPrintQueues() const;
  std::vector<std::string> remotePrintQueues() const;
  std::vector<std::string> colorPrintQueues() const;
  std::vector<std::string> grayscalePrintQueues() const;
  std::vector<std::string> requiringAuthenticationPrintQueues() const;
  std::optional<std::string> defaultPrintQueue() const;
  com_qx_dmf_IPPObjectValue printQueueURIForQueueName(const std::string& queueName) const;
  std::vector<std::string> availableDevices() const;
  std::optional<IPPAttributeList> deviceAttributesForQueueName(const std::string& queueName) const;
  std::vector<std::int64_t> availableSubscriptions() const;
  std::optional<IPPAttributeList> subscriptionAttributesForId(std::int64_t subscriptionId) const;
  std::vector<std::int64_t> jobAvailableSubscriptions() const { return availableSubscriptions(); }
  std::optional<IPPAttributeList> jobSubscriptionAttributesForId(std::int64_t subscriptionId) const {
    return subscriptionAttributesForId(subscriptionId);
  }
  std::vector<foundation::Url> availableJobURIs() const;
  std::optional<IPPAttributeList> jobAttributesForJobURI(const foundation::Url& jobURI) const;

  // ---- Private_PrintersFiltering
  // The names of the printer groups whose "printer-type" has a bit of the
  // mask (or, excluding, none), in group order.
  std::vector<std::string> _queuesMatchingPrinterTypeMask(std::uint32_t mask, bool excludingResults) const;
};
