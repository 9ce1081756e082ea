// The test program's own SSLogvImpl: it keeps every line logged, so tests can
// check what the code under test logged and at which level.
#pragma once

#include <string>
#include <vector>

namespace shtest {

struct LogLine {
  int level;
  std::string text;
};

// Every line logged so far, and clearing them.
std::vector<LogLine> loggedLines();
void clearLoggedLines();
// True when a line at the level contains the text.
bool logged(int level, const std::string& text);

}  // namespace shtest
