// URL parsing, parts, file URLs, path operations and reference resolution.
#include "foundation/url.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include "foundation/path_utils.h"
#include "foundation/percent_escape.h"
#include "foundation/strings.h"

namespace foundation {
namespace {

// The character tests take unsigned char and compare plain ASCII ranges, so they do not depend on
// the locale and refuse bytes from 0x80 up. None of them accepts "%": escapes are checked by
// validComponent.
bool isAlpha(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool isHex(unsigned char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(unsigned char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(unsigned char c) {
  switch (c) {
    case '!': case '$': case '&': case '\'': case '(': case ')': case '*': case '+': case ',': case ';': case '=':
      return true;
    default:
      return false;
  }
}
bool isPchar(unsigned char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@'; }
bool isPathChar(unsigned char c) { return isPchar(c) || c == '/'; }
bool isQueryChar(unsigned char c) { return isPchar(c) || c == '/' || c == '?'; }
bool isUserInfoChar(unsigned char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; }
bool isRegNameChar(unsigned char c) { return isUnreserved(c) || isSubDelim(c); }
bool isIPLiteralChar(unsigned char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; }

// Every byte passes `allowed`, or is "%" followed by two hexadecimal digits.
template <class Allowed>
bool validComponent(std::string_view s, Allowed allowed) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '%') {
      // Both digits must lie inside the string: "%41" at index 0 needs size 3 or more, so "%4" is
      // refused before s[i + 2] is read.
      if (i + 2 >= s.size() || !isHex(static_cast<unsigned char>(s[i + 1])) ||
          !isHex(static_cast<unsigned char>(s[i + 2])))
        return false;
      i += 2;
    } else if (!allowed(c)) {
      return false;
    }
  }
  return true;
}

// The inside of "[...]": an IPv6 address (or a future form) without escapes,
// or an IPv6 address with a zone ID after an escaped "%" (RFC 6874:
// "fe80::1%25en0"; the zone of unreserved characters and escapes).
bool validIPLiteral(std::string_view literal) {
  std::size_t percent = literal.find('%');
  if (percent == std::string_view::npos) return validComponent(literal, isIPLiteralChar);
  // inet_pton needs a terminated string, which a string_view does not promise, hence the copy.
  std::string address(literal.substr(0, percent));
  std::string_view zone = literal.substr(percent);
  in6_addr parsed;
  if (::inet_pton(AF_INET6, address.c_str(), &parsed) != 1) return false;
  // A size of 3 means that nothing follows "%25", and an empty zone is refused.
  if (!zone.starts_with("%25") || zone.size() == 3) return false;
  return validComponent(zone.substr(3), isUnreserved);
}

// RFC 3986, section 5.2.4.
std::string removeDotSegments(std::string_view input) {
  // Consumes `in` from the front and builds `out`. For "/a/b/../c", "/a" and "/b" move over,
  // "/../c" becomes "/c" and takes "/b" back off, and the result is "/a/c".
  std::string in(input);
  std::string out;
  while (!in.empty()) {
    if (in.starts_with("../")) {
      in.erase(0, 3);
    } else if (in.starts_with("./")) {
      in.erase(0, 2);
    } else if (in.starts_with("/./")) {
      // Two characters go, not three: the second slash stays as the start of the next segment.
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../") || in == "/..") {
      in = in.size() == 3 ? std::string("/") : in.substr(3);
      // Takes the last segment off together with its slash. With nothing left to take, ".." has no
      // effect, so "/../x" gives "/x".
      std::size_t slash = out.rfind('/');
      out.erase(slash == std::string::npos ? 0 : slash);
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      // The search skips a leading slash, so a segment moves with the slash before it. At least
      // one character moves each time, which lets the loop end; for "//a" that is a single "/", so
      // empty segments survive.
      std::size_t next = in.find('/', in.front() == '/' ? 1 : 0);
      if (next == std::string::npos) next = in.size();
      out.append(in, 0, next);
      in.erase(0, next);
    }
  }
  return out;
}

// Dot segments of a relative path: "." dropped, ".." folds into a preceding
// ordinary segment, leading ".." kept.
std::string normalizeRelativePath(std::string_view p) {
  // A path that ends in a slash or a dot segment names a directory, so the result keeps a final
  // slash: "a/b/.." becomes "a/".
  bool trailing = !p.empty() && (p.back() == '/' || p.ends_with("/.") || p.ends_with("/..") || p == "." || p == "..");
  std::vector<std::string> segments;
  std::size_t i = 0;
  // The bound includes p.size(), so the piece after a final slash is visited too; it is empty and
  // gets skipped, as does the gap in "a//b".
  while (i <= p.size()) {
    std::size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string seg(p.substr(i, j - i));
    if (seg.empty() || seg == ".") {
    } else if (seg == ".." && !segments.empty() && segments.back() != "..") {
      segments.pop_back();
    } else {
      segments.push_back(std::move(seg));
    }
    i = j + 1;
  }
  std::string out = join(segments, "/");
  // "a/.." reduces to nothing but must not become "", because resolvedAgainst reads an empty path
  // as the base's own path. "./" still means the current directory.
  if (out.empty()) return trailing || !p.empty() ? "./" : "";
  if (trailing) out.push_back('/');
  return out;
}

// Splits a raw path into its body and its trailing slashes.
std::pair<std::string_view, std::string_view> splitTrailingSlashes(std::string_view p) {
  std::size_t end = p.size();
  while (end > 0 && p[end - 1] == '/') --end;
  return {p.substr(0, end), p.substr(end)};
}

// "/" passes isPathChar, so a component such as "a/b" adds two segments. "%" does not pass, so the
// input is taken as plain text, not as text already escaped.
std::string escapeSegment(std::string_view component) { return detail::escapeBytes(component, isPathChar); }

}  // namespace

// Cuts the text from the outside in: fragment, query, scheme, authority, and what remains is the
// path. Parts are stored still escaped and are decoded by the accessors. Any part that fails its
// check makes the whole result nullopt.
std::optional<Url> Url::fromString(std::string_view text) {
  for (unsigned char c : text) {
    if (c <= 0x20 || c >= 0x7F) return std::nullopt;
    switch (c) {
      case '"': case '<': case '>': case '\\': case '^': case '`': case '{': case '|': case '}':
        return std::nullopt;
      default:
        break;
    }
  }
  Url url;
  std::string_view rest = text;
  // The fragment goes first, since it may hold "?": in "a#b?c" there is no query. A second "#"
  // fails isQueryChar and is refused.
  if (std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
    std::string_view fragment = rest.substr(hash + 1);
    if (!validComponent(fragment, isQueryChar)) return std::nullopt;
    url.fragment_ = std::string(fragment);
    rest = rest.substr(0, hash);
  }
  if (std::size_t question = rest.find('?'); question != std::string_view::npos) {
    std::string_view query = rest.substr(question + 1);
    if (!validComponent(query, isQueryChar)) return std::nullopt;
    url.query_ = std::string(query);
    rest = rest.substr(0, question);
  }
  if (!rest.empty() && isAlpha(static_cast<unsigned char>(rest[0]))) {
    std::size_t i = 1;
    while (i < rest.size() && (isAlpha(static_cast<unsigned char>(rest[i])) || isDigit(static_cast<unsigned char>(rest[i])) ||
                               rest[i] == '+' || rest[i] == '-' || rest[i] == '.'))
      ++i;
    // Without the ":" the letters belong to the path and `rest` stays untouched. "localhost:80"
    // therefore parses as scheme "localhost" with path "80".
    if (i < rest.size() && rest[i] == ':') {
      url.scheme_ = std::string(rest.substr(0, i));
      rest = rest.substr(i + 1);
    }
  }
  if (rest.starts_with("//")) {
    // Query and fragment are already cut off, so "/" is the one delimiter left that can end the
    // authority.
    std::size_t end = rest.find('/', 2);
    if (end == std::string_view::npos) end = rest.size();
    std::string_view authority = rest.substr(2, end - 2);
    rest = rest.substr(end);
    // Splits at the first "@"; another one would land in the host, where isRegNameChar refuses it.
    if (std::size_t at = authority.find('@'); at != std::string_view::npos) {
      std::string_view userInfo = authority.substr(0, at);
      if (!validComponent(userInfo, isUserInfoChar)) return std::nullopt;
      // The first colon divides user from password, so "u:p:q" gives "u" and "p:q". With no colon,
      // substr up to npos takes the whole text and password_ stays unset, which differs from the
      // empty password of "u:".
      std::size_t colon = userInfo.find(':');
      url.user_ = std::string(userInfo.substr(0, colon));
      if (colon != std::string_view::npos) url.password_ = std::string(userInfo.substr(colon + 1));
      authority = authority.substr(at + 1);
    }
    std::string_view host;
    std::string_view afterHost;
    if (authority.starts_with("[")) {
      std::size_t close = authority.find(']');
      // The bracket at index 1 would mean an empty literal, "[]".
      if (close == std::string_view::npos || close < 2) return std::nullopt;
      if (!validIPLiteral(authority.substr(1, close - 1))) return std::nullopt;
      host = authority.substr(0, close + 1);
      afterHost = authority.substr(close + 1);
      if (!afterHost.empty() && afterHost.front() != ':') return std::nullopt;
    } else {
      std::size_t colon = authority.find(':');
      host = authority.substr(0, colon);
      afterHost = colon == std::string_view::npos ? std::string_view() : authority.substr(colon);
      if (!validComponent(host, isRegNameChar)) return std::nullopt;
    }
    if (!afterHost.empty()) {
      std::string_view port = afterHost.substr(1);
      for (char c : port)
        if (!isDigit(static_cast<unsigned char>(c))) return std::nullopt;
      // "h:" stores an empty port text, not an unset one, so rebuildText writes the colon back
      // while port() answers nullopt.
      url.portText_ = std::string(port);
    }
    url.host_ = std::string(host);
  } else if (url.scheme_.empty()) {
    // A relative reference whose first segment holds ":" would read as a scheme.
    std::string_view first = rest.substr(0, rest.find('/'));
    if (first.find(':') != std::string_view::npos) return std::nullopt;
  }
  if (!validComponent(rest, isPathChar)) return std::nullopt;
  url.path_ = std::string(rest);
  // A parsed URL keeps its text exactly as given; rebuildText is for URLs put together from parts.
  url.text_ = std::string(text);
  return url;
}

std::optional<Url> Url::fromString(std::string_view text, const Url& base) {
  auto reference = fromString(text);
  if (!reference) return std::nullopt;
  return reference->resolvedAgainst(base);
}

Url Url::fileURL(std::string_view path, bool isDirectory) {
  Url url;
  url.scheme_ = "file";
  url.host_ = std::string();
  url.path_ = escapeSegment(path::absolutePath(path));
  if (isDirectory && (url.path_.empty() || url.path_.back() != '/')) url.path_.push_back('/');
  url.rebuildText();
  return url;
}

Url Url::fileURL(std::string_view path) {
  struct stat st;
  std::string absolute = path::absolutePath(path);
  // stat follows symbolic links, so a link to a directory counts as one. A path that cannot be
  // examined counts as a file and gets no trailing slash.
  bool isDirectory = ::stat(absolute.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  return fileURL(absolute, isDirectory);
}

// Must run after any change to the parts, or text_ goes stale. It may also change path_:
// standardizing "s:/a/..//b" yields "//b", stored as "/.//b", and "a/../b:c" yields "b:c", stored
// as "./b:c".
void Url::rebuildText() {
  // Keep derived paths from reading back as something else: without an
  // authority a path may not begin with "//", and in a relative reference the
  // first segment may not hold ":".
  if (!host_ && path_.starts_with("//")) path_.insert(0, "/.");
  if (scheme_.empty() && !host_ && path_.substr(0, path_.find('/')).find(':') != std::string::npos)
    path_.insert(0, "./");
  std::string t;
  if (!scheme_.empty()) t = scheme_ + ":";
  // The optionals are tested for presence, not for content, so an empty host, query or fragment
  // still writes its delimiter.
  if (host_) {
    t += "//";
    if (user_) {
      t += *user_;
      if (password_) t += ":" + *password_;
      t += "@";
    }
    t += *host_;
    if (portText_) t += ":" + *portText_;
  }
  t += path_;
  if (query_) t += "?" + *query_;
  if (fragment_) t += "#" + *fragment_;
  text_ = std::move(t);
}

bool Url::isFileURL() const { return equalsIgnoringCase(scheme_, "file"); }

std::optional<int> Url::port() const {
  if (!portText_ || portText_->empty()) return std::nullopt;
  long value = 0;
  for (char c : *portText_) {
    value = value * 10 + (c - '0');
    // Checking at each digit keeps `value` small however long the text is. 65536 is refused at its
    // last digit, while leading zeros do no harm: "0080" gives 80.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<int>(value);
}

std::optional<std::string> Url::host() const {
  if (!host_) return std::nullopt;
  // An IPv6 literal is answered without its brackets; a zone ID's escapes
  // (its "%25" first) are removed like any others.
  if (host_->size() >= 2 && host_->front() == '[' && host_->back() == ']')
    return removePercentEscapes(std::string_view(*host_).substr(1, host_->size() - 2));
  return removePercentEscapes(*host_);
}

std::optional<std::string> Url::user() const {
  if (!user_) return std::nullopt;
  return removePercentEscapes(*user_);
}

std::optional<std::string> Url::password() const {
  if (!password_) return std::nullopt;
  return removePercentEscapes(*password_);
}

std::string Url::path() const {
  auto decoded = removePercentEscapes(path_);
  if (!decoded) return "";
  while (decoded->size() > 1 && decoded->back() == '/') decoded->pop_back();
  return *decoded;
}

std::vector<std::string> Url::pathComponents() const {
  std::vector<std::string> parts;
  if (path_.starts_with("/")) parts.emplace_back("/");
  // Splitting comes before decoding, so an escaped slash stays inside its component: "/a%2Fb"
  // gives "/" and "a/b". Empty segments are skipped, and a segment that does not decode is
  // returned raw.
  for (auto& segment : split(path_, "/")) {
    if (segment.empty()) continue;
    auto decoded = removePercentEscapes(segment);
    parts.push_back(decoded ? *decoded : segment);
  }
  return parts;
}

std::string Url::lastPathComponent() const {
  auto parts = pathComponents();
  return parts.empty() ? std::string() : parts.back();
}

std::string Url::pathExtension() const {
  std::string last = lastPathComponent();
  return last == "/" ? std::string() : path::pathExtension(last);
}

Url Url::withPath(std::string rawPath) const {
  Url url = *this;
  // After an authority a path must begin with "/", or the text would run it into the host.
  if (url.host_ && !rawPath.empty() && rawPath.front() != '/') rawPath.insert(rawPath.begin(), '/');
  url.path_ = std::move(rawPath);
  url.rebuildText();
  return url;
}

Url Url::appendingPathComponent(std::string_view component, bool isDirectory) const {
  std::string segment;
  if (scheme_.empty() && !host_ && path_.empty()) {
    // The first segment of a relative reference may not hold ":".
    segment = detail::escapeBytes(component, [](unsigned char c) { return isPathChar(c) && c != ':'; });
  } else {
    segment = escapeSegment(component);
  }
  std::string p = path_;
  if (!p.empty() || host_) {
    while (segment.starts_with("/")) segment.erase(0, 1);
    // Joins with exactly one slash added where needed: "/a" and "/a/" with "b" both give "/a/b",
    // and an empty path after a host gives "/b".
    if (p.empty() || p.back() != '/') p.push_back('/');
  }
  p += segment;
  if (isDirectory && (p.empty() || p.back() != '/')) p.push_back('/');
  return withPath(std::move(p));
}

Url Url::appendingPathComponents(const std::vector<std::string>& components) const {
  Url url = *this;
  for (const auto& c : components) url = url.appendingPathComponent(c);
  return url;
}

Url Url::deletingLastPathComponent() const {
  if (path_.empty()) return *this;
  // Both halves are views into path_, so they hold as long as this object's path is unchanged;
  // withPath works on a copy.
  auto [body, trailing] = splitTrailingSlashes(path_);
  if (body.empty()) return withPath("/");
  std::size_t slash = body.rfind('/');
  if (slash == std::string_view::npos) return withPath("./");
  // The slash before the removed name stays: "/a/b/" becomes "/a/".
  return withPath(std::string(body.substr(0, slash + 1)));
}

Url Url::deletingPathExtension() const {
  auto [body, trailing] = splitTrailingSlashes(path_);
  std::size_t nameStart = body.rfind('/');
  nameStart = nameStart == std::string_view::npos ? 0 : nameStart + 1;
  std::string_view name = body.substr(nameStart);
  std::size_t dot = name.rfind('.');
  // A leading dot (".profile") or a final one ("a.") does not start an extension. The search is
  // confined to the last name, so "/a.b/c" is left as it is.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return *this;
  // For "/a/b.txt/" nameStart is 3 and dot is 1, so "/a/b" is kept and the trailing slash put
  // back.
  return withPath(std::string(body.substr(0, nameStart + dot)) + std::string(trailing));
}

Url Url::appendingPathExtension(std::string_view extension) const {
  auto [body, trailing] = splitTrailingSlashes(path_);
  if (body.empty() || extension.empty() || extension.find('/') != std::string_view::npos) return *this;
  return withPath(std::string(body) + "." + escapeSegment(extension) + std::string(trailing));
}

Url Url::standardized() const {
  if (path_.starts_with("/")) return withPath(removeDotSegments(path_));
  return withPath(normalizeRelativePath(path_));
}

Url Url::resolvingSymlinks() const {
  if (!isFileURL()) return *this;
  std::string resolved = path::resolvingSymlinksInPath(path());
  // path() strips trailing slashes, so the directory mark has to be read from the raw path.
  bool directory = path_.size() > 1 && path_.back() == '/';
  Url url = fileURL(resolved, directory);
  url.query_ = query_;
  url.fragment_ = fragment_;
  // fileURL built the text before the query and fragment were copied in.
  url.rebuildText();
  return url;
}

// Picks each part from the reference or the base, following RFC 3986, section 5.2.2. The first
// part the reference has, in the order scheme, host, path, query, decides how much comes from the
// base.
Url Url::resolvedAgainst(const Url& base) const {
  Url t;
  if (!scheme_.empty()) {
    t = *this;
    t.path_ = removeDotSegments(path_);
  } else {
    if (host_) {
      t.user_ = user_;
      t.password_ = password_;
      t.host_ = host_;
      t.portText_ = portText_;
      t.path_ = removeDotSegments(path_);
      t.query_ = query_;
    } else {
      if (path_.empty()) {
        t.path_ = base.path_;
        // An empty reference keeps the base's query, while "?x" replaces it on the same path.
        t.query_ = query_ ? query_ : base.query_;
      } else {
        if (path_.starts_with("/")) {
          t.path_ = removeDotSegments(path_);
        } else {
          std::string merged;
          if (base.host_ && base.path_.empty()) {
            merged = "/" + path_;
          } else {
            std::size_t slash = base.path_.rfind('/');
            // The base's last segment is replaced: "/b/c" with "d" gives "/b/d". Dot segments are
            // removed after the merge, so that ".." can climb into the base's directories.
            merged = slash == std::string::npos ? path_ : base.path_.substr(0, slash + 1) + path_;
          }
          t.path_ = removeDotSegments(merged);
        }
        t.query_ = query_;
      }
      t.user_ = base.user_;
      t.password_ = base.password_;
      t.host_ = base.host_;
      t.portText_ = base.portText_;
    }
    t.scheme_ = base.scheme_;
  }
  // The base's fragment is not inherited, even by an empty reference.
  t.fragment_ = fragment_;
  t.rebuildText();
  return t;
}

}  // namespace foundation
