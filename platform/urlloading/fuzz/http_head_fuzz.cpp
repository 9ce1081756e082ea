// Fuzz target for reading answer heads: every line a server may send goes
// through the status-line, header-field and challenge readers, which must not
// crash and must give consistent results.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "urlloading/detail/http_head.h"

using namespace urlloading::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
    if (auto status = statusOfLine(line))
      if (*status < 0 || *status > 999) std::abort();
    if (auto field = headerField(line)) {
      if (field->first.empty()) std::abort();
      (void)challengeOf(field->second);
    }
    (void)endsHead(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return 0;
}
