// The storage of Dictionary and PropertyDictionary: a string-keyed map that
// keeps insertion order and finds, inserts and removes keys in constant time
// on average, so that dictionaries of any size read, build and compare in
// time proportional to their size.
//
// Entries live in one vector in insertion order. Once a map outgrows
// kLinearLimit entries it gets an open-addressing index (linear probing) of
// positions in that vector; smaller maps are searched in order, which is
// faster at that size and keeps copies cheap. A removal from an indexed map
// leaves a hole that iteration skips; holes are squeezed out once they
// outnumber the entries.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace foundation::detail {

template <class V>
class OrderedMap {
  struct Entry;

 public:
  OrderedMap() = default;

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  bool contains(std::string_view key) const { return locate(key) != kNone; }
  // nullptr when absent. Pointers stay valid until the next insertion or removal.
  const V* find(std::string_view key) const {
    std::size_t at = locate(key);
    return at == kNone ? nullptr : &entries_[at].value;
  }
  V* find(std::string_view key) {
    std::size_t at = locate(key);
    return at == kNone ? nullptr : &entries_[at].value;
  }
  // Inserts at the end, or replaces in place keeping the position.
  void set(std::string key, V value) { slot(std::move(key)) = std::move(value); }
  // The value of key, inserting a default value at the end when absent.
  V& operator[](std::string_view key) { return slot(key); }
  bool erase(std::string_view key) {
    if (index_.empty()) {
      std::size_t at = locate(key);
      if (at == kNone) return false;
      entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
      --size_;
      return true;
    }
    std::size_t hash = hashOf(key);
    std::size_t probe = probeFor(key, hash);
    if (index_[probe] == kEmpty) return false;
    Entry& e = entries_[index_[probe]];
    e.live = false;
    e.key = std::string();
    e.value = V();
    index_[probe] = kDeleted;
    --size_;
    if (entries_.size() - size_ > kLinearLimit && entries_.size() - size_ > size_) compact();
    return true;
  }
  void clear() {
    entries_.clear();
    index_.clear();
    size_ = 0;
    used_ = 0;
  }
  // Room for n entries without growing the storage or the index.
  void reserve(std::size_t n) {
    entries_.reserve(n);
    if (n > kLinearLimit && indexCapacityFor(n) > index_.size()) rebuildIndex(indexCapacityFor(n));
  }
  // The keys in their order.
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    out.reserve(size_);
    for (const Entry& e : entries_)
      if (e.live) out.push_back(e.key);
    return out;
  }

  // Keys and values in their order: for (auto [key, value] : map) or
  // for (const auto& [key, value] : map).
  class const_iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::pair<const std::string&, const V&>;
    using reference = value_type;
    using pointer = void;
    using difference_type = std::ptrdiff_t;
    const_iterator() = default;
    value_type operator*() const { return {at_->key, at_->value}; }
    const_iterator& operator++() {
      ++at_;
      skipHoles();
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const const_iterator& o) const { return at_ == o.at_; }

   private:
    friend class OrderedMap;
    const_iterator(const Entry* at, const Entry* end) : at_(at), end_(end) {
      skipHoles();
    }
    void skipHoles() {
      while (at_ != end_ && !at_->live) ++at_;
    }
    const Entry* at_ = nullptr;
    const Entry* end_ = nullptr;
  };
  const_iterator begin() const { return {entries_.data(), entries_.data() + entries_.size()}; }
  const_iterator end() const { return {entries_.data() + entries_.size(), entries_.data() + entries_.size()}; }

  // Same keys with equal values, in any order.
  bool operator==(const OrderedMap& other) const {
    if (size_ != other.size_) return false;
    for (const Entry& e : entries_) {
      if (!e.live) continue;
      const V* o = other.find(e.key);
      if (!o || !(*o == e.value)) return false;
    }
    return true;
  }

 private:
  struct Entry {
    std::string key;
    V value;
    std::size_t hash = 0;
    bool live = true;
  };

  static constexpr std::size_t kLinearLimit = 8;
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  static constexpr std::uint32_t kEmpty = UINT32_MAX;
  static constexpr std::uint32_t kDeleted = UINT32_MAX - 1;

  static std::size_t hashOf(std::string_view key) { return std::hash<std::string_view>()(key); }
  // A power of two at least twice n, so the index stays at most half full
  // right after it is built.
  static std::size_t indexCapacityFor(std::size_t n) {
    std::size_t capacity = 16;
    while (capacity < 2 * n) capacity *= 2;
    return capacity;
  }

  // The position of key in entries_, or kNone.
  std::size_t locate(std::string_view key) const {
    if (index_.empty()) {
      for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].key == key) return i;
      return kNone;
    }
    std::uint32_t at = index_[probeFor(key, hashOf(key))];
    return at == kEmpty ? kNone : at;
  }

  // The index slot that holds key, or the empty slot that ends its probe.
  std::size_t probeFor(std::string_view key, std::size_t hash) const {
    std::size_t mask = index_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
      std::uint32_t at = index_[i];
      if (at == kEmpty) return i;
      if (at != kDeleted && entries_[at].hash == hash && entries_[at].key == key) return i;
    }
  }

  template <class K>
  V& slot(K&& key) {
    std::string_view view(key);
    if (index_.empty()) {
      for (Entry& e : entries_)
        if (e.key == view) return e.value;
      std::size_t hash = hashOf(view);
      entries_.push_back(Entry{std::string(std::forward<K>(key)), V(), hash, true});
      ++size_;
      if (entries_.size() > kLinearLimit) rebuildIndex(indexCapacityFor(entries_.size()));
      return entries_.back().value;
    }
    std::size_t hash = hashOf(view);
    std::size_t mask = index_.size() - 1;
    std::size_t reuse = kNone;
    std::size_t i = hash & mask;
    for (;; i = (i + 1) & mask) {
      std::uint32_t at = index_[i];
      if (at == kEmpty) break;
      if (at == kDeleted) {
        if (reuse == kNone) reuse = i;
      } else if (entries_[at].hash == hash && entries_[at].key == view) {
        return entries_[at].value;
      }
    }
    if (reuse != kNone) {
      i = reuse;
    } else {
      ++used_;
    }
    index_[i] = static_cast<std::uint32_t>(entries_.size());
    entries_.push_back(Entry{std::string(std::forward<K>(key)), V(), hash, true});
    ++size_;
    // At most three quarters of the slots in use (holes included), so
    // probes stay short and always end at an empty slot.
    if (4 * used_ > 3 * index_.size()) rebuildIndex(indexCapacityFor(size_));
    return entries_.back().value;
  }

  void rebuildIndex(std::size_t capacity) {
    index_.assign(capacity, kEmpty);
    std::size_t mask = capacity - 1;
    for (std::size_t at = 0; at < entries_.size(); ++at) {
      if (!entries_[at].live) continue;
      std::size_t i = entries_[at].hash & mask;
      while (index_[i] != kEmpty) i = (i + 1) & mask;
      index_[i] = static_cast<std::uint32_t>(at);
    }
    used_ = size_;
  }

  void compact() {
    std::size_t to = 0;
    for (std::size_t from = 0; from < entries_.size(); ++from) {
      if (!entries_[from].live) continue;
      if (to != from) entries_[to] = std::move(entries_[from]);
      ++to;
    }
    entries_.resize(to);
    rebuildIndex(indexCapacityFor(size_));
  }

  std::vector<Entry> entries_;
  std::vector<std::uint32_t> index_;  // positions in entries_, or kEmpty / kDeleted
  std::size_t size_ = 0;              // live entries
  std::size_t used_ = 0;              // index slots that are not kEmpty
};

}  // namespace foundation::detail
