// The system version text, with a test override.
#include "scanoutput/SOUtility.h"

#include <sys/utsname.h>

#include <mutex>

namespace {
std::mutex overrideMutex;
std::optional<std::string> versionOverride;
}  // namespace

std::string SOUtility::systemVersionString() {
  {
    std::lock_guard<std::mutex> lock(overrideMutex);
    if (versionOverride) return *versionOverride;
  }
  utsname u{};
  if (uname(&u) != 0) return "0";
  std::string release = u.release;
  // Only the numeric part ("6.1.0-18-amd64" -> "6.1.0").
  auto end = release.find_first_not_of("0123456789.");
  release = release.substr(0, end);
  // A kernel numbered 10.8 must not look like the system the work-arounds were for.
  if (release.rfind("10.8", 0) == 0) release = "linux-" + release;
  return release.empty() ? "0" : release;
}

void SOUtility::setSystemVersionStringForTesting(std::optional<std::string> version) {
  std::lock_guard<std::mutex> lock(overrideMutex);
  versionOverride = std::move(version);
}
