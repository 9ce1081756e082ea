#include "core/runtime/detail/DMStandardFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

std::string DMSystemPath(const std::string& path) {
  const char* root = std::getenv("QX_SYSTEM_ROOT");
  if (!root || !*root) return path;
  std::string r(root);
  while (r.size() > 1 && r.back() == '/') r.pop_back();
  return r + path;
}

std::string DMUserLogsDirectory() {
  const char* state = std::getenv("XDG_STATE_HOME");
  if (state && state[0] == '/') return state;
  const char* home = std::getenv("HOME");
  std::string h = home && *home ? home : "";
  if (h.empty()) {
    if (struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) h = pw->pw_dir;
  }
  return h + "/.local/state";
}
