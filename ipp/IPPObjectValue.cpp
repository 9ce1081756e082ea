// Plain values: typed access, text forms, hashing and equality.
#include "ipp/IPPObjectValue.h"

#include <cctype>
#include <functional>

#include "foundation/strings.h"
#include "foundation/value.h"
#include "ipp/IPPValue.h"

using Plain = com_qx_dmf_IPPObjectValue;

com_qx_dmf_IPPObjectValue::com_qx_dmf_IPPObjectValue(IPPValuePtr v) {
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

std::string quotedIfNeeded(const std::string& s) {
  bool plain = !s.empty();
  for (unsigned char c : s)
    if (!(std::isalnum(c) || c == '_' || c == '.' || c == '$' || c == '/' || c == ':')) plain = false;
  if (plain) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + "\"";
}

void describe(const Plain& v, int indent, bool top, std::string& out) {
  std::string pad(static_cast<std::size_t>(indent) * 4, ' ');
  std::string inner(static_cast<std::size_t>(indent + 1) * 4, ' ');
  switch (v.kind()) {
    case Plain::Kind::Nil: out += "(null)"; break;
    case Plain::Kind::Null: out += "<null>"; break;
    case Plain::Kind::String: out += top ? *v.string() : quotedIfNeeded(*v.string()); break;
    case Plain::Kind::Url: out += v.url()->absoluteString(); break;
    case Plain::Kind::Number: out += std::to_string(*v.number()); break;
    case Plain::Kind::Range: out += foundation::stringFromRange(*v.range()); break;
    case Plain::Kind::Size: out += foundation::toString(*v.size()); break;
    case Plain::Kind::Date: out += v.date()->description(); break;
    case Plain::Kind::Value: out += (*v.ippValue())->description(); break;
    case Plain::Kind::Array: {
      const auto& a = *v.array();
      out += "(\n";
      for (std::size_t i = 0; i < a.size(); ++i) {
        out += inner;
        describe(a[i], indent + 1, false, out);
        out += i + 1 < a.size() ? ",\n" : "\n";
      }
      out += pad + ")";
      break;
    }
    case Plain::Kind::Dictionary: {
      out += "{\n";
      for (const auto& [k, val] : *v.dictionary()) {
        out += inner + quotedIfNeeded(k) + " = ";
        describe(val, indent + 1, false, out);
        out += ";\n";
      }
      out += pad + "}";
      break;
    }
  }
}

void hashCombine(std::size_t& seed, std::size_t h) { seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2); }

}  // namespace

std::string Plain::description() const {
  std::string out;
  describe(*this, 0, true, out);
  return out;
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
      return a == b || a->isEqual(*b);
    }
    case Kind::Dictionary:
      return dictionary()->equals(*other.dictionary(), [](const Plain& a, const Plain& b) { return a == b; });
    default: return v_ == other.v_;
  }
}
