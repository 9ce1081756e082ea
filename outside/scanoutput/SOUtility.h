// Small helpers of the output framework: the system version text whose
// "10.8" prefix callers test for their old work-arounds.
#pragma once

#include <optional>
#include <string>

class SOUtility {
 public:
  // The version of the running system ("6.1.0" from uname's release). Never
  // begins with "10.8" here unless a test put an override in place.
  static std::string systemVersionString();
  static void setSystemVersionStringForTesting(std::optional<std::string> version);
};
