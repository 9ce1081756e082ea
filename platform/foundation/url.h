// URL values (RFC 3986): parsing and strict validation of URL text, the parts
// raw and unescaped, file URLs, path-component operations and resolution of
// relative references. Device URLs, action URLs and file locations are all
// held as foundation::Url.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

class Url {
 public:
  // The empty relative reference (""), so that Url can be a plain member.
  Url() = default;

  // A URL or a relative reference, or nothing when the text is not one: a
  // space, a control or non-ASCII byte, a character no URL may hold
  // (" < > \ ^ ` { | }), a "%" without two hexadecimal digits, a second "#", a
  // bracket outside an IPv6 host, a "%" in it other than the "%25" before a
  // zone ID (RFC 6874: "[fe80::1%25en0]"), a non-numeric port or a "@" in the
  // authority's host all refuse the text. The text is kept exactly as given.
  static std::optional<Url> fromString(std::string_view text);
  // The reference resolved against base (RFC 3986, section 5.2). A reference
  // with a scheme stands on its own (its dot segments removed).
  static std::optional<Url> fromString(std::string_view text, const Url& base);

  // The file URL of a path: a relative path is read against the current
  // folder; characters a path may not hold in a URL are escaped; a folder
  // ends with "/". The one-argument form asks the file system whether the
  // path is a folder.
  static Url fileURL(std::string_view path, bool isDirectory);
  static Url fileURL(std::string_view path);

  // The whole text.
  const std::string& absoluteString() const { return text_; }
  std::string description() const { return text_; }

  // The scheme as written ("" for a relative reference).
  const std::string& scheme() const { return scheme_; }
  bool isFileURL() const;
  bool hasAuthority() const { return host_.has_value(); }

  // Raw parts, as they stand in the text (escapes kept). Absent parts are
  // nothing; present but empty parts are "".
  const std::optional<std::string>& userRaw() const { return user_; }
  const std::optional<std::string>& passwordRaw() const { return password_; }
  const std::optional<std::string>& hostRaw() const { return host_; }
  const std::string& pathRaw() const { return path_; }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }
  std::optional<int> port() const;

  // Parts unescaped once; nothing when absent or when the unescaped bytes
  // are not UTF-8 text. An IPv6 host comes without its brackets, with its
  // zone ID after a plain "%" ("fe80::1%en0", as getaddrinfo takes it).
  std::optional<std::string> host() const;
  std::optional<std::string> user() const;
  std::optional<std::string> password() const;
  // The path unescaped once, without a trailing "/" (except the root "/");
  // "" when there is none or it does not unescape to UTF-8 text. For file
  // URLs this is the file-system path.
  std::string path() const;

  // Path components, unescaped: "/a/b/" gives {"/", "a", "b"}.
  std::vector<std::string> pathComponents() const;
  std::string lastPathComponent() const;
  std::string pathExtension() const;

  // Path operations keep the scheme, authority, query and fragment. A
  // component is escaped as a path segment ("/" in it separates segments).
  Url appendingPathComponent(std::string_view component, bool isDirectory = false) const;
  Url appendingPathComponents(const std::vector<std::string>& components) const;
  // "/a/b" and "/a/b/" give "/a/"; "/" stays "/"; a single relative
  // segment gives "./".
  Url deletingLastPathComponent() const;
  Url deletingPathExtension() const;
  Url appendingPathExtension(std::string_view extension) const;
  // Dot segments removed from the path ("/a/./b/../c" -> "/a/c"); relative
  // paths keep their leading "..".
  Url standardized() const;
  // For file URLs: the URL of the path with symbolic links resolved and
  // standardized (a trailing "/" kept); other URLs are returned unchanged.
  Url resolvingSymlinks() const;
  // This reference resolved against base.
  Url resolvedAgainst(const Url& base) const;

  bool operator==(const Url& other) const { return text_ == other.text_; }
  bool operator<(const Url& other) const { return text_ < other.text_; }

 private:
  void rebuildText();
  Url withPath(std::string rawPath) const;

  std::string text_;
  std::string scheme_;
  std::optional<std::string> user_;
  std::optional<std::string> password_;
  std::optional<std::string> host_;      // present exactly when there is an authority
  std::optional<std::string> portText_;  // the digits after ":" (may be "")
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
};

}  // namespace foundation

template <>
struct std::hash<foundation::Url> {
  std::size_t operator()(const foundation::Url& url) const noexcept {
    return std::hash<std::string>()(url.absoluteString());
  }
};
