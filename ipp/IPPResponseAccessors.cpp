// What printers, jobs, subscriptions and print servers answer, read from a
// response: the first value of one attribute, or the values of every group.
#include "ipp/IPPResponse.h"

using foundation::Url;
using Plain = com_qx_dmf_IPPObjectValue;
using Rs = com_qx_dmf_IPPResponse;

namespace {

std::optional<std::string> stringOf(const Plain& v) {
  if (auto* s = v.string()) return *s;
  return std::nullopt;
}
// Only a value held as a URL counts; a string that happens to contain one is not parsed.
std::optional<Url> urlOf(const Plain& v) {
  if (auto* u = v.url()) return *u;
  return std::nullopt;
}
// A list of strings: the list's strings, or a one-item list; nothing when
// the attribute is absent.
std::optional<std::vector<std::string>> stringListOf(const Plain& v) {
  // Absent and empty differ: only a nil value gives nothing. A present value that is neither list
  // nor string falls through both branches and gives an empty list, and list items that are not
  // strings are dropped.
  if (v.isNil()) return std::nullopt;
  std::vector<std::string> out;
  if (auto* list = v.array()) {
    for (auto& item : *list)
      if (auto* s = item.string()) out.push_back(*s);
  } else if (auto* s = v.string()) {
    out.push_back(*s);
  }
  return out;
}
// Seconds since 1970 as a date; nothing for an out-of-band value; an absent
// attribute reads as 0.
std::optional<foundation::Date> dateOf(const Plain& v) {
  // Has to come before the number test, because an absent attribute must become 1970 while a value
  // that is present but not numeric ends in nothing.
  if (v.isNil()) return foundation::Date::fromUnixTime(0);
  // Keeps the low 32 bits as a signed number, the width of an IPP integer, so 4294967295 becomes
  // -1, one second before 1970.
  if (auto n = v.number()) return foundation::Date::fromUnixTime(static_cast<double>(static_cast<std::int32_t>(*n)));
  return std::nullopt;
}

}  // namespace

// ---- PrinterAttributes

std::optional<std::int64_t> Rs::printerState() const { return attributeValueForKey("printer-state").number(); }
std::optional<std::string> Rs::printerStateMessage() const {
  return stringOf(attributeValueForKey("printer-state-message"));
}
// Absent or non-numeric counts as 0 and thus as not accepting, so false does not prove that the
// printer said so.
bool Rs::isAcceptingJobs() const { return attributeValueForKey("printer-is-accepting-jobs").number().value_or(0) != 0; }
std::optional<std::vector<std::string>> Rs::printerStateReasons() const {
  return stringListOf(attributeValueForKey("printer-state-reasons"));
}
// Covers the first printer group alone; in an answer with several queues, printQueueAttributes
// reaches the others by name.
std::optional<Plain::Dictionary> Rs::printerAttributes() const {
  auto printers = printerGroups();
  if (printers.empty()) return std::nullopt;
  return printers.front()->namedValues();
}
// Without the attribute the result is 0, so the flag tests built on it are false, while
// isPrintQueueLocal, which negates one, is true. For 0x1c the bits 0x10, 0x8 and 0x4 give duplex,
// color and grayscale, and with 0x2 clear the queue is local.
std::uint32_t Rs::_printerType() const {
  return static_cast<std::uint32_t>(attributeValueForKey("printer-type").number().value_or(0));
}

// ---- JobAttributes

std::optional<Url> Rs::jobURI() const { return urlOf(attributeValueForKey("job-uri")); }
std::optional<Url> Rs::printerURI() const { return urlOf(attributeValueForKey("printer-uri")); }
std::optional<Url> Rs::jobPrinterURI() const { return urlOf(attributeValueForKey("job-printer-uri")); }
std::optional<Url> Rs::jobMoreInfoURI() const { return urlOf(attributeValueForKey("job-more-info")); }
std::optional<std::int64_t> Rs::jobId() const { return attributeValueForKey("job-id").number(); }
std::optional<Url> Rs::jobUUID() const { return urlOf(attributeValueForKey("job-uuid")); }
std::optional<std::string> Rs::jobName() const { return stringOf(attributeValueForKey("job-name")); }
std::optional<std::int64_t> Rs::jobState() const { return attributeValueForKey("job-state").number(); }
std::optional<std::vector<std::string>> Rs::jobStateReasons() const {
  return stringListOf(attributeValueForKey("job-state-reasons"));
}
std::optional<std::string> Rs::jobStateReason() const {
  auto reasons = jobStateReasons();
  // The empty check matters because stringListOf can return a list with no items, and front on
  // that is undefined.
  if (!reasons || reasons->empty()) return std::nullopt;
  return reasons->front();
}
std::optional<std::string> Rs::jobPrinterStateMessage() const {
  return stringOf(attributeValueForKey("job-printer-state-message"));
}
std::optional<std::int64_t> Rs::jobCompletedMediaSheetsCount() const {
  return attributeValueForKey("job-media-sheets-completed").number();
}
std::optional<std::int64_t> Rs::jobMediaProgress() const { return attributeValueForKey("job-media-progress").number(); }
std::optional<std::int64_t> Rs::jobPriority() const { return attributeValueForKey("job-priority").number(); }
std::optional<std::string> Rs::jobOriginatingUserName() const {
  return stringOf(attributeValueForKey("job-originating-user-name"));
}
std::optional<std::string> Rs::jobOriginatingHostName() const {
  return stringOf(attributeValueForKey("job-originating-host-name"));
}
std::optional<foundation::Date> Rs::jobTimeCreation() const { return dateOf(attributeValueForKey("time-at-creation")); }
std::optional<foundation::Date> Rs::jobTimeProcessing() const {
  return dateOf(attributeValueForKey("time-at-processing"));
}
// A job that is not finished can carry an out-of-band value here, which gives nothing, while a
// missing attribute gives 1970. Rule out both before taking the date as a real end time.
std::optional<foundation::Date> Rs::jobTimeCompleted() const { return dateOf(attributeValueForKey("time-at-completed")); }

// ---- subscriptions and notifications

std::optional<std::int64_t> Rs::notifyJobId() const { return attributeValueForKey("notify-job-id").number(); }
std::optional<Url> Rs::notifyPrinterURI() const { return urlOf(attributeValueForKey("notify-printer-uri")); }
std::optional<Url> Rs::notifyRecipientURI() const { return urlOf(attributeValueForKey("notify-recipient-uri")); }
double Rs::notifyTimeInterval() const {
  return static_cast<double>(attributeValueForKey("notify-time-interval").number().value_or(0));
}
std::optional<std::string> Rs::notifySubscriberName() const {
  return stringOf(attributeValueForKey("notify-subscriber-user-name"));
}
std::optional<std::int64_t> Rs::notifySubscriptionId() const {
  return attributeValueForKey("notify-subscription-id").number();
}
std::optional<std::int64_t> Rs::notifyLeaseDuration() const {
  return attributeValueForKey("notify-lease-duration").number();
}
std::optional<std::vector<std::string>> Rs::notifyEvents() const {
  return stringListOf(attributeValueForKey("notify-events"));
}
double Rs::notifyGetInternal() const {
  return static_cast<double>(attributeValueForKey("notify-get-interval").number().value_or(0));
}
std::optional<std::int64_t> Rs::subscriptionId() const { return notifySubscriptionId(); }
std::optional<std::int64_t> Rs::jobSubscriptionId() const { return notifySubscriptionId(); }

// ---- print server answers

std::vector<std::string> Rs::availablePrintQueues() const {
  std::vector<std::string> out;
  // Reads across the groups, not just the first one; values that are not strings are skipped, so
  // the list can be shorter than the number of queues.
  for (auto& v : attributeValuesForKey("printer-name"))
    if (auto* s = v.string()) out.push_back(*s);
  return out;
}

std::optional<IPPAttributeList> Rs::printQueueAttributes(const std::string& queueName) const {
  return _attributesForPrintQueue(queueName);
}

// Local means that both 0x2 and 0x10000 are clear, remote that at least one is set, so a named
// queue is in exactly one of the two lists. Type 0x10004 counts as remote.
std::vector<std::string> Rs::localPrintQueues() const { return _queuesMatchingPrinterTypeMask(0x10002, true); }
std::vector<std::string> Rs::remotePrintQueues() const { return _queuesMatchingPrinterTypeMask(0x10002, false); }
std::vector<std::string> Rs::colorPrintQueues() const { return _queuesMatchingPrinterTypeMask(0x8, false); }
std::vector<std::string> Rs::grayscalePrintQueues() const { return _queuesMatchingPrinterTypeMask(0x4, false); }
std::vector<std::string> Rs::requiringAuthenticationPrintQueues() const {
  return _queuesMatchingPrinterTypeMask(0x400000, false);
}
std::optional<std::string> Rs::defaultPrintQueue() const {
  auto queues = _queuesMatchingPrinterTypeMask(0x20000, false);
  if (queues.empty()) return std::nullopt;
  // If several groups carry the bit, the first in message order wins.
  return queues.front();
}
Plain Rs::printQueueURIForQueueName(const std::string& queueName) const {
  return _attributeValueForPrintQueue(queueName, "printer-uri-supported");
}

std::vector<std::string> Rs::availableDevices() const {
  std::vector<std::string> out;
  for (auto& v : attributeValuesForKey("device-info"))
    if (auto* s = v.string()) out.push_back(*s);
  return out;
}
std::optional<IPPAttributeList> Rs::deviceAttributesForQueueName(const std::string& queueName) const {
  return _attributesForPrintQueue(queueName);
}

std::vector<std::int64_t> Rs::availableSubscriptions() const {
  std::vector<std::int64_t> out;
  for (auto& v : attributeValuesForKey("notify-subscription-id"))
    if (auto n = v.number()) out.push_back(*n);
  return out;
}
std::optional<IPPAttributeList> Rs::subscriptionAttributesForId(std::int64_t subscriptionId) const {
  // std::int64_t is long on some platforms and long long on others; the cast hands the constructor
  // the same type on both.
  return _attributesForSubscriptionWithId(Plain(static_cast<long long>(subscriptionId)));
}

std::vector<Url> Rs::availableJobURIs() const {
  std::vector<Url> out;
  for (auto& v : attributeValuesForKey("job-uri"))
    if (auto* u = v.url()) out.push_back(*u);
  return out;
}
// The lookup's name speaks of a UUID, but it compares the URL with the values in the job group, so
// an attribute holding the job URI is enough for a match.
std::optional<IPPAttributeList> Rs::jobAttributesForJobURI(const Url& jobURI) const {
  return _attributesForJobWithUUID(jobURI);
}

// Sorts the named queues into two lists in one pass and returns one of them. With mask 0x8 and
// types 0x4, 0xc and none, the second queue matches and the first and third go to the others, as a
// missing type reads as 0.
std::vector<std::string> Rs::_queuesMatchingPrinterTypeMask(std::uint32_t mask, bool excludingResults) const {
  std::vector<std::string> matching, others;
  for (auto& group : printerGroups()) {
    auto name = group->attributeValueForKey("printer-name");
    // A group without a string name is in neither list; the check also keeps the dereference below
    // from meeting a null pointer.
    if (!name.string()) continue;
    auto type = static_cast<std::uint32_t>(group->attributeValueForKey("printer-type").number().value_or(0));
    ((type & mask) ? matching : others).push_back(*name.string());
  }
  return excludingResults ? others : matching;
}
