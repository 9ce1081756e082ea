// Ranges of positions or integers: a location and a length, as the
// platform's range values hold them, with their text form.
#pragma once

#include <cstdint>
#include <string>

namespace foundation {

struct Range {
  std::uint64_t location = 0;
  std::uint64_t length = 0;
  bool operator==(const Range&) const = default;
};

// "{location, length}"
std::string stringFromRange(Range range);

}  // namespace foundation
