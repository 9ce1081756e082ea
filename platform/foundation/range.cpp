// The text form of ranges.
#include "foundation/range.h"

namespace foundation {

std::string stringFromRange(Range range) {
  return "{" + std::to_string(range.location) + ", " + std::to_string(range.length) + "}";
}

}  // namespace foundation
