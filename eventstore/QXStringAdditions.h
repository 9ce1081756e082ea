// NSString(QXAdditions): a new UUID text and replacing several texts in turn.
#pragma once

#include <string>
#include <vector>

// A new random UUID in its 36-character 8-4-4-4-12 form.
std::string stringWithUUID();

// Replaces every occurrence of from[i] by to[i], for i in order, each step
// working on the result of the one before. Only as many pairs are replaced as
// both lists hold; an empty from[i] replaces nothing.
std::string replaceArray(const std::string& text, const std::vector<std::string>& from,
                         const std::vector<std::string>& to);
