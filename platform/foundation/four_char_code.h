// Four-character codes: the 32-bit numbers of event classes, event IDs,
// parameter keywords, scripting terms and vendor messages, whose four bytes,
// most significant first, are the four characters ('QXSN' = 0x5158534E).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace foundation {

// The code of a text; shorter text is padded with blanks, longer text cut
// after four bytes.
constexpr std::uint32_t fourCharCode(std::string_view code) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value = (value << 8) | static_cast<std::uint8_t>(i < code.size() ? code[i] : ' ');
  return value;
}

// The four characters of a code, as bytes (they need not be printable).
inline std::string fourCharCodeString(std::uint32_t code) {
  return {static_cast<char>(code >> 24), static_cast<char>((code >> 16) & 0xFF), static_cast<char>((code >> 8) & 0xFF),
          static_cast<char>(code & 0xFF)};
}

// The code of exactly four bytes; nothing for text of another length.
inline std::optional<std::uint32_t> fourCharCodeFromString(std::string_view text) {
  if (text.size() != 4) return std::nullopt;
  return fourCharCode(text);
}

}  // namespace foundation
