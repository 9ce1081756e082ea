// The storage of Dictionary and PropertyDictionary: a string-keyed map that
// keeps insertion order and finds, inserts and removes keys in constant time
// on average, so that dictionaries of any size read, build and compare in
// time proportional to their size.
//
// The map is one pointer to a table (none while empty, so empty maps cost
// nothing and values holding them stay small). The table keeps its entries
// in insertion order in blocks of doubling size that never move, so a growing
// map never copies its entries. Once a map has more than kLinearLimit
// positions it gets an open-addressing index (linear probing) of positions
// with part of their keys' hash; smaller maps are searched in order, which is
// faster at that size. A removal leaves a hole that iteration skips; holes
// are squeezed out once they outnumber the entries.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace foundation::detail {

// Storage for the blocks of large maps: blocks of 2 MiB and more are asked to
// be backed by huge pages where the system offers them, which spares a large
// dictionary most of the page faults of filling it.
void* allocateMapBlock(std::size_t bytes);
void releaseMapBlock(void* block, std::size_t bytes) noexcept;

// A random number chosen once per process and mixed into the keys' hashes,
// so that nobody can prepare keys that all land on the same slots and make a
// dictionary read from outside slow.
std::uint64_t mapHashSeed();

// The index's storage, as the blocks'.
template <class T>
struct MapAllocator {
  using value_type = T;
  MapAllocator() = default;
  template <class U>
  MapAllocator(const MapAllocator<U>&) {}
  T* allocate(std::size_t n) { return static_cast<T*>(allocateMapBlock(n * sizeof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { releaseMapBlock(p, n * sizeof(T)); }
  bool operator==(const MapAllocator&) const = default;
};

// A hash of the bytes from a seeded start: eight bytes at a time, each word
// mixed in by a multiply and a shift, then a final multiply so that the low
// bits (which pick a slot of a power-of-two table) depend on every byte.
// Inline, since keys are mostly short.
inline std::uint32_t hashBytes(std::string_view bytes, std::uint64_t seed) {
  std::uint64_t h = seed ^ (bytes.size() * 0x9e3779b97f4a7c15ull);
  const char* p = bytes.data();
  std::size_t n = bytes.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t word;
    std::memcpy(&word, p, 8);
    h = (h ^ word) * 0xbf58476d1ce4e5b9ull;
    h ^= h >> 31;
  }
  if (n > 0) {
    std::uint64_t word = 0;
    std::memcpy(&word, p, n);
    h = (h ^ word) * 0x94d049bb133111ebull;
    h ^= h >> 29;
  }
  h *= 0x9e3779b97f4a7c15ull;
  return static_cast<std::uint32_t>(h >> 32);
}

template <class V>
class OrderedMap {
  struct Entry;
  struct Table;

 public:
  OrderedMap() = default;
  OrderedMap(const OrderedMap& other) : t_(other.t_ && other.t_->live ? std::make_unique<Table>(*other.t_) : nullptr) {}
  OrderedMap(OrderedMap&& other) noexcept = default;
  OrderedMap& operator=(const OrderedMap& other) {
    if (this != &other) t_ = other.t_ && other.t_->live ? std::make_unique<Table>(*other.t_) : nullptr;
    return *this;
  }
  OrderedMap& operator=(OrderedMap&& other) noexcept = default;
  ~OrderedMap() = default;

  std::size_t size() const { return t_ ? t_->live : 0; }
  bool empty() const { return size() == 0; }
  bool contains(std::string_view key) const { return find(key) != nullptr; }
  // nullptr when absent. Pointers stay valid until the entry is removed or
  // the map is cleared, copied over or squeezed (after removals).
  const V* find(std::string_view key) const {
    Entry* e = t_ ? t_->find(key) : nullptr;
    return e ? &e->value : nullptr;
  }
  V* find(std::string_view key) {
    Entry* e = t_ ? t_->find(key) : nullptr;
    return e ? &e->value : nullptr;
  }
  // Inserts at the end, or replaces in place keeping the position.
  void set(std::string key, V value) {
    auto [slot, inserted] = table().emplace(std::move(key), &value);
    if (!inserted) *slot = std::move(value);
  }
  // The value of key, inserting a default value at the end when absent.
  V& operator[](std::string_view key) { return *table().emplace(key).first; }
  // Inserts key with a default value at the end when it is absent: the
  // value, and whether it was inserted.
  std::pair<V*, bool> tryEmplace(std::string key) { return table().emplace(std::move(key)); }
  bool erase(std::string_view key) { return t_ && t_->erase(key); }
  void clear() { t_.reset(); }
  // Room for n entries in the index, so that adding them does not rebuild it.
  void reserve(std::size_t n) { table().reserve(n); }
  // The keys in their order.
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    out.reserve(size());
    for (auto [key, value] : *this) out.push_back(key);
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
    value_type operator*() const {
      const Entry& e = t_->at(at_);
      return {e.key, e.value};
    }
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
    const_iterator(const Table* t, std::size_t at) : t_(t), at_(at) { skipHoles(); }
    void skipHoles() {
      while (t_ && at_ < t_->positions && t_->isHole(at_)) ++at_;
    }
    const Table* t_ = nullptr;
    std::size_t at_ = 0;
  };
  const_iterator begin() const { return {t_.get(), 0}; }
  const_iterator end() const { return {t_.get(), t_ ? t_->positions : 0}; }

  // Same keys with equal values, in any order.
  bool operator==(const OrderedMap& other) const {
    if (size() != other.size()) return false;
    for (auto [key, value] : *this) {
      const V* o = other.find(key);
      if (!o || !(*o == value)) return false;
    }
    return true;
  }

 private:
  struct Entry {
    std::string key;
    V value;
  };

  struct Slot {
    std::uint32_t position;  // kEmpty, kDeleted or an entry's position
    std::uint32_t hash;      // the low bits of the key's hash
  };

  static constexpr std::size_t kLinearLimit = 8;
  static constexpr std::size_t kFirstBlock = 4;
  static constexpr std::uint32_t kEmpty = UINT32_MAX;
  static constexpr std::uint32_t kDeleted = UINT32_MAX - 1;

  static std::uint32_t hashOf(std::string_view key, std::uint64_t seed) { return hashBytes(key, seed); }
  // A power of two at least three times n, so an index is at most a third
  // full right after it is built and grows four times over most of the time
  // (rebuilding it is what growing a map mostly costs).
  static std::size_t indexCapacityFor(std::size_t n) {
    std::size_t capacity = 16;
    while (capacity < 3 * n) capacity *= 2;
    return capacity;
  }

  struct Table {
    // Block 0 holds positions 0 to 3; block b > 0 holds the 4 << (b - 1)
    // positions from 4 << (b - 1) on.
    // Raw storage: the entries at positions below `positions` are constructed.
    std::vector<Entry*> blocks;
    std::size_t positions = 0;  // positions in use: entries and holes
    std::size_t live = 0;       // entries
    std::vector<std::uint64_t> holes;  // a bit per position; empty while there are none
    std::vector<Slot, MapAllocator<Slot>> index;  // empty while the map is searched in order
    std::size_t usedSlots = 0;  // slots that are not kEmpty
    std::uint64_t seed = mapHashSeed();

    Table() = default;
    Table(const Table& other)
        : holes(other.holes), index(other.index), usedSlots(other.usedSlots), seed(other.seed) {
      try {
        for (std::size_t p = 0; p < other.positions; ++p) {
          addBlockIfFull();
          new (&at(p)) Entry(other.at(p));
          ++positions;
        }
      } catch (...) {
        release();
        throw;
      }
      live = other.live;
    }
    Table& operator=(const Table&) = delete;
    ~Table() { release(); }

    void release() noexcept {
      for (std::size_t p = 0; p < positions; ++p) at(p).~Entry();
      for (std::size_t b = 0; b < blocks.size(); ++b) releaseMapBlock(blocks[b], blockCapacity(b) * sizeof(Entry));
      positions = 0;
      blocks.clear();
    }

    void addBlockIfFull() {
      if (positions < capacity()) return;
      blocks.reserve(blocks.size() + 1);
      blocks.push_back(static_cast<Entry*>(allocateMapBlock(blockCapacity(blocks.size()) * sizeof(Entry))));
    }

    bool isHole(std::size_t p) const { return p / 64 < holes.size() && (holes[p / 64] >> (p % 64) & 1); }
    void markHole(std::size_t p) {
      if (holes.size() <= p / 64) holes.resize(positions / 64 + 1);
      holes[p / 64] |= std::uint64_t{1} << (p % 64);
    }

    static std::size_t blockCapacity(std::size_t b) { return b == 0 ? kFirstBlock : kFirstBlock << (b - 1); }
    static std::size_t blockStart(std::size_t b) { return b == 0 ? 0 : kFirstBlock << (b - 1); }
    Entry& at(std::size_t p) const {
      if (p < kFirstBlock) return blocks[0][p];
      std::size_t b = static_cast<std::size_t>(std::bit_width(p / kFirstBlock));
      return blocks[b][p - blockStart(b)];
    }

    // The index slot holding key, or the empty slot that ends its probe.
    std::size_t probe(std::string_view key, std::uint32_t hash) const {
      std::size_t mask = index.size() - 1;
      for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& s = index[i];
        if (s.position == kEmpty) return i;
        if (s.position != kDeleted && s.hash == hash && at(s.position).key == key) return i;
      }
    }

    Entry* find(std::string_view key) const {
      if (index.empty()) {
        for (std::size_t p = 0; p < positions; ++p) {
          Entry& e = at(p);
          if (e.key == key && !isHole(p)) return &e;
        }
        return nullptr;
      }
      const Slot& s = index[probe(key, hashOf(key, seed))];
      return s.position == kEmpty ? nullptr : &at(s.position);
    }

    // Finds key, or inserts it with *value (moved) or a default value.
    template <class K>
    std::pair<V*, bool> emplace(K&& key, V* value = nullptr) {
      std::string_view view(key);
      std::uint32_t hash = 0;
      std::size_t free = SIZE_MAX;
      if (index.empty()) {
        if (Entry* e = find(view)) return {&e->value, false};
      } else {
        hash = hashOf(view, seed);
        std::size_t mask = index.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
          const Slot& s = index[i];
          if (s.position == kEmpty) {
            if (free == SIZE_MAX) free = i;
            break;
          }
          if (s.position == kDeleted) {
            if (free == SIZE_MAX) free = i;
          } else if (s.hash == hash && at(s.position).key == view) {
            return {&at(s.position).value, false};
          }
        }
      }
      std::size_t p = positions;
      addBlockIfFull();
      Entry& e = *new (&at(p)) Entry{std::string(std::forward<K>(key)), value ? std::move(*value) : V()};
      ++positions;
      ++live;
      if (!index.empty()) {
        if (index[free].position == kEmpty) ++usedSlots;
        index[free] = Slot{static_cast<std::uint32_t>(p), hash};
        // At most three quarters of the slots in use, holes included, so
        // probes stay short and always end at an empty slot.
        if (4 * usedSlots > 3 * index.size()) rebuildIndex(indexCapacityFor(live));
      } else if (positions > kLinearLimit) {
        rebuildIndex(indexCapacityFor(positions));
      }
      return {&e.value, true};
    }

    // Positions the blocks hold.
    std::size_t capacity() const { return blocks.empty() ? 0 : kFirstBlock << (blocks.size() - 1); }

    bool erase(std::string_view key) {
      std::size_t p;
      if (index.empty()) {
        for (p = 0; p < positions && (at(p).key != key || isHole(p)); ++p) {
        }
        if (p == positions) return false;
      } else {
        std::size_t i = probe(key, hashOf(key, seed));
        if (index[i].position == kEmpty) return false;
        p = index[i].position;
        index[i].position = kDeleted;
      }
      Entry& e = at(p);
      e.key = std::string();
      e.value = V();
      markHole(p);
      --live;
      std::size_t holes = positions - live;
      if (holes > kLinearLimit && holes > live) compact();
      return true;
    }

    void reserve(std::size_t n) {
      if (n > kLinearLimit && indexCapacityFor(n) > index.size()) rebuildIndex(indexCapacityFor(n));
    }

    // A new index of the given size. An existing index gives the positions
    // and hashes, so no key is read or hashed again.
    void rebuildIndex(std::size_t capacity) {
      std::vector<Slot, MapAllocator<Slot>> old(capacity, Slot{kEmpty, 0});
      old.swap(index);
      std::size_t mask = capacity - 1;
      auto place = [&](std::uint32_t p, std::uint32_t hash) {
        std::size_t i = hash & mask;
        while (index[i].position != kEmpty) i = (i + 1) & mask;
        index[i] = Slot{p, hash};
      };
      if (old.empty()) {
        for (std::size_t p = 0; p < positions; ++p)
          if (!isHole(p)) place(static_cast<std::uint32_t>(p), hashOf(at(p).key, seed));
      } else {
        for (const Slot& s : old)
          if (s.position < kDeleted) place(s.position, s.hash);
      }
      usedSlots = live;
    }

    // Moves the entries over the holes, keeping their order.
    void compact() {
      std::size_t to = 0;
      for (std::size_t from = 0; from < positions; ++from) {
        if (isHole(from)) continue;
        if (to != from) at(to) = std::move(at(from));
        ++to;
      }
      holes.clear();
      for (std::size_t p = to; p < positions; ++p) at(p).~Entry();
      positions = to;
      while (blocks.size() > 1 && blockStart(blocks.size() - 1) >= positions) {
        releaseMapBlock(blocks.back(), blockCapacity(blocks.size() - 1) * sizeof(Entry));
        blocks.pop_back();
      }
      // The positions in the index are no longer right: a new one is made
      // from the entries, or none for a map small enough to search in order.
      index.clear();
      usedSlots = 0;
      if (positions > kLinearLimit) rebuildIndex(indexCapacityFor(positions));
    }
  };

  Table& table() {
    if (!t_) t_ = std::make_unique<Table>();
    return *t_;
  }

  std::unique_ptr<Table> t_;
};

}  // namespace foundation::detail
