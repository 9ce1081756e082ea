// String extensions of the event store.
#include "eventstore/QXStringAdditions.h"

#include <algorithm>

#include "foundation/strings.h"

std::string stringWithUUID() { return foundation::newUUIDString(); }

std::string replaceArray(const std::string& text, const std::vector<std::string>& from,
                         const std::vector<std::string>& to) {
  std::string result = text;
  std::size_t pairs = std::min(from.size(), to.size());
  // Later pairs see earlier replacements: "ab" with from {"a", "b"} and to {"b", "c"} becomes
  // "bb", then "cc". Surplus entries in the longer list are ignored.
  for (std::size_t i = 0; i < pairs; ++i)
    if (!from[i].empty()) result = foundation::replaceAll(result, from[i], to[i]);
  return result;
}
