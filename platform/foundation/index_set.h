// A sorted set of unsigned indexes, as to-many change notices and list
// operations (move, remove or select several items) carry them.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <vector>

namespace foundation {

class IndexSet {
 public:
  IndexSet() = default;
  IndexSet(std::initializer_list<std::size_t> indexes);
  explicit IndexSet(std::size_t index) { add(index); }
  // The indexes location ..< location + length.
  static IndexSet range(std::size_t location, std::size_t length);

  std::size_t count() const { return indexes_.size(); }
  bool empty() const { return indexes_.empty(); }
  bool contains(std::size_t index) const;
  // Only on a non-empty set.
  std::size_t first() const { return indexes_.front(); }
  std::size_t last() const { return indexes_.back(); }

  void add(std::size_t index);
  void add(const IndexSet& other);
  void addRange(std::size_t location, std::size_t length);
  void remove(std::size_t index);
  void clear() { indexes_.clear(); }

  // Indexes from `from` on move by `delta` (indexes pushed below zero are
  // dropped), as when items are inserted or removed before them.
  void shift(std::size_t from, std::ptrdiff_t delta);

  const std::vector<std::size_t>& indexes() const { return indexes_; }
  std::vector<std::size_t>::const_iterator begin() const { return indexes_.begin(); }
  std::vector<std::size_t>::const_iterator end() const { return indexes_.end(); }

  bool operator==(const IndexSet&) const = default;
  // "(0-2, 5)".
  std::string description() const;

 private:
  std::vector<std::size_t> indexes_;  // ascending, no repeats
};

// Items of `items` at the indexes that lie inside it, in index order.
template <class T>
std::vector<T> objectsAtIndexes(const std::vector<T>& items, const IndexSet& indexes) {
  std::vector<T> out;
  for (std::size_t i : indexes)
    if (i < items.size()) out.push_back(items[i]);
  return out;
}

// Removes the items at the indexes that lie inside `items`.
template <class T>
void removeObjectsAtIndexes(std::vector<T>& items, const IndexSet& indexes) {
  for (auto it = indexes.indexes().rbegin(); it != indexes.indexes().rend(); ++it)
    if (*it < items.size()) items.erase(items.begin() + static_cast<std::ptrdiff_t>(*it));
}

// Inserts `objects` so that each lands at its index of the result, in
// ascending index order. False, and no change, when the counts differ or an
// index would lie beyond the end.
template <class T>
bool insertObjectsAtIndexes(std::vector<T>& items, const std::vector<T>& objects, const IndexSet& indexes) {
  if (objects.size() != indexes.count()) return false;
  if (!indexes.empty() && indexes.last() >= items.size() + objects.size()) return false;
  std::size_t k = 0;
  for (std::size_t i : indexes) items.insert(items.begin() + static_cast<std::ptrdiff_t>(i), objects[k++]);
  return true;
}

}  // namespace foundation
