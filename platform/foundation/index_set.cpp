// The sorted index set.
#include "foundation/index_set.h"

#include <algorithm>

namespace foundation {

// Keeps a vector of indexes ascending and without repeats, which the binary searches here rely on.
// Single adds and removes find their place by lower bound, and the constructor, ranges and set
// unions all go through the single add, so input order and repeats don't matter. Shifting rebuilds
// the vector and restores the order itself.
IndexSet::IndexSet(std::initializer_list<std::size_t> indexes) {
  for (std::size_t i : indexes) add(i);
}

IndexSet IndexSet::range(std::size_t location, std::size_t length) {
  IndexSet s;
  s.addRange(location, length);
  return s;
}

bool IndexSet::contains(std::size_t index) const {
  return std::binary_search(indexes_.begin(), indexes_.end(), index);
}

void IndexSet::add(std::size_t index) {
  auto it = std::lower_bound(indexes_.begin(), indexes_.end(), index);
  if (it == indexes_.end() || *it != index) indexes_.insert(it, index);
}

void IndexSet::add(const IndexSet& other) {
  for (std::size_t i : other) add(i);
}

void IndexSet::addRange(std::size_t location, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) add(location + i);
}

void IndexSet::remove(std::size_t index) {
  auto it = std::lower_bound(indexes_.begin(), indexes_.end(), index);
  if (it != indexes_.end() && *it == index) indexes_.erase(it);
}

// With a negative delta, moved indexes can land on or below kept ones, hence the sort and unique.
// {1, 4, 5} shifted from 4 by -3 gives 1, 1, 2 and ends as {1, 2}.
void IndexSet::shift(std::size_t from, std::ptrdiff_t delta) {
  std::vector<std::size_t> out;
  out.reserve(indexes_.size());
  for (std::size_t i : indexes_) {
    if (i < from) {
      out.push_back(i);
      continue;
    }
    auto moved = static_cast<std::ptrdiff_t>(i) + delta;
    if (moved >= 0) out.push_back(static_cast<std::size_t>(moved));
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  indexes_ = std::move(out);
}

std::string IndexSet::description() const {
  std::string out = "(";
  for (std::size_t k = 0; k < indexes_.size();) {
    // j runs to the last index of the consecutive run starting at k; {3, 4, 7} gives "(3-4, 7)".
    std::size_t j = k;
    while (j + 1 < indexes_.size() && indexes_[j + 1] == indexes_[j] + 1) ++j;
    if (k) out += ", ";
    out += std::to_string(indexes_[k]);
    if (j > k) out += "-" + std::to_string(indexes_[j]);
    k = j + 1;
  }
  return out + ")";
}

}  // namespace foundation
