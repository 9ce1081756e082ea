// NSMutableArray(Extension): the two list edits the page list uses, over
// std::vector.
#pragma once

#include <cstddef>
#include <iterator>
#include <vector>

#include "foundation/index_set.h"

// Replaces the element at each index of the set, in ascending order, by
// object; indexes not below the count are skipped.
template <class T>
void replaceObjectsAtIndexs(std::vector<T>& items, const foundation::IndexSet& indexes, const T& object) {
  for (std::size_t i : indexes)
    if (i < items.size()) items[i] = object;
}

// Inserts the objects at index, keeping their order. An index beyond the end
// changes nothing and answers false.
template <class T>
bool insertObjects(std::vector<T>& items, const std::vector<T>& objects, std::size_t index) {
  if (index > items.size()) return false;
  if (&objects == &items) {
    const std::vector<T> copy = objects;
    items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), copy.begin(), copy.end());
    return true;
  }
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), objects.begin(), objects.end());
  return true;
}
