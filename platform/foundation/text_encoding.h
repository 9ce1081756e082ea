// Text encodings: the character sets that text is converted to and from when
// it crosses into a byte format, named by IANA character-set names ("utf-8",
// "iso-8859-1", ...). Our strings are UTF-8; other encodings go through the
// C library's iconv.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

class TextEncoding {
 public:
  static TextEncoding ascii();
  static TextEncoding utf8();
  // The encoding of an IANA character-set name (case ignored) that the
  // system's converters know; nothing for an unknown name, and for names
  // that are no plain character-set name (holding "/", "," or blanks).
  static std::optional<TextEncoding> fromIANACharsetName(std::string_view name);

  // The name as given to fromIANACharsetName, in lower case ("us-ascii" and
  // "utf-8" for the built-in two).
  const std::string& name() const { return *name_; }
  bool isUTF8() const { return kind_ == Kind::UTF8; }
  bool isASCII() const { return kind_ == Kind::ASCII; }

  // The bytes as UTF-8 text; nothing when they are not valid in this
  // encoding.
  std::optional<std::string> decode(std::string_view bytes) const;
  // UTF-8 text in this encoding; nothing when the text is not valid UTF-8 or
  // holds a character the encoding cannot express.
  std::optional<std::string> encode(std::string_view text) const;

  bool operator==(const TextEncoding& other) const { return kind_ == other.kind_ && name_ == other.name_; }

 private:
  enum class Kind { ASCII, UTF8, Converted };
  // Names are kept once per process, so that an encoding is two words to
  // copy: decoders hand them around for every text.
  TextEncoding(Kind kind, const std::string* name) : kind_(kind), name_(name) {}
  Kind kind_;
  const std::string* name_;
};

// The length of UTF-8 text in UTF-16 code units, as the platform's strings
// count characters (a character outside the Basic Multilingual Plane counts
// two). Bytes that are not UTF-8 count one each.
std::size_t utf16Length(std::string_view text);

}  // namespace foundation
