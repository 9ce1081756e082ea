// IPP attribute groups: an ordered list of attributes under a delimiter tag.
// One class per group kind (operation, job, printer, subscription, event
// notification, resources, document, and the base class for unsupported
// attributes and unknown delimiters), the catalog by which the decoder picks
// the class of a delimiter tag, and the lookups by attribute name.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/coder.h"
#include "foundation/key_value.h"
#include "ipp/IPPAttribute.h"

class com_qx_dmf_IPPArchiver;
class com_qx_dmf_IPPAttributeGroup;
using IPPAttributeGroupPtr = std::shared_ptr<com_qx_dmf_IPPAttributeGroup>;
using IPPAttributeList = std::vector<IPPAttributePtr>;

// The class of a group: its delimiter tag, its code name and a factory.
class com_qx_dmf_IPPGroupClass {
 public:
  using Make = IPPAttributeGroupPtr (*)();
  constexpr com_qx_dmf_IPPGroupClass(std::int32_t tag, const char* codeName, Make make)
      : tag_(tag), codeName_(codeName), make_(make) {}
  com_qx_dmf_IPPGroupClass(const com_qx_dmf_IPPGroupClass&) = delete;

  std::int32_t IPPTag() const { return tag_; }
  const char* IPPCodeName() const { return codeName_; }
  IPPAttributeGroupPtr make() const { return make_(); }
  // Every group class derives from the base class.
  bool isSubclassOf(const com_qx_dmf_IPPGroupClass& other) const;

 private:
  std::int32_t tag_;
  const char* codeName_;
  Make make_;
};

// Contract.
// - Lookups by name take a pattern matched as "like" with case and
//   diacritical marks ignored: the whole name, "*" any run of characters,
//   "?" one character. A missing name matches nothing.
// - attributes() is the list as users see it: the operation group sorts it
//   (stably, by the attribute order); the stored list is never reordered.
//   The reference stays valid until the group is changed.
// - Where two attributes share a name, namedValues and namedIPPValues keep
//   the first, as attributeForName finds it.
// - Groups are not locked: one thread builds or reads a message at a time.
class com_qx_dmf_IPPAttributeGroup : public foundation::Object, public foundation::Coding {
 public:
  com_qx_dmf_IPPAttributeGroup() = default;
  ~com_qx_dmf_IPPAttributeGroup() override;

  static const com_qx_dmf_IPPGroupClass& IPPClass();
  virtual const com_qx_dmf_IPPGroupClass& groupClass() const { return IPPClass(); }

  // ---- class factories and catalog
  static IPPAttributeGroupPtr operationGroup();
  static IPPAttributeGroupPtr printerGroup();
  static IPPAttributeGroupPtr jobGroup();
  static IPPAttributeGroupPtr subscriptionGroup();
  static IPPAttributeGroupPtr notificationEventGroup();
  static IPPAttributeGroupPtr resourceGroup();
  static IPPAttributeGroupPtr documentGroup();
  // Code name to class, eight entries.
  static const std::map<std::string, const com_qx_dmf_IPPGroupClass*>& IPPGroupsCatalog();
  // The catalog class of a delimiter tag; the base class for every other tag.
  static const com_qx_dmf_IPPGroupClass& classForIPPTag(std::int32_t tag);

  std::int32_t tag() const { return groupClass().IPPTag(); }
  std::string name() const { return groupClass().IPPCodeName(); }

  // ---- attributes
  virtual const IPPAttributeList& attributes() const { return attributes_; }
  IPPAttributeList& mutableAttributes() { return attributes_; }
  IPPAttributeList attributesForName(std::string_view pattern) const;
  IPPAttributePtr attributeForName(std::string_view pattern) const;
  IPPAttributePtr attributeWithName(std::string_view pattern) const { return attributeForName(pattern); }
  // The plain value of the first match, nil when none.
  com_qx_dmf_IPPObjectValue attributeValueForKey(std::string_view pattern) const;
  // That plain value as a list (a one-element list for a single value);
  // nothing when there is no match or no plain value.
  std::optional<com_qx_dmf_IPPObjectValue::Array> attributeValuesArrayForKey(std::string_view pattern) const;
  // Name to plain value (the null object for a value without one); nothing
  // for a group without attributes.
  std::optional<com_qx_dmf_IPPObjectValue::Dictionary> namedValues() const;
  // Name to value; nothing for a group without attributes.
  std::optional<IPPValueDictionary> namedIPPValues() const;

  void addAttribute(IPPAttributePtr attribute);
  // At an index up to the count (the count appends); a larger index or no
  // attribute is ignored.
  void insertAttribute(IPPAttributePtr attribute, std::size_t index);
  void addAttributesFromArray(const IPPAttributeList& attributes);
  // One new attribute per entry, in the dictionary's order.
  void addNamedValues(const IPPValueDictionary& namedValues);

  // A key the group's class does not describe names an attribute: the first
  // attribute of that name (nil when none).
  foundation::PropertyValue valueForUndefinedKey(std::string_view key) const override;

  // A new group of the same class holding the same attribute objects, in the
  // order of attributes().
  IPPAttributeGroupPtr copy() const;
  // The other is a group of this group's class or a subclass of it with
  // element by element equal attributes().
  bool isEqual(const com_qx_dmf_IPPAttributeGroup& other) const { return _isEqualToAttributeGroup(other); }
  bool _isEqualToAttributeGroup(const com_qx_dmf_IPPAttributeGroup& other) const;
  std::size_t hash() const;
  // "%@ = %@" with the code name and the attribute list.
  std::string description() const override;

  // The delimiter tag, then each attribute of attributes(); a keyed coder
  // gets the key "attributes" instead.
  void encodeWithCoder(foundation::Coder& coder) const override;
  void writeTo(com_qx_dmf_IPPArchiver& archiver) const;
  // From a keyed archive only.
  bool initWithCoder(foundation::Coder& coder) override;

 private:
  void encodeKeyed(foundation::Coder& coder) const;
  IPPAttributeList attributes_;
};

#define QX_IPP_GROUP_CLASS(Name)                                                       \
  class Name : public com_qx_dmf_IPPAttributeGroup {                                    \
   public:                                                                              \
    static const com_qx_dmf_IPPGroupClass& IPPClass();                                  \
    const com_qx_dmf_IPPGroupClass& groupClass() const override { return IPPClass(); }   \
  }

QX_IPP_GROUP_CLASS(com_qx_dmf_IPPJobGroup);
QX_IPP_GROUP_CLASS(com_qx_dmf_IPPPrinterGroup);
QX_IPP_GROUP_CLASS(com_qx_dmf_IPPSubscriptionGroup);
QX_IPP_GROUP_CLASS(com_qx_dmf_IPPNotificationEventGroup);
QX_IPP_GROUP_CLASS(com_qx_dmf_IPPResourceGroup);
QX_IPP_GROUP_CLASS(com_qx_dmf_IPPDocumentGroup);

#undef QX_IPP_GROUP_CLASS

// The operation group lists its attributes in the attribute order.
class com_qx_dmf_IPPOperationGroup : public com_qx_dmf_IPPAttributeGroup {
 public:
  static const com_qx_dmf_IPPGroupClass& IPPClass();
  const com_qx_dmf_IPPGroupClass& groupClass() const override { return IPPClass(); }
  const IPPAttributeList& attributes() const override;

 private:
  IPPAttributeList _sortedForRequestAttributes() const;
  mutable IPPAttributeList sorted_;
  mutable std::vector<const com_qx_dmf_IPPAttribute*> source_;  // the stored list sorted_ was made from
};
