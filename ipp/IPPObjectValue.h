// The plain values that IPP values are built from and hand back: strings,
// URLs, numbers, ranges, sizes, dates, the null of out-of-band values, and
// lists and dictionaries of these (or of IPP values themselves, for sets and
// collections). Immutable in use; copied by value.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "foundation/date.h"
#include "foundation/geometry.h"
#include "foundation/range.h"
#include "foundation/url.h"
#include "ipp/detail/IPPText.h"

class com_qx_dmf_IPPValue;
using IPPValuePtr = std::shared_ptr<const com_qx_dmf_IPPValue>;

// An ordered dictionary from name to V: enumeration follows insertion, and
// setting a name again replaces its value in place. Lookups are linear:
// collections and groups hold tens of names, not thousands. Names may be
// the process's interned copies (decoded member names), so enumeration hands
// out (name, value) pairs of references.
template <class V>
class IPPOrderedDictionary {
 public:
  struct Entry {
    ipp_detail::SharedText key;
    V value;
    const std::string& name() const { return *key.get(); }
  };

  IPPOrderedDictionary() = default;
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  void reserve(std::size_t n) { entries_.reserve(n); }
  const V* find(std::string_view key) const {
    for (auto& e : entries_)
      if (e.name() == key) return &e.value;
    return nullptr;
  }
  void set(ipp_detail::SharedText key, V value) {
    for (auto& e : entries_)
      if (e.name() == *key.get()) {
        e.value = std::move(value);
        return;
      }
    entries_.push_back(Entry{std::move(key), std::move(value)});
  }
  void set(std::string key, V value) { set(ipp_detail::SharedText(std::move(key)), std::move(value)); }
  // Adds without looking for the name (the caller knows it is new).
  void append(std::string key, V value) {
    entries_.push_back(Entry{ipp_detail::SharedText(std::move(key)), std::move(value)});
  }
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    out.reserve(entries_.size());
    for (auto& e : entries_) out.push_back(e.name());
    return out;
  }

  class const_iterator {
   public:
    using value_type = std::pair<const std::string&, const V&>;
    explicit const_iterator(typename std::vector<Entry>::const_iterator it) : it_(it) {}
    value_type operator*() const { return {it_->name(), it_->value}; }
    const_iterator& operator++() {
      ++it_;
      return *this;
    }
    bool operator==(const const_iterator& o) const { return it_ == o.it_; }
    bool operator!=(const const_iterator& o) const { return it_ != o.it_; }

   private:
    typename std::vector<Entry>::const_iterator it_;
  };
  const_iterator begin() const { return const_iterator(entries_.begin()); }
  const_iterator end() const { return const_iterator(entries_.end()); }
  // The entries with their names as shared texts (whether known to be ASCII).
  const std::vector<Entry>& entries() const { return entries_; }

  bool operator==(const IPPOrderedDictionary& other) const {
    return equals(other, [](const V& a, const V& b) { return a == b; });
  }
  // Same names with equal values, in any order.
  template <class Eq>
  bool equals(const IPPOrderedDictionary& other, Eq eq) const {
    if (size() != other.size()) return false;
    for (auto& e : entries_) {
      const V* o = other.find(e.name());
      if (!o || !eq(e.value, *o)) return false;
    }
    return true;
  }

 private:
  std::vector<Entry> entries_;
};

class com_qx_dmf_IPPObjectValue {
 public:
  // The null object: the plain value of out-of-band values, and the stand-in
  // for a member without a plain value in lists.
  struct Null {
    bool operator==(const Null&) const { return true; }
  };
  using Dictionary = IPPOrderedDictionary<com_qx_dmf_IPPObjectValue>;
  using Array = std::vector<com_qx_dmf_IPPObjectValue>;

  enum class Kind { Nil, Null, String, Url, Number, Range, Size, Date, Array, Dictionary, Value };

  com_qx_dmf_IPPObjectValue() = default;  // nil: no value at all
  com_qx_dmf_IPPObjectValue(std::nullptr_t) {}
  com_qx_dmf_IPPObjectValue(Null) : v_(Null{}) {}
  com_qx_dmf_IPPObjectValue(std::string s) : v_(std::move(s)) {}
  com_qx_dmf_IPPObjectValue(std::string_view s) : v_(std::string(s)) {}
  com_qx_dmf_IPPObjectValue(const char* s) : v_(std::string(s)) {}
  com_qx_dmf_IPPObjectValue(foundation::Url u) : v_(std::move(u)) {}
  com_qx_dmf_IPPObjectValue(int n) : v_(static_cast<std::int64_t>(n)) {}
  com_qx_dmf_IPPObjectValue(long n) : v_(static_cast<std::int64_t>(n)) {}
  com_qx_dmf_IPPObjectValue(long long n) : v_(static_cast<std::int64_t>(n)) {}
  com_qx_dmf_IPPObjectValue(unsigned n) : v_(static_cast<std::int64_t>(n)) {}
  com_qx_dmf_IPPObjectValue(bool b) : v_(static_cast<std::int64_t>(b)) {}
  com_qx_dmf_IPPObjectValue(foundation::Range r) : v_(r) {}
  com_qx_dmf_IPPObjectValue(foundation::Size s) : v_(s) {}
  com_qx_dmf_IPPObjectValue(foundation::Date d) : v_(d) {}
  com_qx_dmf_IPPObjectValue(Array a) : v_(std::move(a)) {}
  com_qx_dmf_IPPObjectValue(Dictionary d) : v_(std::move(d)) {}
  com_qx_dmf_IPPObjectValue(IPPValuePtr v);  // nil for a null pointer

  static com_qx_dmf_IPPObjectValue null() { return com_qx_dmf_IPPObjectValue(Null{}); }

  Kind kind() const { return static_cast<Kind>(v_.index()); }
  bool isNil() const { return kind() == Kind::Nil; }
  bool isNull() const { return kind() == Kind::Null; }

  // Typed access: nullptr / nothing for another kind.
  const std::string* string() const { return std::get_if<std::string>(&v_); }
  const foundation::Url* url() const { return std::get_if<foundation::Url>(&v_); }
  std::optional<std::int64_t> number() const;
  std::optional<foundation::Range> range() const;
  std::optional<foundation::Size> size() const;
  std::optional<foundation::Date> date() const;
  const Array* array() const { return std::get_if<Array>(&v_); }
  const Dictionary* dictionary() const { return std::get_if<Dictionary>(&v_); }
  const IPPValuePtr* ippValue() const { return std::get_if<IPPValuePtr>(&v_); }

  // The platform's text forms: a string bare, a URL's absolute string, a
  // number in decimals, a range "{loc, len}", a size "{w, h}", a date's
  // description, "<null>", lists and dictionaries in the old property-list
  // form; "(null)" for nil.
  std::string description() const;
  std::size_t hash() const;
  // Values of the same kind and contents; numbers by value; IPP values by
  // their equality.
  bool operator==(const com_qx_dmf_IPPObjectValue& other) const;

 private:
  std::variant<std::monostate, Null, std::string, foundation::Url, std::int64_t, foundation::Range, foundation::Size,
               foundation::Date, Array, Dictionary, IPPValuePtr>
      v_;
};
