// Model families.
#include "utilityhost/TVKModelFamily.h"

#include <algorithm>
#include <cctype>

// Searches the name for the family word, lowering only the name's letters because the word is
// already lower case; no name means false.
bool isPlotwellFamily(const std::optional<std::string>& modelName) {
  if (!modelName) return false;
  static const std::string kFamily = "plotwell";
  auto it = std::search(modelName->begin(), modelName->end(), kFamily.begin(), kFamily.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == b;
  });
  return it != modelName->end();
}
