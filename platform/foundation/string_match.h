// Text comparisons of predicates: "like" (the whole text against a pattern
// with "*" and "?") and "contains", optionally ignoring case and diacritical
// marks, as lookups of names by pattern use them.
#pragma once

#include <string_view>

namespace foundation {

struct MatchOptions {
  bool caseInsensitive = true;       // [c]
  bool diacriticInsensitive = true;  // [d]
};

// Whether the whole text matches the pattern, in which "*" stands for any run
// of characters (also none) and "?" for exactly one character; every other
// character of the pattern stands for itself.
bool likeMatches(std::string_view text, std::string_view pattern, MatchOptions options = {});
// Whether part occurs in text (an empty part occurs in every text).
bool containsMatches(std::string_view text, std::string_view part, MatchOptions options = {});

}  // namespace foundation
