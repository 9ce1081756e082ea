// The property-list value and its ordered dictionary.
#include "foundation/value.h"

#include <sys/mman.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>

#include "foundation/strings.h"

namespace foundation {

// --- Dictionary -------------------------------------------------------------

namespace {
constexpr std::size_t kHugePage = 2u << 20;
}

void* detail::allocateMapBlock(std::size_t bytes) {
  if (bytes < kHugePage) return ::operator new(bytes);
  void* block = ::operator new(bytes, std::align_val_t(kHugePage));
  ::madvise(block, bytes / kHugePage * kHugePage, MADV_HUGEPAGE);  // only a hint; refused is fine
  return block;
}

std::uint64_t detail::mapHashSeed() {
  static const std::uint64_t seed = [] {
    std::random_device device;
    return std::uint64_t{device()} << 32 | device();
  }();
  return seed;
}

void detail::releaseMapBlock(void* block, std::size_t bytes) noexcept {
  if (bytes < kHugePage) ::operator delete(block);
  else ::operator delete(block, std::align_val_t(kHugePage));
}

Dictionary::Dictionary(std::initializer_list<std::pair<std::string, Value>> entries) {
  reserve(entries.size());
  for (const auto& [k, v] : entries) set(k, v);
}

void Dictionary::merge(const Dictionary& other) {
  for (auto [key, value] : other) set(key, value);
}

// --- Value ------------------------------------------------------------------

const Value& Value::null() {
  static const Value kNull;
  return kNull;
}

std::optional<bool> Value::boolean() const {
  if (auto* b = std::get_if<bool>(&v_)) return *b;
  return std::nullopt;
}

std::optional<std::int64_t> Value::integer() const {
  if (auto* i = std::get_if<std::int64_t>(&v_)) return *i;
  return std::nullopt;
}

std::optional<std::uint64_t> Value::unsignedInteger() const {
  if (auto* u = std::get_if<std::uint64_t>(&v_)) return *u;
  if (auto* i = std::get_if<std::int64_t>(&v_); i && *i >= 0) return static_cast<std::uint64_t>(*i);
  return std::nullopt;
}

std::optional<double> Value::real() const {
  if (auto* d = std::get_if<double>(&v_)) return *d;
  return std::nullopt;
}

bool Value::boolValue(bool fallback) const {
  switch (type()) {
    case Type::Boolean: return std::get<bool>(v_);
    case Type::Integer: return integer().value_or(1) != 0;  // above INT64_MAX: not zero
    case Type::Real: return std::get<double>(v_) != 0.0;
    case Type::String: return stringBoolValue(std::get<std::string>(v_));
    default: return fallback;
  }
}

std::int64_t Value::integerValue(std::int64_t fallback) const {
  switch (type()) {
    case Type::Boolean: return std::get<bool>(v_) ? 1 : 0;
    case Type::Integer: return integer().value_or(INT64_MAX);
    case Type::Real: {
      double d = std::get<double>(v_);
      if (std::isnan(d)) return 0;
      if (d >= 9.2233720368547758e18) return INT64_MAX;
      if (d <= -9.2233720368547758e18) return INT64_MIN;
      return static_cast<std::int64_t>(d);
    }
    case Type::String: return stringIntegerValue(std::get<std::string>(v_));
    default: return fallback;
  }
}

double Value::doubleValue(double fallback) const {
  switch (type()) {
    case Type::Boolean: return std::get<bool>(v_) ? 1.0 : 0.0;
    case Type::Integer:
      if (auto i = integer()) return static_cast<double>(*i);
      return static_cast<double>(std::get<std::uint64_t>(v_));
    case Type::Real: return std::get<double>(v_);
    case Type::String: return stringDoubleValue(std::get<std::string>(v_));
    default: return fallback;
  }
}

std::string Value::stringValue(std::string_view fallback) const {
  if (auto* s = string()) return *s;
  return std::string(fallback);
}

const Value& Value::operator[](std::string_view key) const {
  if (auto* d = dictionary()) return d->get(key);
  return null();
}

const Value& Value::at(std::size_t i) const {
  if (auto* a = array(); a && i < a->size()) return (*a)[i];
  return null();
}

bool Value::operator==(const Value& other) const {
  if (isNumber() && other.isNumber()) {
    if (isReal() || other.isReal()) return doubleValue() == other.doubleValue();
    // Unsigned integers above INT64_MAX are always held as such, so they
    // equal only each other.
    bool big = v_.index() == kUnsignedIndex, otherBig = other.v_.index() == kUnsignedIndex;
    if (big || otherBig) return big && otherBig && std::get<std::uint64_t>(v_) == std::get<std::uint64_t>(other.v_);
    return integerValue() == other.integerValue();
  }
  return v_ == other.v_;
}

namespace {

bool needsQuotes(const std::string& s) {
  if (s.empty()) return true;
  for (unsigned char c : s)
    if (!(std::isalnum(c) || c == '_' || c == '.' || c == '$' || c == '/' || c == ':' || c == '-')) return true;
  return false;
}

std::string quoted(const std::string& s) {
  if (!needsQuotes(s)) return s;
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

std::string realText(double d) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", d);
  // Prefer the shortest text that reads back to the same double.
  for (int precision = 1; precision <= 17; ++precision) {
    char tmp[40];
    std::snprintf(tmp, sizeof tmp, "%.*g", precision, d);
    if (std::strtod(tmp, nullptr) == d) return tmp;
  }
  return buf;
}

void describe(const Value& v, int indent, bool top, std::string& out) {
  std::string pad(static_cast<std::size_t>(indent) * 4, ' ');
  std::string inner(static_cast<std::size_t>(indent + 1) * 4, ' ');
  switch (v.type()) {
    case Value::Type::Null: out += top ? "(null)" : "<null>"; break;
    case Value::Type::Boolean: out += *v.boolean() ? "1" : "0"; break;
    case Value::Type::Integer:
      if (auto i = v.integer()) out += std::to_string(*i);
      else out += std::to_string(*v.unsignedInteger());
      break;
    case Value::Type::Real: out += realText(*v.real()); break;
    case Value::Type::String: out += top ? *v.string() : quoted(*v.string()); break;
    case Value::Type::Date: out += v.date()->description(); break;
    case Value::Type::Data: {
      static const char* hex = "0123456789abcdef";
      out += '<';
      const auto& d = *v.data();
      for (std::size_t i = 0; i < d.size(); ++i) {
        if (i && i % 4 == 0) out += ' ';
        out += hex[d[i] >> 4];
        out += hex[d[i] & 15];
      }
      out += '>';
      break;
    }
    case Value::Type::Array: {
      const auto& a = *v.array();
      if (a.empty()) { out += "(\n" + pad + ")"; break; }
      out += "(\n";
      for (std::size_t i = 0; i < a.size(); ++i) {
        out += inner;
        describe(a[i], indent + 1, false, out);
        out += i + 1 < a.size() ? ",\n" : "\n";
      }
      out += pad + ")";
      break;
    }
    case Value::Type::Dictionary:
      detail::appendDictionaryDescription(*v.dictionary(), indent, out, [](const Value& item, int depth, std::string& o) {
        describe(item, depth, false, o);
      });
      break;
  }
}

}  // namespace

std::string Value::description() const {
  std::string out;
  describe(*this, 0, true, out);
  return out;
}

void detail::appendNestedDescription(const Value& v, int indent, std::string& out) { describe(v, indent, false, out); }

std::string detail::descriptionKey(const std::string& key) { return quoted(key); }

const char* typeName(Value::Type type) {
  switch (type) {
    case Value::Type::Null: return "null";
    case Value::Type::Boolean: return "boolean";
    case Value::Type::Integer: return "integer";
    case Value::Type::Real: return "real";
    case Value::Type::String: return "string";
    case Value::Type::Data: return "data";
    case Value::Type::Date: return "date";
    case Value::Type::Array: return "array";
    case Value::Type::Dictionary: return "dictionary";
  }
  return "?";
}

}  // namespace foundation
