// Messages: framing on the wire, input and output, lookups, copying,
// equality and key-value access.
#include "ipp/IPPMessage.h"

#include <cerrno>
#include <typeinfo>

#include "foundation/exception.h"
#include "foundation/string_match.h"
#include "foundation/strings.h"

using foundation::NamedException;

// ---- decoding

bool com_qx_dmf_IPPMessage::decode(com_qx_dmf_IPPUnarchiver& coder) {
  std::uint8_t major = ipp_decodeByte(coder);
  std::uint8_t minor = ipp_decodeByte(coder);
  // 1.1 to 127.127: both bytes below 0x80 and above 1.0.
  if (major >= 0x80 || minor >= 0x80 || major * 256 + minor <= 0x0100) return false;
  tag_ = ipp_decodeInt16(coder);
  requestId_ = ipp_decodeInt32(coder);
  groups_ = coder.decodeIPPGroups();
  return true;
}

bool com_qx_dmf_IPPMessage::decodeInto(com_qx_dmf_IPPMessage& message, std::unique_ptr<com_qx_dmf_IPPUnarchiver> coder,
                                       foundation::Error* error, std::size_t* consumed) {
  if (!coder) {
    foundation::setError(error, NamedException(foundation::kInvalidArgumentException, "No input to read a message from").error());
    return false;
  }
  std::optional<foundation::Error> failure;
  try {
    if (message.decode(*coder)) {
      if (consumed) *consumed = coder->offset();
      return true;
    }
    failure = foundation::Error(foundation::kExceptionErrorDomain, 0,
                                {{foundation::kLocalizedDescriptionKey, "Unsupported IPP version"}});
  } catch (const NamedException& e) {
    failure = e.error();
  } catch (const std::exception& e) {
    // Out of memory for a hostile length, and the like: still no message.
    failure = NamedException(foundation::kInvalidArchiveOperationException, e.what()).error();
  }
  if (error) {
    failure->userInfo().set(kIPPErrorOffset, static_cast<long long>(coder->tagOffset()));
    *error = std::move(*failure);
  }
  return false;
}

IPPMessagePtr com_qx_dmf_IPPMessage::initWithStream(std::shared_ptr<foundation::InputStream> stream,
                                                    foundation::Error* error) {
  return decodeAs<com_qx_dmf_IPPMessage>(com_qx_dmf_IPPUnarchiver::initForReadingWithStream(std::move(stream)), error);
}

IPPMessagePtr com_qx_dmf_IPPMessage::initWithDataRepresentation(const foundation::Data& data, foundation::Error* error) {
  return initWithDataRepresentation(data.data(), data.size(), error);
}

IPPMessagePtr com_qx_dmf_IPPMessage::initWithDataRepresentation(const std::uint8_t* bytes, std::size_t length,
                                                                foundation::Error* error) {
  return decodeAs<com_qx_dmf_IPPMessage>(
      com_qx_dmf_IPPUnarchiver::initWithBytesReader(com_qx_dmf_IPPBytesReader::readerWithData(bytes, length)), error);
}

IPPMessagePtr com_qx_dmf_IPPMessage::initWithFileHandle(const foundation::FileHandle* handle, foundation::Error* error) {
  return decodeAs<com_qx_dmf_IPPMessage>(com_qx_dmf_IPPUnarchiver::initForReadingWithFileHandle(handle), error);
}

// ---- writing

void com_qx_dmf_IPPMessage::encodeWithCoder(foundation::Coder& coder) const {
  if (coder.allowsKeyedCoding()) {
    encodeKeyed(coder);
    return;
  }
  ipp_encodeWith(coder, [&](com_qx_dmf_IPPArchiver& archiver) {
    archiver.appendByte(0x01);
    archiver.appendByte(0x01);
    archiver.appendInt16(static_cast<std::uint16_t>(tag_));
    archiver.appendInt32(static_cast<std::uint32_t>(requestId_));
    // Texts after an operation group go out in its charset, as a reader
    // reads them; a text the charset cannot express is written empty.
    for (auto& group : sortedGroupsForIPPCoding()) {
      group->writeTo(archiver);
      if (auto encoding = ipp_charsetAfterGroup(*group)) archiver.setNaturalLanguageEncoding(*encoding);
    }
    archiver.appendByte(0x03);
  });
}

bool com_qx_dmf_IPPMessage::appendDataRepresentation(foundation::Data& data, foundation::Error* error) const {
  std::size_t start = data.size();
  foundation::Data written;
  foundation::Data& target = start == 0 ? data : written;
  try {
    com_qx_dmf_IPPArchiver archiver(target);
    archiver.encodeRootObject(*this);
  } catch (const NamedException& e) {
    target.resize(0);
    foundation::setError(error, e.error());
    return false;
  }
  if (start != 0) data.insert(data.end(), written.begin(), written.end());
  return true;
}

std::optional<foundation::Data> com_qx_dmf_IPPMessage::dataRepresentation(foundation::Error* error) const {
  foundation::Data data;
  if (!appendDataRepresentation(data, error)) return std::nullopt;
  return data;
}

bool com_qx_dmf_IPPMessage::writeToFileHandle(foundation::FileHandle& handle, foundation::Error* error) const {
  auto data = dataRepresentation(error);
  return data && handle.writeData(*data, error);
}

bool com_qx_dmf_IPPMessage::writeToStream(foundation::OutputStream& stream, foundation::Error* error) const {
  auto data = dataRepresentation(error);
  if (!data) return false;
  ssize_t n = stream.write(data->data(), data->size());
  if (n == static_cast<ssize_t>(data->size())) return true;
  if (n < 0 && stream.streamError())
    foundation::setError(error, *stream.streamError());
  else
    foundation::setError(error, foundation::Error::posix(EIO));
  return false;
}

// ---- groups and queries

void com_qx_dmf_IPPMessage::addGroup(IPPAttributeGroupPtr group) {
  if (group) groups_.push_back(std::move(group));
}

IPPAttributePtr com_qx_dmf_IPPMessage::attributeForKey(std::string_view pattern) const {
  for (auto& g : groups())
    if (auto a = g->attributeForName(pattern)) return a;
  return nullptr;
}

IPPAttributeList com_qx_dmf_IPPMessage::attributesForKey(std::string_view pattern) const {
  IPPAttributeList out;
  for (auto& g : groups())
    for (auto& a : g->attributes())
      if (a->name() && foundation::likeMatches(*a->name(), pattern)) out.push_back(a);
  return out;
}

std::vector<IPPAttributeList> com_qx_dmf_IPPMessage::allAttributes() const {
  std::vector<IPPAttributeList> out;
  for (auto& g : groups()) out.push_back(g->attributes());
  return out;
}

com_qx_dmf_IPPObjectValue com_qx_dmf_IPPMessage::attributeValueForKey(std::string_view pattern) const {
  auto a = attributeForKey(pattern);
  if (!a || !a->value()) return {};
  return a->value()->objectValue();
}

com_qx_dmf_IPPObjectValue::Array com_qx_dmf_IPPMessage::attributeValuesForKey(std::string_view pattern) const {
  com_qx_dmf_IPPObjectValue::Array out;
  for (auto& a : attributesForKey(pattern)) {
    auto v = a->value() ? a->value()->objectValue() : com_qx_dmf_IPPObjectValue();
    out.push_back(v.isNil() ? com_qx_dmf_IPPObjectValue::null() : std::move(v));
  }
  return out;
}

com_qx_dmf_IPPObjectValue::Array com_qx_dmf_IPPMessage::allNamedValues() const {
  com_qx_dmf_IPPObjectValue::Array out;
  for (auto& g : groups()) {
    auto named = g->namedValues();
    out.push_back(named ? com_qx_dmf_IPPObjectValue(std::move(*named)) : com_qx_dmf_IPPObjectValue::null());
  }
  return out;
}

std::optional<com_qx_dmf_IPPObjectValue::Dictionary> com_qx_dmf_IPPMessage::namedValues() const {
  const auto& list = groups();
  if (list.empty()) return std::nullopt;
  return list.front()->namedValues();
}

IPPGroupList com_qx_dmf_IPPMessage::groupsWithName(std::string_view pattern) const {
  IPPGroupList out;
  for (auto& g : groups())
    if (foundation::likeMatches(g->groupClass().IPPCodeName(), pattern)) out.push_back(g);
  return out;
}

namespace {

IPPGroupList groupsOfClass(const IPPGroupList& groups, const char* codeName) {
  IPPGroupList out;
  for (auto& g : groups)
    if (std::string_view(g->groupClass().IPPCodeName()) == codeName) out.push_back(g);
  return out;
}

IPPAttributeGroupPtr firstOfClass(const IPPGroupList& groups, const char* codeName) {
  for (auto& g : groups)
    if (std::string_view(g->groupClass().IPPCodeName()) == codeName) return g;
  return nullptr;
}

}  // namespace

IPPAttributeGroupPtr com_qx_dmf_IPPMessage::operationGroup() const {
  return firstOfClass(groups(), "operation-attributes-tag");
}
IPPAttributeGroupPtr com_qx_dmf_IPPMessage::subscriptionGroup() const {
  return firstOfClass(groups(), "subscription-attributes-tag");
}
IPPGroupList com_qx_dmf_IPPMessage::printerGroups() const { return groupsOfClass(groups(), "printer-attributes-tag"); }
IPPGroupList com_qx_dmf_IPPMessage::jobGroups() const { return groupsOfClass(groups(), "job-attributes-tag"); }
IPPGroupList com_qx_dmf_IPPMessage::notificationEventsGroups() const {
  return groupsOfClass(groups(), "event-notification-attributes-tag");
}
IPPGroupList com_qx_dmf_IPPMessage::subscriptionGroups() const {
  return groupsOfClass(groups(), "subscription-attributes-tag");
}
IPPGroupList com_qx_dmf_IPPMessage::resourceGroups() const { return groupsOfClass(groups(), "ipp-get-resources"); }
IPPGroupList com_qx_dmf_IPPMessage::documentGroups() const { return groupsOfClass(groups(), "document-attributes-tag"); }

IPPAttributeList com_qx_dmf_IPPMessage::operationAttributes() const {
  auto g = operationGroup();
  return g ? g->attributes() : IPPAttributeList();
}
IPPAttributeList com_qx_dmf_IPPMessage::subscriptionAttributes() const {
  auto g = subscriptionGroup();
  return g ? g->attributes() : IPPAttributeList();
}

// ---- copying, equality, description

IPPMessagePtr com_qx_dmf_IPPMessage::copyWithZone() const {
  return std::make_shared<com_qx_dmf_IPPMessage>(tag_, requestId_, groups());
}

bool com_qx_dmf_IPPMessage::isEqual(const com_qx_dmf_IPPMessage& other) const {
  return typeid(*this) == typeid(other) && isEqualToMessage(other);
}

bool com_qx_dmf_IPPMessage::isEqualToMessage(const com_qx_dmf_IPPMessage& other) const {
  if (tag_ != other.tag_ || requestId_ != other.requestId_) return false;
  const auto& mine = groups();
  const auto& theirs = other.groups();
  if (mine.size() != theirs.size()) return false;
  for (std::size_t i = 0; i < mine.size(); ++i)
    if (mine[i] != theirs[i] && !mine[i]->isEqual(*theirs[i])) return false;
  return true;
}

std::size_t com_qx_dmf_IPPMessage::hash() const {
  std::size_t h = groups().size();
  for (auto& g : groups()) h = h * 31 + g->hash();
  return h;
}

std::string com_qx_dmf_IPPMessage::description() const {
  std::string out = "(\n";
  const auto& list = groups();
  for (std::size_t i = 0; i < list.size(); ++i)
    out += "    " + list[i]->description() + (i + 1 < list.size() ? ",\n" : "\n");
  return out + ")";
}

// ---- key-value access

const foundation::KeyValueClass& com_qx_dmf_IPPMessage::keyValueClass() const {
  using M = com_qx_dmf_IPPMessage;
  static const auto cls = foundation::KeyValueClass::describe<M>(Object::keyValueClass(), [](auto& c) {
    c.property("tag", &M::tag);
    c.property("requestId", &M::requestId);
    c.property("groups", std::function<foundation::PropertyValue(const M&)>(
                             [](const M& m) { return foundation::PropertyValue(m.groups()); }));
    c.property("operationGroup", &M::operationGroup);
    c.property("subscriptionGroup", &M::subscriptionGroup);
    c.property("printerGroups", &M::printerGroups);
    c.property("jobGroups", &M::jobGroups);
    c.property("operationAttributes", &M::operationAttributes);
    c.property("subscriptionAttributes", &M::subscriptionAttributes);
  });
  return cls;
}

foundation::PropertyValue com_qx_dmf_IPPMessage::valueForUndefinedKey(std::string_view key) const {
  auto self = std::static_pointer_cast<const com_qx_dmf_IPPMessage>(weak_from_this().lock());
  if (key == "@all") return std::make_shared<com_qx_dmf_IPPMessageKVCOperatorAllForwarder>(self);
  if (key == "@default") return std::make_shared<com_qx_dmf_IPPMessageKVCOperatorDefaultForwarder>(self);
  if (key == "@supported") return std::make_shared<com_qx_dmf_IPPMessageKVCOperatorSupportedForwarder>(self);
  return foundation::PropertyValue(attributeForKey(key));
}

foundation::PropertyValue com_qx_dmf_IPPMessage::valueForKeyPath(std::string_view keyPath,
                                                                  foundation::Error* error) const {
  auto dot = keyPath.find('.');
  std::string_view first = keyPath.substr(0, dot);
  foundation::PropertyValue v = valueForKey(first);
  if (v.isNil()) {
    foundation::setError(error, NamedException(foundation::kUndefinedKeyException,
                                               foundation::format("This message has no value for the key %@",
                                                                  std::string(first)))
                                    .error());
    return {};
  }
  if (dot == std::string_view::npos) return v;
  return foundation::valueForKeyPath(v, keyPath.substr(dot + 1));
}

std::string com_qx_dmf_IPPMessageKVCForwarder::description() const {
  return object_ ? object_->description() : std::string("(null)");
}

foundation::PropertyValue com_qx_dmf_IPPMessageKVCForwarder::valueForUndefinedKey(std::string_view key) const {
  if (!object_) return {};
  return foundation::PropertyValue(object_->attributesForKey(attributeNameForKey(key)));
}

namespace {

std::string describeAttributesContaining(const com_qx_dmf_IPPMessage* message, std::string_view part) {
  std::string out = "(\n";
  if (message) {
    IPPAttributeList found;
    for (auto& g : message->groups())
      for (auto& a : g->attributes())
        if (a->name() && foundation::containsMatches(*a->name(), part)) found.push_back(a);
    for (std::size_t i = 0; i < found.size(); ++i)
      out += "    " + found[i]->description() + (i + 1 < found.size() ? ",\n" : "\n");
  }
  return out + ")";
}

}  // namespace

std::string com_qx_dmf_IPPMessageKVCOperatorDefaultForwarder::description() const {
  return describeAttributesContaining(object().get(), "-default");
}

std::string com_qx_dmf_IPPMessageKVCOperatorSupportedForwarder::description() const {
  return describeAttributesContaining(object().get(), "-supported");
}
