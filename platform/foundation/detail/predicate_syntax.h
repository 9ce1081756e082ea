// What the predicate reader and printer agree on: the keywords, which a key
// must escape with "#", and the characters of identifiers and placeholders.
#pragma once

#include <string_view>

#include "foundation/strings.h"

namespace foundation::predicate_syntax {

inline bool isKeyword(std::string_view word) {
  static constexpr std::string_view kKeywords[] = {"AND", "OR",    "NOT", "IN",    "TRUEPREDICATE", "FALSEPREDICATE",
                                                   "NIL", "NULL",  "YES", "NO",    "TRUE",          "FALSE",
                                                   "CAST"};
  std::string upper = uppercase(word);
  for (auto keyword : kKeywords)
    if (upper == keyword) return true;
  return false;
}

inline bool isIdentifierStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
inline bool isIdentifierChar(char c) { return isIdentifierStart(c) || (c >= '0' && c <= '9'); }

// "__$<" letters, digits and "_" ">$__": the placeholders that programs put
// in place of key paths they must not know.
inline constexpr std::string_view kPlaceholderOpen = "__$<";
inline constexpr std::string_view kPlaceholderClose = ">$__";

// The length of the placeholder at the start of text, 0 when there is none.
inline std::size_t placeholderLength(std::string_view text) {
  if (text.substr(0, kPlaceholderOpen.size()) != kPlaceholderOpen) return 0;
  std::size_t i = kPlaceholderOpen.size();
  while (i < text.size() && isIdentifierChar(text[i])) ++i;
  if (text.substr(i, kPlaceholderClose.size()) != kPlaceholderClose) return 0;
  return i + kPlaceholderClose.size();
}

// One component of a key path: an identifier (a keyword among them, which
// the printer escapes) or a placeholder.
inline bool isKeyPathComponent(std::string_view text) {
  if (text.empty()) return false;
  if (placeholderLength(text) == text.size()) return true;
  if (!isIdentifierStart(text[0])) return false;
  for (char c : text)
    if (!isIdentifierChar(c)) return false;
  return true;
}

inline bool isKeyPath(std::string_view text) {
  if (text.empty()) return false;
  for (const auto& component : split(text, "."))
    if (!isKeyPathComponent(component)) return false;
  return true;
}

}  // namespace foundation::predicate_syntax
