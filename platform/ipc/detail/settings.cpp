// Settings of the connection layer from the environment.
#include "ipc/detail/settings.h"

#include <cstdlib>

namespace ipc::detail {

// The minimum is exclusive and the maximum inclusive, so a minimum of 0 rejects "0".
double secondsSetting(const char* name, double fallback, double minimum, double maximum) {
  if (const char* text = std::getenv(name); text && *text) {
    char* end = nullptr;
    double value = std::strtod(text, &end);
    // Trailing text such as "10s" gives the fallback, as does NaN, which fails both comparisons.
    if (end && *end == '\0' && value > minimum && value <= maximum) return value;
  }
  return fallback;
}

std::size_t countSetting(const char* name, std::size_t fallback, std::size_t minimum, std::size_t maximum) {
  // strtoull negates instead of failing on a minus: "-1" would become ULLONG_MAX.
  if (const char* text = std::getenv(name); text && *text && *text != '-') {
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 10);
    if (end && *end == '\0' && value >= minimum && value <= maximum) return static_cast<std::size_t>(value);
  }
  return fallback;
}

}  // namespace ipc::detail
