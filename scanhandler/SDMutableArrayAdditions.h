// NSMutableArray(SDAdditions): insertion into a list kept sorted by a
// comparison, as the delayed execution queue keeps its requests.
#pragma once

#include <compare>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

// The comparison answers less (ascending), equivalent (same) or greater
// (descending) for an element already in the list and the new object, in that
// order of arguments.
template <class T>
using SDComparator = std::function<std::weak_ordering(const T& element, const T& object)>;

// Inserts the object before the first element for which the comparison
// answers greater, or appends it when there is none (or no comparison): the
// object goes after every element that is not greater than it, so equal
// elements keep the order in which they were inserted. Gives the index.
template <class T>
std::size_t sd_insertObject(std::vector<T>& items, T object, const SDComparator<T>& comparator) {
  std::size_t index = items.size();
  if (comparator) {
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (comparator(items[i], object) == std::weak_ordering::greater) {
        index = i;
        break;
      }
    }
  }
  items.insert(items.begin() + static_cast<std::ptrdiff_t>(index), std::move(object));
  return index;
}
