// Attributes: equality, description, the attribute layout on the wire and
// the operation group's attribute order.
#include "ipp/IPPAttribute.h"

#include <limits>

#include "foundation/exception.h"
#include "foundation/strings.h"
#include "foundation/text_encoding.h"
#include "ipp/IPPCoding.h"

std::string com_qx_dmf_IPPAttribute::description() const {
  return name().value_or("(null)") + " = " + (value_ ? value_->description() : std::string("(null)"));
}

std::size_t com_qx_dmf_IPPAttribute::hash() const {
  return (value_ ? value_->hash() : 0) ^ std::hash<std::string>()(name().value_or(""));
}

bool com_qx_dmf_IPPAttribute::_isEqualToAttribute(const com_qx_dmf_IPPAttribute& other) const {
  if (name() != other.name()) return false;
  if (!value_ || !other.value_) return value_ == other.value_;
  return value_ == other.value_ || value_->isEqual(*other.value_);
}

void com_qx_dmf_IPPAttribute::encodeWithCoder(foundation::Coder& coder) const {
  if (coder.allowsKeyedCoding()) {
    encodeKeyed(coder);
    return;
  }
  ipp_encodeWith(coder, [&](com_qx_dmf_IPPArchiver& a) { writeTo(a); });
}

void com_qx_dmf_IPPAttribute::writeTo(com_qx_dmf_IPPArchiver& a) const {
  // Name-length 0 would make the attribute a further value of the attribute
  // written before it, so a nameless attribute is not written at all.
  // A name read as ASCII needs no check again.
  if (!name() || name()->empty() || (!name_.isKnownASCII() && !ipp_isASCII(*name())))
    throw foundation::NamedException(
        foundation::kInvalidArchiveOperationException,
        name() ? foundation::format("Attribute name \"%@\" is empty or not ASCII", *name())
              : std::string("Attribute without a name cannot be written"));
  if (!value_)
    throw foundation::NamedException(foundation::kInvalidArchiveOperationException,
                                     foundation::format("Attribute \"%@\" has no value", *name()));
  const std::string& text = *name();
  com_qx_dmf_IPPArchiver::checkRunLength(text.size());
  // The value-tag comes from the value once it is written.
  const std::size_t at = a.position();
  std::uint8_t* p = a.room(3 + text.size());
  com_qx_dmf_IPPArchiver::put16(p + 1, static_cast<std::uint16_t>(text.size()));
  com_qx_dmf_IPPArchiver::copy(p + 3, text.data(), text.size());
  a.setByteAt(at, value_->writeValueField(a));
}

const std::map<std::string, std::int64_t, std::less<>>& com_qx_dmf_IPPAttribute::attributeOrderToNameSpec() {
  static const std::map<std::string, std::int64_t, std::less<>> spec = {
      {"attributes-charset", 0}, {"attributes-natural-language", 1}, {"printer-uri", 2},
      {"job-uri", 3},            {"requesting-user-name", 4},
  };
  return spec;
}

std::optional<std::int64_t> com_qx_dmf_IPPAttribute::_attributeOrderFromCodename(std::string_view name) {
  auto& spec = attributeOrderToNameSpec();
  auto it = spec.find(name);
  if (it == spec.end()) return std::nullopt;
  return it->second;
}

std::int64_t com_qx_dmf_IPPAttribute::_attributeOrder() const {
  // The names of the table, compared directly: sorting asks for every
  // attribute's rank several times.
  if (name()) {
    const std::string& n = *name();
    switch (n.size()) {
      case 18: if (n == "attributes-charset") return 0; break;
      case 27: if (n == "attributes-natural-language") return 1; break;
      case 11: if (n == "printer-uri") return 2; break;
      case 7: if (n == "job-uri") return 3; break;
      case 20: if (n == "requesting-user-name") return 4; break;
      default: break;
    }
  }
  return std::numeric_limits<std::int64_t>::max();
}
