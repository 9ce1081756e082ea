// Reading HTTP answer heads.
#include "urlloading/detail/http_head.h"

#include <cctype>

namespace urlloading::detail {

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<int> statusOfLine(std::string_view line) {
  // Searching backwards from position 0 tests the prefix only, without scanning the line.
  if (line.rfind("HTTP/", 0) != 0) return std::nullopt;
  auto space = line.find(' ');
  // Three characters must follow the space: "HTTP/2 200" has its space at 6 and needs at least 10
  // characters, which it just has.
  if (space == std::string_view::npos || line.size() < space + 4) return 0;
  int status = 0;
  for (std::size_t i = space + 1; i < space + 4; ++i) {
    if (!std::isdigit(static_cast<unsigned char>(line[i]))) return 0;
    status = status * 10 + (line[i] - '0');
  }
  return status;
}

std::optional<std::pair<std::string, std::string>> headerField(std::string_view line) {
  // Only the first colon splits, so "Host: a:80" gives "Host" and "a:80".
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto name = trimmed(line.substr(0, colon));
  if (name.empty()) return std::nullopt;
  return std::make_pair(std::string(name), std::string(trimmed(line.substr(colon + 1))));
}

bool endsHead(std::string_view line) { return trimmed(line).empty(); }

Challenge challengeOf(std::string_view value) {
  value = trimmed(value);
  Challenge challenge;
  auto space = value.find_first_of(" \t");
  // Without a space the position is npos, and substr() takes the whole value as the scheme.
  challenge.scheme = std::string(value.substr(0, space));
  if (space == std::string_view::npos) return challenge;
  std::string_view rest = value.substr(space + 1);
  // Tries each "realm=" until one stands as a parameter name; in `xrealm=a, realm=b` the first is
  // passed over and the result is "b".
  for (std::size_t at = rest.find("realm="); at != std::string_view::npos; at = rest.find("realm=", at + 1)) {
    // The parameter's name must start the list or follow a separator.
    if (at > 0 && rest[at - 1] != ',' && !std::isspace(static_cast<unsigned char>(rest[at - 1]))) continue;
    std::string_view realm = rest.substr(at + 6);
    if (!realm.empty() && realm.front() == '"') {
      realm.remove_prefix(1);
      std::string text;
      for (std::size_t i = 0; i < realm.size() && realm[i] != '"'; ++i) {
        // A backslash is dropped and the next character taken literally, so an escaped quote does
        // not end the text. A missing closing quote ends it at the end of the value.
        if (realm[i] == '\\' && i + 1 < realm.size()) ++i;
        text.push_back(realm[i]);
      }
      challenge.realm = std::move(text);
    } else {
      // An unquoted realm runs to the next comma, or to the end when there is none.
      challenge.realm = std::string(trimmed(realm.substr(0, realm.find(','))));
    }
    break;
  }
  return challenge;
}

}  // namespace urlloading::detail
