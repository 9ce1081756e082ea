// Responses: the status table, the status error, the status tests and the
// group lookups the accessors use.
#include "ipp/IPPResponse.h"

#include "foundation/strings.h"

// Decodes responses from a stream, bytes or a file handle, names their status-code and looks
// values up in their attribute groups. Each decoding function ends in decodeAs with an unarchiver
// made for its input. Names come from one table, which the error builders, description and the
// success and error tests all read, so a change to it reaches them all. status adds the names that
// _allAttributeNamesFromGroupsNamed collects from the unsupported groups, and the lookups for
// queues, subscriptions and jobs are _attributesForGroup with a fixed group name.
IPPResponsePtr com_qx_dmf_IPPResponse::initWithStream(std::shared_ptr<foundation::InputStream> stream,
                                                      foundation::Error* error) {
  return decodeAs<com_qx_dmf_IPPResponse>(com_qx_dmf_IPPUnarchiver::initForReadingWithStream(std::move(stream)), error);
}

IPPResponsePtr com_qx_dmf_IPPResponse::initWithDataRepresentation(const foundation::Data& data,
                                                                  foundation::Error* error) {
  return initWithDataRepresentation(data.data(), data.size(), error);
}

IPPResponsePtr com_qx_dmf_IPPResponse::initWithDataRepresentation(const std::uint8_t* bytes, std::size_t length,
                                                                  foundation::Error* error) {
  return decodeAs<com_qx_dmf_IPPResponse>(
      com_qx_dmf_IPPUnarchiver::initWithBytesReader(com_qx_dmf_IPPBytesReader::readerWithData(bytes, length)), error);
}

IPPResponsePtr com_qx_dmf_IPPResponse::initWithDataRepresentation(const std::uint8_t* bytes, std::size_t length,
                                                                  std::size_t* messageLength, foundation::Error* error) {
  // Starts at 0 so that messageLength gets a defined number even if decoding stops before a count
  // is stored.
  std::size_t consumed = 0;
  auto response = decodeAs<com_qx_dmf_IPPResponse>(
      com_qx_dmf_IPPUnarchiver::initWithBytesReader(com_qx_dmf_IPPBytesReader::readerWithData(bytes, length)), error,
      &consumed);
  // Written whether or not a response came out, so callers must test the returned pointer before
  // using the count to find the document data. A null messageLength skips it.
  if (messageLength) *messageLength = consumed;
  return response;
}

IPPResponsePtr com_qx_dmf_IPPResponse::initWithFileHandle(const foundation::FileHandle* handle,
                                                          foundation::Error* error) {
  return decodeAs<com_qx_dmf_IPPResponse>(com_qx_dmf_IPPUnarchiver::initForReadingWithFileHandle(handle), error);
}

const std::map<std::int32_t, std::string>& com_qx_dmf_IPPResponse::ippStatusToNameSpec() {
  static const std::map<std::int32_t, std::string> spec = [] {
    std::map<std::int32_t, std::string> m;
    // Position decides the code: the first name gets the base of its range and each later one the
    // next number. A name inserted in the middle would shift all that follow it.
    const char* successful[] = {"successful-ok",
                                "successful-ok-ignored-or-substituted-attributes",
                                "successful-ok-conflicting-attributes",
                                "successful-ok-ignored-subscriptions",
                                "successful-ok-ignored-notifications",
                                "successful-ok-too-many-events",
                                "successful-ok-but-cancel-subscription",
                                "successful-ok-events-complete"};
    // Runs from 0x0400 to 0x0417; the item at index 6, client-error-not-found, becomes 0x0406.
    const char* client[] = {"client-error-bad-request",
                            "client-error-forbidden",
                            "client-error-not-authenticated",
                            "client-error-not-authorized",
                            "client-error-not-possible",
                            "client-error-timeout",
                            "client-error-not-found",
                            "client-error-gone",
                            "client-error-request-entity-too-large",
                            "client-error-request-value-too-long",
                            "client-error-document-format-not-supported",
                            "client-error-attributes-or-values-not-supported",
                            "client-error-uri-scheme-not-supported",
                            "client-error-charset-not-supported",
                            "client-error-conflicting-attributes",
                            "client-error-compression-not-supported",
                            "client-error-compression-error",
                            "client-error-document-format-error",
                            "client-error-document-access-error",
                            "client-error-attributes-not-settable",
                            "client-error-ignored-all-subscriptions",
                            "client-error-too-many-subscriptions",
                            "client-error-ignored-all-notifications",
                            "client-error-print-support-file-not-found"};
    // Runs from 0x0500 to 0x050a. allowsRequestResubmission tests codes of this range as plain
    // numbers, so they have to stay in step with the order here.
    const char* server[] = {"server-error-internal-error",
                            "server-error-operation-not-supported",
                            "server-error-service-unavailable",
                            "server-error-version-not-supported",
                            "server-error-device-error",
                            "server-error-temporary-error",
                            "server-error-not-accepting-jobs",
                            "server-error-busy",
                            "server-error-job-canceled",
                            "server-error-multiple-document-jobs-not-supported",
                            "server-error-printer-is-deactivated"};
    std::int32_t code = 0x0000;
    for (auto* n : successful) m.emplace(code++, n);
    // The counter stands at 0x0008 after the eight success names; the codes jumped over here stay
    // without a name.
    code = 0x0400;
    for (auto* n : client) m.emplace(code++, n);
    code = 0x0500;
    for (auto* n : server) m.emplace(code++, n);
    return m;
  }();
  return spec;
}

std::optional<std::string> com_qx_dmf_IPPResponse::statusDescriptionForStatusCode(std::int32_t statusCode) {
  auto& spec = ippStatusToNameSpec();
  auto it = spec.find(statusCode);
  if (it == spec.end()) return std::nullopt;
  return it->second;
}

namespace {

// A status without a name is still described, by its code.
std::string describeStatus(std::int32_t code) {
  if (auto name = com_qx_dmf_IPPResponse::statusDescriptionForStatusCode(code)) return *name;
  // Casting to unsigned and keeping the low 16 bits holds the number at four hex digits even for a
  // negative code: 0x0418 gives "IPP status 0x0418" and -1 gives "IPP status 0xffff".
  return foundation::format("IPP status 0x%04x", static_cast<unsigned>(code) & 0xFFFF);
}

bool nameBegins(const std::optional<std::string>& name, std::string_view prefix) {
  return name && foundation::hasPrefix(*name, prefix);
}

}  // namespace

// Keeps the full code in the error even when the table has no name for it; only the description
// then falls back to the hexadecimal text.
foundation::Error com_qx_dmf_IPPResponse::errorForStatusCode(std::int32_t statusCode) {
  return foundation::Error(kIPPErrorDomain, statusCode, {{foundation::kLocalizedDescriptionKey, describeStatus(statusCode)}});
}

// Builds an error for any status, success included: 0x0000 yields code 0 with the description
// "successful-ok". Getting an error object here thus does not mean failure; successfulOk tells
// that.
foundation::Error com_qx_dmf_IPPResponse::status() const {
  foundation::Error error(kIPPErrorDomain, statusCode(),
                          {{foundation::kLocalizedDescriptionKey, describeStatus(statusCode())}});
  auto add = [&](const char* key, const std::vector<std::string>& names) {
    // An empty list leaves its key out, so a reader of userInfo finds either no entry or at least
    // one name.
    if (names.empty()) return;
    foundation::Array list(names.begin(), names.end());
    error.userInfo().set(key, foundation::Value(std::move(list)));
  };
  add(kIPPErrorUnsupportedAttributeNames, _allUnsupportedAttributeNames());
  // The key speaks of values, but the list holds attribute names, as the other four do.
  add(kIPPErrorUnknownAttributeValues, _allUnknownAttributeNames());
  add(kIPPErrorNoValueAttributes, _allNoValueAttributeNames());
  add(kIPPErrorNotSettableAttributes, _allNotSettableAttributeNames());
  add(kIPPErrorAdminDefineAttributes, _allAdminDefineAttributeNames());
  return error;
}

std::optional<std::string> com_qx_dmf_IPPResponse::statusMessage() const {
  auto value = attributeValueForKey("status-message");
  if (auto* s = value.string()) return *s;
  return std::nullopt;
}

// True for 0x0000 to 0x0007, as all eight success names share the prefix. An unlisted code such as
// 0x0418 has no name and fails all three tests, so false here does not imply one of the other two.
bool com_qx_dmf_IPPResponse::successfulOk() const { return nameBegins(statusDescription(), "successful-ok"); }
bool com_qx_dmf_IPPResponse::clientError() const { return nameBegins(statusDescription(), "client-error"); }
bool com_qx_dmf_IPPResponse::serverError() const { return nameBegins(statusDescription(), "server-error"); }

// In the table these are server-error-service-unavailable, server-error-temporary-error and
// server-error-busy. Other server errors, such as 0x0506 for not accepting jobs, answer false.
bool com_qx_dmf_IPPResponse::allowsRequestResubmission() const {
  std::int32_t code = statusCode();
  return code == 0x0502 || code == 0x0505 || code == 0x0507;
}

std::optional<std::string> com_qx_dmf_IPPResponse::attributesCharset() const {
  auto value = attributeValueForKey("attributes-charset");
  if (auto* s = value.string()) return *s;
  return std::nullopt;
}

std::optional<std::string> com_qx_dmf_IPPResponse::attributesLanguage() const {
  auto value = attributeValueForKey("attributes-natural-language");
  if (auto* s = value.string()) return *s;
  return std::nullopt;
}

// Creates this class rather than the base, so that the copy keeps the status methods; tag carries
// the status-code over.
IPPMessagePtr com_qx_dmf_IPPResponse::copyWithZone() const {
  return std::make_shared<com_qx_dmf_IPPResponse>(tag(), requestId(), groups());
}

std::string com_qx_dmf_IPPResponse::description() const {
  // The base is named explicitly because description is virtual: a plain call would come back here
  // and never end.
  return describeStatus(statusCode()) + " = " + com_qx_dmf_IPPMessage::description();
}

const foundation::KeyValueClass& com_qx_dmf_IPPResponse::keyValueClass() const {
  using Rs = com_qx_dmf_IPPResponse;
  // The qualified call reaches the base class; an unqualified one would re-enter this function
  // while the static is still being initialized. The result is built once and shared by all
  // responses.
  static const auto cls = foundation::KeyValueClass::describe<Rs>(com_qx_dmf_IPPMessage::keyValueClass(), [](auto& c) {
    c.property("statusCode", &Rs::statusCode);
    c.property("statusDescription", std::function<foundation::PropertyValue(const Rs&)>([](const Rs& r) {
                 auto d = r.statusDescription();
                 return d ? foundation::PropertyValue(*d) : foundation::PropertyValue();
               }));
  });
  return cls;
}

// ---- group lookups

std::optional<IPPAttributeList> com_qx_dmf_IPPResponse::_attributesForGroup(
    std::string_view groupName, const com_qx_dmf_IPPObjectValue& value) const {
  // The comparison covers the attributes of the group whatever their names, and a hit returns the
  // group's whole list, not just the attribute that matched. Attributes without a value are passed
  // over.
  for (auto& group : groups()) {
    if (group->name() != groupName) continue;
    for (auto& a : group->attributes())
      if (a->value() && a->value()->objectValue() == value) return group->attributes();
  }
  return std::nullopt;
}

std::optional<IPPAttributeList> com_qx_dmf_IPPResponse::_attributesForPrintQueue(
    const com_qx_dmf_IPPObjectValue& queue) const {
  return _attributesForGroup("printer-attributes-tag", queue);
}
std::optional<IPPAttributeList> com_qx_dmf_IPPResponse::_attributesForSubscriptionWithId(
    const com_qx_dmf_IPPObjectValue& id) const {
  return _attributesForGroup("subscription-attributes-tag", id);
}
std::optional<IPPAttributeList> com_qx_dmf_IPPResponse::_attributesForJobWithUUID(
    const com_qx_dmf_IPPObjectValue& value) const {
  return _attributesForGroup("job-attributes-tag", value);
}

com_qx_dmf_IPPObjectValue com_qx_dmf_IPPResponse::_attributeValueForPrintQueue(const com_qx_dmf_IPPObjectValue& queue,
                                                                            std::string_view name) const {
  // Finds the group by queue first, then the attribute by name. An unknown queue and a missing
  // attribute both end in an empty value, so the caller cannot tell them apart.
  auto attributes = _attributesForPrintQueue(queue);
  if (!attributes) return {};
  for (auto& a : *attributes)
    if (a->name() && *a->name() == name && a->value()) return a->value()->objectValue();
  return {};
}

// Collects over all groups of that name, in message order and without removing duplicates.
// Attributes lacking a name or a value are skipped, and the syntax name must match exactly.
std::vector<std::string> com_qx_dmf_IPPResponse::_allAttributeNamesFromGroupsNamed(std::string_view groupName,
                                                                                   std::string_view syntaxName) const {
  std::vector<std::string> names;
  for (auto& group : groups()) {
    if (group->name() != groupName) continue;
    for (auto& a : group->attributes())
      if (a->name() && a->value() && a->value()->syntaxName() == syntaxName) names.push_back(*a->name());
  }
  return names;
}

std::vector<std::string> com_qx_dmf_IPPResponse::_allUnsupportedAttributeNames() const {
  return _allAttributeNamesFromGroupsNamed("unsupported-attributes-tag", "unsupported");
}
std::vector<std::string> com_qx_dmf_IPPResponse::_allUnknownAttributeNames() const {
  return _allAttributeNamesFromGroupsNamed("unsupported-attributes-tag", "unknown");
}
std::vector<std::string> com_qx_dmf_IPPResponse::_allNoValueAttributeNames() const {
  return _allAttributeNamesFromGroupsNamed("unsupported-attributes-tag", "no-value");
}
std::vector<std::string> com_qx_dmf_IPPResponse::_allNotSettableAttributeNames() const {
  return _allAttributeNamesFromGroupsNamed("unsupported-attributes-tag", "not-settable");
}
std::vector<std::string> com_qx_dmf_IPPResponse::_allAdminDefineAttributeNames() const {
  return _allAttributeNamesFromGroupsNamed("unsupported-attributes-tag", "admin-define");
}
