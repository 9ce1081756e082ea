// IPP messages: a tag (operation-id or status-code), a request-id and an
// ordered list of attribute groups, with their framing on the wire, lookups
// of attributes by name pattern, data, stream and file input and output, and
// key-value access with the "@all", "@default" and "@supported" operators.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/error.h"
#include "foundation/key_value.h"
#include "foundation/stream.h"
#include "ipp/IPPAttributeGroup.h"
#include "ipp/IPPCoding.h"

// User-info key of a decoding failure: the offset, from the message's first
// byte, of the field being read when the bytes were refused (the tag byte
// of the attribute or member, or where it was expected).
inline constexpr const char* kIPPErrorOffset = "IPPErrorOffset";

class com_qx_dmf_IPPMessage;
using IPPMessagePtr = std::shared_ptr<com_qx_dmf_IPPMessage>;
using IPPGroupList = std::vector<IPPAttributeGroupPtr>;

// Contract.
// - Decoding reads version 1.1 to 127.127 (major * 256 + minor above 0x0100,
//   both bytes below 0x80), then the tag, the request-id and the groups up
//   to the end-of-attributes tag, and nothing after it. Bytes that are no
//   message give no message and, when asked for, an error of
//   kExceptionErrorDomain naming the exception and reason (or, for a refused
//   version, the reason alone) and the offset (kIPPErrorOffset): decoding
//   never throws, never crashes and never hands out part of a message.
// - Writing gives version 1.1, the tag, the request-id, each group of
//   sortedGroupsForIPPCoding() and the end tag. A message that cannot be
//   written correctly (an attribute without an ASCII name, a string longer
//   than 32767 bytes, a 1setOf without members, a range or number beyond 32
//   bits) writes nothing and answers why.
// - Every reader of the groups goes through groups(), which a request uses
//   to add its default attributes on the first read.
// - A message is used by one thread at a time.
class com_qx_dmf_IPPMessage : public foundation::Object, public foundation::Coding {
 public:
  com_qx_dmf_IPPMessage(std::int32_t tag, std::int32_t requestId, IPPGroupList groups)
      : tag_(tag), requestId_(requestId), groups_(std::move(groups)) {}
  com_qx_dmf_IPPMessage() : com_qx_dmf_IPPMessage(0, 0, {}) {}
  static IPPMessagePtr initWithTag(std::int32_t tag, std::int32_t requestId, IPPGroupList groups) {
    return std::make_shared<com_qx_dmf_IPPMessage>(tag, requestId, std::move(groups));
  }

  // ---- decoding into a new message
  // An opened input stream; what follows the message stays in the stream.
  static IPPMessagePtr initWithStream(std::shared_ptr<foundation::InputStream> stream, foundation::Error* error = nullptr);
  static IPPMessagePtr initWithDataRepresentation(const foundation::Data& data, foundation::Error* error = nullptr);
  static IPPMessagePtr initWithDataRepresentation(const std::uint8_t* bytes, std::size_t length,
                                                  foundation::Error* error = nullptr);
  // The caller keeps the handle open while the message is read.
  static IPPMessagePtr initWithFileHandle(const foundation::FileHandle* handle, foundation::Error* error = nullptr);

  // ---- writing
  std::optional<foundation::Data> dataRepresentation(foundation::Error* error = nullptr) const;
  // Appends the message to data; false (and data unchanged) when it cannot be written.
  bool appendDataRepresentation(foundation::Data& data, foundation::Error* error = nullptr) const;
  // True only when every byte was written.
  bool writeToFileHandle(foundation::FileHandle& handle, foundation::Error* error = nullptr) const;
  // One write of the whole message; true only when the stream took every byte.
  bool writeToStream(foundation::OutputStream& stream, foundation::Error* error = nullptr) const;
  // The message layout through an IPP coder (throws what the attributes
  // throw); a keyed coder gets the keys "tag", "request-id" and "groups".
  void encodeWithCoder(foundation::Coder& coder) const override;
  // From a keyed archive (KeyedUnarchiver with keyedArchiveClassNames()).
  bool initWithCoder(foundation::Coder& coder) override;
  // The classes a keyed archive of messages may hold.
  static const std::vector<std::string>& keyedArchiveClassNames();

  // ---- fields
  std::int32_t tag() const { return tag_; }
  void setTag(std::int32_t tag) { tag_ = tag; }
  std::int32_t requestId() const { return requestId_; }
  void setRequestId(std::int32_t requestId) { requestId_ = requestId; }

  // ---- groups
  virtual const IPPGroupList& groups() const { return groups_; }
  IPPGroupList& mutableGroups() { return groups_; }
  // Appends; a missing group is ignored.
  void addGroup(IPPAttributeGroupPtr group);
  // The groups in the order to write: the stored order here.
  virtual IPPGroupList sortedGroupsForIPPCoding() const { return groups(); }

  // ---- queries by name pattern (like, case and diacritics ignored)
  IPPAttributePtr attributeForKey(std::string_view pattern) const;
  IPPAttributeList attributesForKey(std::string_view pattern) const;
  std::vector<IPPAttributeList> allAttributes() const;
  com_qx_dmf_IPPObjectValue attributeValueForKey(std::string_view pattern) const;
  com_qx_dmf_IPPObjectValue::Array attributeValuesForKey(std::string_view pattern) const;
  // One entry per group: its named values, or the null object for a group
  // without attributes.
  com_qx_dmf_IPPObjectValue::Array allNamedValues() const;
  // The first group's named values; nothing without groups.
  std::optional<com_qx_dmf_IPPObjectValue::Dictionary> namedValues() const;
  // Groups whose code name matches the pattern.
  IPPGroupList groupsWithName(std::string_view pattern) const;
  IPPAttributeGroupPtr operationGroup() const;
  IPPAttributeGroupPtr subscriptionGroup() const;
  IPPGroupList printerGroups() const;
  IPPGroupList jobGroups() const;
  IPPGroupList notificationEventsGroups() const;
  IPPGroupList subscriptionGroups() const;
  IPPGroupList resourceGroups() const;
  IPPGroupList documentGroups() const;
  IPPAttributeList operationAttributes() const;
  IPPAttributeList subscriptionAttributes() const;

  // ---- copying, equality, description
  // A new message of the same class with the same tag, request-id and group objects.
  virtual IPPMessagePtr copyWithZone() const;
  IPPMessagePtr copy() const { return copyWithZone(); }
  // Of exactly the same class, and isEqualToMessage.
  bool isEqual(const com_qx_dmf_IPPMessage& other) const;
  // Same tag, request-id and element by element equal groups.
  bool isEqualToMessage(const com_qx_dmf_IPPMessage& other) const;
  std::size_t hash() const;
  std::string description() const override;

  // ---- key-value access (KVCExtensions)
  const foundation::KeyValueClass& keyValueClass() const override;
  // "@all", "@default" and "@supported" answer a forwarder, any other key the
  // first attribute of that name; nil when none matches.
  foundation::PropertyValue valueForUndefinedKey(std::string_view key) const override;
  using foundation::Object::valueForKeyPath;
  // The same, and an error naming kUndefinedKeyException when the first key
  // answers nothing.
  foundation::PropertyValue valueForKeyPath(std::string_view keyPath, foundation::Error* error) const;

 protected:
  // Reads the message layout from an unarchiver into this message.
  // Throws foundation::NamedException; false for a refused version.
  virtual bool decode(com_qx_dmf_IPPUnarchiver& coder);
  // Decodes a new message of class M, catching every failure; consumed,
  // when given, learns how many bytes the message took.
  template <class M>
  static std::shared_ptr<M> decodeAs(std::unique_ptr<com_qx_dmf_IPPUnarchiver> coder, foundation::Error* error,
                                     std::size_t* consumed = nullptr);
  IPPGroupList& storedGroups() const { return const_cast<com_qx_dmf_IPPMessage*>(this)->groups_; }

 private:
  static bool decodeInto(com_qx_dmf_IPPMessage& message, std::unique_ptr<com_qx_dmf_IPPUnarchiver> coder,
                         foundation::Error* error, std::size_t* consumed = nullptr);
  void encodeKeyed(foundation::Coder& coder) const;
  std::int32_t tag_;
  std::int32_t requestId_;
  IPPGroupList groups_;
};

template <class M>
std::shared_ptr<M> com_qx_dmf_IPPMessage::decodeAs(std::unique_ptr<com_qx_dmf_IPPUnarchiver> coder,
                                                   foundation::Error* error, std::size_t* consumed) {
  auto message = std::make_shared<M>();
  if (!decodeInto(*message, std::move(coder), error, consumed)) return nullptr;
  return message;
}

// The objects that the "@all", "@default" and "@supported" keys answer: a
// further key gives the message's attributes of that name, of that name
// followed by "-default", or followed by "-supported".
class com_qx_dmf_IPPMessageKVCForwarder : public foundation::Object {
 public:
  explicit com_qx_dmf_IPPMessageKVCForwarder(std::shared_ptr<const com_qx_dmf_IPPMessage> object)
      : object_(std::move(object)) {}
  const std::shared_ptr<const com_qx_dmf_IPPMessage>& object() const { return object_; }
  // The message's description.
  std::string description() const override;
  foundation::PropertyValue valueForUndefinedKey(std::string_view key) const override;

 protected:
  virtual std::string attributeNameForKey(std::string_view key) const { return std::string(key); }

 private:
  std::shared_ptr<const com_qx_dmf_IPPMessage> object_;
};

class com_qx_dmf_IPPMessageKVCOperatorAllForwarder final : public com_qx_dmf_IPPMessageKVCForwarder {
 public:
  using com_qx_dmf_IPPMessageKVCForwarder::com_qx_dmf_IPPMessageKVCForwarder;
};

class com_qx_dmf_IPPMessageKVCOperatorDefaultForwarder final : public com_qx_dmf_IPPMessageKVCForwarder {
 public:
  using com_qx_dmf_IPPMessageKVCForwarder::com_qx_dmf_IPPMessageKVCForwarder;
  // The list of the message's attributes whose names contain "-default".
  std::string description() const override;

 protected:
  std::string attributeNameForKey(std::string_view key) const override { return std::string(key) + "-default"; }
};

class com_qx_dmf_IPPMessageKVCOperatorSupportedForwarder final : public com_qx_dmf_IPPMessageKVCForwarder {
 public:
  using com_qx_dmf_IPPMessageKVCForwarder::com_qx_dmf_IPPMessageKVCForwarder;
  // The list of the message's attributes whose names contain "-supported".
  std::string description() const override;

 protected:
  std::string attributeNameForKey(std::string_view key) const override { return std::string(key) + "-supported"; }
};
