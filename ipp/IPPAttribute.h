// IPP attributes: a name with one value (a 1setOf counts as one value), and
// the fixed order in which the operation group lists its attributes.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/coder.h"
#include "foundation/key_value.h"
#include "ipp/IPPValue.h"
#include "ipp/detail/IPPPool.h"

class com_qx_dmf_IPPArchiver;
class com_qx_dmf_IPPAttribute;
using IPPAttributePtr = std::shared_ptr<com_qx_dmf_IPPAttribute>;

// Contract.
// - The name may be missing: the decoder makes nameless attributes for the
//   additional values of a 1setOf before folding them into the attribute
//   before them. The name never changes; the value may be replaced.
// - An attribute is a key-value object so that key paths over messages and
//   groups (valueForKeyPath) can answer attributes.
class com_qx_dmf_IPPAttribute : public foundation::Object, public foundation::Coding {
 public:
  com_qx_dmf_IPPAttribute() = default;  // for keyed archives
  com_qx_dmf_IPPAttribute(IPPValuePtr value, std::optional<std::string> name)
      : name_(std::move(name)), value_(std::move(value)) {}
  com_qx_dmf_IPPAttribute(IPPValuePtr&& value, ipp_detail::SharedText&& name)
      : name_(std::move(name)), value_(std::move(value)) {}
  com_qx_dmf_IPPAttribute(const IPPValuePtr& value, const ipp_detail::SharedText& name) : name_(name), value_(value) {}
  static IPPAttributePtr attributeWithValue(IPPValuePtr value, std::optional<std::string> name) {
    return ipp_detail::makeShared<com_qx_dmf_IPPAttribute>(std::move(value), std::move(name));
  }

  const std::optional<std::string>& name() const { return name_.get(); }
  const ipp_detail::SharedText& sharedName() const { return name_; }
  const IPPValuePtr& value() const { return value_; }
  void setValue(IPPValuePtr value) { value_ = std::move(value); }

  // A new attribute with the same name and value.
  IPPAttributePtr copy() const { return ipp_detail::makeShared<com_qx_dmf_IPPAttribute>(value_, name_); }

  // "%@ = %@" with the name and the value's description.
  std::string description() const override;
  std::size_t hash() const;
  // The other is an attribute with an equal name (exact) and an equal value.
  bool isEqual(const com_qx_dmf_IPPAttribute& other) const { return _isEqualToAttribute(other); }
  bool _isEqualToAttribute(const com_qx_dmf_IPPAttribute& other) const;

  // The attribute layout on the wire: value-tag, name-length, name, value
  // field; a 1setOf continues with its additional values. Throws
  // foundation::NamedException for an attribute that cannot be written
  // correctly (no name, a name that is not ASCII, or a value that cannot be
  // written).
  // A keyed coder gets the keys "name" and "value" instead.
  void encodeWithCoder(foundation::Coder& coder) const override;
  void writeTo(com_qx_dmf_IPPArchiver& archiver) const;
  // From a keyed archive only.
  bool initWithCoder(foundation::Coder& coder) override;

  // ---- Attributes_Order
  // Name to rank in the operation group: charset 0, language 1, printer-uri 2,
  // job-uri 3, requesting-user-name 4.
  static const std::map<std::string, std::int64_t, std::less<>>& attributeOrderToNameSpec();
  static std::optional<std::int64_t> _attributeOrderFromCodename(std::string_view name);
  // The rank, or the largest 64-bit integer for every other (or no) name.
  std::int64_t _attributeOrder() const;

 private:
  void encodeKeyed(foundation::Coder& coder) const;
  ipp_detail::SharedText name_;
  IPPValuePtr value_;
};
