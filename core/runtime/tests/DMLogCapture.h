// Test helper: turns Core's logging on into a temporary logging folder for
// the life of the object, and reads back the messages written.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/runtime/DMProcessName.h"
#include "core/runtime/detail/DMLogTesting.h"

class DMLogCapture {
 public:
  explicit DMLogCapture(const std::string& level = "debug2") {
    char pattern[] = "/tmp/dmlogcap-XXXXXX";
    folder_ = mkdtemp(pattern);
    std::ofstream(folder_ / "DMFLogLevel") << level;
    DMLogResetForTesting(std::vector<std::string>{folder_.string()});
  }
  ~DMLogCapture() {
    DMLogResetForTesting(std::nullopt);
    std::filesystem::remove_all(folder_);
  }
  DMLogCapture(const DMLogCapture&) = delete;
  DMLogCapture& operator=(const DMLogCapture&) = delete;

  // The messages logged so far, without their prefix and time stamp.
  std::vector<std::string> messages() const {
    std::ifstream in(folder_ / ("DMF_" + DMProcessName() + ".log"));
    std::vector<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
      auto end = line.find("] ");
      out.push_back(end == std::string::npos ? line : line.substr(end + 2));
    }
    return out;
  }
  std::size_t count(const std::string& message) const {
    std::size_t n = 0;
    for (const auto& m : messages()) n += m == message;
    return n;
  }

 private:
  std::filesystem::path folder_;
};
