// Text encodings by IANA character-set name, over iconv for everything but
// ASCII and UTF-8.
#include "foundation/text_encoding.h"

#include <errno.h>
#include <iconv.h>

#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "foundation/strings.h"

namespace foundation {
namespace {

bool allASCII(std::string_view bytes) {
  for (unsigned char c : bytes)
    if (c >= 0x80) return false;
  return true;
}

// Whether iconv converts between the name and UTF-8; remembered per name,
// since opening a converter costs far more than a conversion of a short text.
bool iconvKnows(const std::string& name) {
  static std::mutex mutex;
  static std::unordered_map<std::string, bool> known;
  std::lock_guard lock(mutex);
  if (auto it = known.find(name); it != known.end()) return it->second;
  bool ok = true;
  for (const auto& [to, from] : {std::pair{"UTF-8", name.c_str()}, std::pair{name.c_str(), "UTF-8"}}) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
      ok = false;
      break;
    }
    iconv_close(cd);
  }
  if (known.size() < 256) known.emplace(name, ok);
  return ok;
}

// One whole conversion; nothing on an invalid or inexpressible sequence.
std::optional<std::string> convert(const char* to, const char* from, std::string_view input) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string out(input.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(input.data());
  std::size_t inLeft = input.size();
  std::size_t done = 0;
  bool flushing = false, ok = true;
  while (true) {
    char* outPtr = out.data() + done;
    std::size_t outLeft = out.size() - done;
    // After the input, one call without input writes a stateful encoding's
    // return to its initial shift state.
    std::size_t r = flushing ? iconv(cd, nullptr, nullptr, &outPtr, &outLeft) : iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    done = out.size() - outLeft;
    if (r == static_cast<std::size_t>(-1)) {
      if (errno == E2BIG) {
        out.resize(out.size() * 2);
        continue;
      }
      ok = false;  // EILSEQ or EINVAL: not valid, or not expressible
      break;
    }
    if (flushing) break;
    flushing = true;
  }
  iconv_close(cd);
  if (!ok) return std::nullopt;
  out.resize(done);
  return out;
}

}  // namespace

namespace {

// The names of the encodings made so far; the set only grows, and is bounded
// by the names the system's converters know.
const std::string* internedName(const std::string& name) {
  static std::mutex mutex;
  static std::unordered_set<std::string> names;
  std::lock_guard lock(mutex);
  return &*names.insert(name).first;
}

}  // namespace

TextEncoding TextEncoding::ascii() {
  static const std::string name = "us-ascii";
  return TextEncoding(Kind::ASCII, &name);
}
TextEncoding TextEncoding::utf8() {
  static const std::string name = "utf-8";
  return TextEncoding(Kind::UTF8, &name);
}

std::optional<TextEncoding> TextEncoding::fromIANACharsetName(std::string_view name) {
  std::string lower = lowercase(name);
  if (lower.empty() || lower.size() > 64) return std::nullopt;
  for (char c : lower)
    if (c == '/' || c == ',' || c == ' ' || c == '\t' || static_cast<unsigned char>(c) < 0x20 ||
        static_cast<unsigned char>(c) >= 0x7F)
      return std::nullopt;
  if (lower == "utf-8" || lower == "utf8") return utf8();
  if (lower == "us-ascii" || lower == "ascii") return ascii();
  if (!iconvKnows(lower)) return std::nullopt;
  return TextEncoding(Kind::Converted, internedName(lower));
}

std::optional<std::string> TextEncoding::decode(std::string_view bytes) const {
  switch (kind_) {
    case Kind::ASCII:
      if (!allASCII(bytes)) return std::nullopt;
      return std::string(bytes);
    case Kind::UTF8:
      if (!isValidUTF8(bytes)) return std::nullopt;
      return std::string(bytes);
    case Kind::Converted:
      if (allASCII(bytes) && name_->rfind("iso-8859", 0) == 0) return std::string(bytes);
      return convert("UTF-8", name_->c_str(), bytes);
  }
  return std::nullopt;
}

std::optional<std::string> TextEncoding::encode(std::string_view text) const {
  if (!isValidUTF8(text)) return std::nullopt;
  switch (kind_) {
    case Kind::ASCII:
      if (!allASCII(text)) return std::nullopt;
      return std::string(text);
    case Kind::UTF8:
      return std::string(text);
    case Kind::Converted:
      if (allASCII(text) && name_->rfind("iso-8859", 0) == 0) return std::string(text);
      return convert(name_->c_str(), "UTF-8", text);
  }
  return std::nullopt;
}

std::size_t utf16Length(std::string_view text) {
  std::size_t units = 0;
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t n = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
    if (i + n > text.size()) n = 1;
    for (std::size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) n = 1;
    units += n == 4 ? 2 : 1;
    i += n;
  }
  return units;
}

}  // namespace foundation
