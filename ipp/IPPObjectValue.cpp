// Plain values: typed access, text forms, hashing and equality.
#include "ipp/IPPObjectValue.h"

#include <functional>

#include "foundation/strings.h"
#include "foundation/value.h"
#include "ipp/IPPValue.h"

using Plain = com_qx_dmf_IPPObjectValue;

// Reads, prints, hashes and compares a variant that holds one plain value. The switches depend on
// kind() being the variant's index, so the enum and the list of alternatives must keep the same
// order; a matching case is also what makes dereferencing an accessor's result valid. Text for
// strings, numbers, dates and containers is made by converting to a property-list value, and that
// conversion calls back into description() for the remaining kinds.
com_qx_dmf_IPPObjectValue::com_qx_dmf_IPPObjectValue(IPPValuePtr v) {
  // A null pointer leaves the variant at nil, so description() and hash() can dereference the
  // pointer of a Value kind built here.
  if (v) v_ = std::move(v);
}

std::optional<std::int64_t> Plain::number() const {
  if (auto* n = std::get_if<std::int64_t>(&v_)) return *n;
  return std::nullopt;
}
std::optional<foundation::Range> Plain::range() const {
  if (auto* r = std::get_if<foundation::Range>(&v_)) return *r;
  return std::nullopt;
}
std::optional<foundation::Size> Plain::size() const {
  if (auto* s = std::get_if<foundation::Size>(&v_)) return *s;
  return std::nullopt;
}
std::optional<foundation::Date> Plain::date() const {
  if (auto* d = std::get_if<foundation::Date>(&v_)) return *d;
  return std::nullopt;
}

namespace {

// The plain value as a property-list value, for its description: the kinds a
// property list lacks become their own text forms.
foundation::Value asPropertyList(const Plain& v) {
  switch (v.kind()) {
    case Plain::Kind::Nil:
    case Plain::Kind::Null: return foundation::Value();
    case Plain::Kind::String: return foundation::Value(*v.string());
    case Plain::Kind::Number: return foundation::Value(static_cast<long long>(*v.number()));
    case Plain::Kind::Date: return foundation::Value(*v.date());
    case Plain::Kind::Array: {
      foundation::Array out;
      // A nil item would otherwise convert to the same empty value as a null one.
      for (auto& item : *v.array()) out.push_back(item.isNil() ? foundation::Value("(null)") : asPropertyList(item));
      return foundation::Value(std::move(out));
    }
    case Plain::Kind::Dictionary: {
      foundation::Dictionary out;
      for (const auto& [k, item] : *v.dictionary()) out.set(k, asPropertyList(item));
      return foundation::Value(std::move(out));
    }
    // Url, Range, Size and Value land here; description() has its own case for each, so the two
    // functions don't recurse endlessly.
    default: return foundation::Value(v.description());
  }
}

// The shifts make the order of the parts count.
void hashCombine(std::size_t& seed, std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

}  // namespace

std::string Plain::description() const {
  switch (kind()) {
    case Kind::Nil: return "(null)";
    case Kind::Null: return "<null>";
    case Kind::Url: return url()->absoluteString();
    case Kind::Range: return foundation::stringFromRange(*range());
    case Kind::Size: return foundation::toString(*size());
    case Kind::Value: return (*ippValue())->description();
    default: return asPropertyList(*this).description();
  }
}

std::size_t Plain::hash() const {
  switch (kind()) {
    case Kind::Nil: return 0;
    case Kind::Null: return 0x6e756c6c;
    case Kind::String: return std::hash<std::string>()(*string());
    case Kind::Url: return std::hash<std::string>()(url()->absoluteString());
    case Kind::Number: return std::hash<std::int64_t>()(*number());
    case Kind::Range: {
      std::size_t h = std::hash<std::uint64_t>()(range()->location);
      hashCombine(h, std::hash<std::uint64_t>()(range()->length));
      return h;
    }
    case Kind::Size: {
      std::size_t h = std::hash<double>()(size()->width);
      hashCombine(h, std::hash<double>()(size()->height));
      return h;
    }
    case Kind::Date: return std::hash<double>()(date()->timeIntervalSinceReferenceDate());
    case Kind::Value: return (*ippValue())->hash();
    case Kind::Array: return array()->size();  // cheap, and equal lists agree
    // Equality ignores the order of entries, so the hash may not depend on it; two entries give
    // 62.
    case Kind::Dictionary: return dictionary()->size() * 31;
  }
  return 0;
}

bool Plain::operator==(const Plain& other) const {
  if (kind() != other.kind()) return false;
  switch (kind()) {
    case Kind::Value: {
      auto& a = *ippValue();
      auto& b = *other.ippValue();
      // The same object needs no deep comparison.
      return a == b || a->isEqual(*b);
    }
    case Kind::Dictionary:
      return dictionary()->equals(*other.dictionary(), [](const Plain& a, const Plain& b) { return a == b; });
    // Arrays come back to this operator for each item.
    default: return v_ == other.v_;
  }
}
