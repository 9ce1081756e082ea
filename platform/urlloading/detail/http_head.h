// Reading the lines of an HTTP answer head as the transport hands them over:
// status lines, header fields and the scheme and realm of a challenge.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace urlloading::detail {

// The status of a status line ("HTTP/1.1 401 Unauthorized"); nothing for
// any other line. 0 for a status line without a readable three-digit status.
std::optional<int> statusOfLine(std::string_view line);
// "Name: value" with the spaces around both trimmed; nothing for a line
// without a colon or with an empty name.
std::optional<std::pair<std::string, std::string>> headerField(std::string_view line);
// True for the empty line (maybe "\r\n") that ends a head.
bool endsHead(std::string_view line);

struct Challenge {
  std::string scheme;  // "Basic", "Digest", ...
  std::string realm;   // empty when none is given
};
// The first challenge of a WWW-Authenticate or Proxy-Authenticate value.
Challenge challengeOf(std::string_view value);

}  // namespace urlloading::detail
