// Path-string operations with the platform's component semantics.
#include "foundation/path_utils.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <deque>

namespace foundation::path {
namespace {

// The path without trailing slashes; "/" (or "//") stays "/".
std::string_view stripTrailingSlashes(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  return path;
}

// Collapses runs of "/" and drops a trailing "/" (except for the root).
std::string cleanSlashes(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    // Drops a slash that follows one already kept: "//a//b/" becomes "/a/b/" here and "/a/b" after
    // the last step.
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out.push_back(c);
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

// Position of the dot that starts the extension of a single component, or npos.
std::size_t extensionDot(std::string_view name) {
  std::size_t dot = name.rfind('.');
  // A leading dot belongs to the name and a final dot has nothing after it, so ".profile" and "a."
  // have no extension; for "a.tar.gz" the result is 5, the last dot.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::string_view::npos;
  return dot;
}

std::vector<std::string> splitComponents(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t i = 0;
  while (i < path.size()) {
    std::size_t j = path.find('/', i);
    if (j == std::string_view::npos) j = path.size();
    // Empty pieces are skipped, so "//a//b/" gives "a", "b" and "/" gives nothing. Whether the
    // path was absolute is lost; callers check that themselves.
    if (j > i) parts.emplace_back(path.substr(i, j - i));
    i = j + 1;
  }
  return parts;
}

std::string homeOfCurrentUser() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  struct passwd pw, *result = nullptr;
  char buffer[4096];
  if (getpwuid_r(getuid(), &pw, buffer, sizeof buffer, &result) == 0 && result && result->pw_dir)
    return result->pw_dir;
  return "/";
}

}  // namespace

std::string lastPathComponent(std::string_view path) {
  path = stripTrailingSlashes(path);
  if (path == "/") return "/";
  std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string pathExtension(std::string_view path) {
  std::string name = lastPathComponent(path);
  std::size_t dot = extensionDot(name);
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string deletingLastPathComponent(std::string_view path) {
  path = stripTrailingSlashes(path);
  if (path == "/") return "/";
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return "";
  // For "/a//b" the cut leaves "/a/", stripped to "/a"; an empty remainder, as for "/a", means the
  // parent is the root.
  std::string_view parent = stripTrailingSlashes(path.substr(0, slash));
  if (parent.empty()) return "/";
  return cleanSlashes(parent);
}

std::string deletingPathExtension(std::string_view path) {
  path = stripTrailingSlashes(path);
  std::size_t slash = path.rfind('/');
  // The dot is looked for in the last component only, so "/a.b/c" stays whole while "/a.b/c.txt"
  // becomes "/a.b/c".
  std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  std::size_t dot = extensionDot(path.substr(nameStart));
  if (dot == std::string_view::npos) return cleanSlashes(path);
  return cleanSlashes(path.substr(0, nameStart + dot));
}

std::string appendingPathComponent(std::string_view path, std::string_view component) {
  if (path.empty()) return cleanSlashes(component);
  if (component.empty()) return cleanSlashes(path);
  // The component goes below the path even when it starts with a slash: "/a" and "/b" join as
  // "/a//b", cleaned to "/a/b".
  std::string joined(path);
  joined.push_back('/');
  joined.append(component);
  return cleanSlashes(joined);
}

std::string appendingPathComponents(std::string_view path, const std::vector<std::string>& components) {
  std::string out(path);
  for (const auto& c : components) out = appendingPathComponent(out, c);
  return out;
}

std::string appendingPathExtension(std::string_view path, std::string_view extension) {
  std::string base = cleanSlashes(path);
  if (base.empty() || base == "/" || extension.empty() || extension.find('/') != std::string_view::npos) return base;
  return base + "." + std::string(extension);
}

std::vector<std::string> pathComponents(std::string_view path) {
  std::vector<std::string> parts;
  if (path.empty()) return parts;
  if (path.front() == '/') parts.emplace_back("/");
  for (auto& p : splitComponents(path)) parts.push_back(std::move(p));
  // The trailing slash becomes a last component: "/a/" gives "/", "a", "/". The check on parts
  // keeps "//" at a single "/".
  if (path.size() > 1 && path.back() == '/' && parts.size() > 1) parts.emplace_back("/");
  return parts;
}

std::string pathWithComponents(const std::vector<std::string>& components) {
  std::string out;
  // The first component is taken as it is, so a leading "/" makes the result absolute: "/", "a",
  // "b" gives "/a", then "/a/b".
  for (const auto& c : components) out = out.empty() ? c : appendingPathComponent(out, c);
  return cleanSlashes(out);
}

bool isAbsolutePath(std::string_view path) { return !path.empty() && path.front() == '/'; }

std::string expandingTildeInPath(std::string_view path) {
  if (path.empty() || path.front() != '~') return std::string(path);
  std::size_t slash = path.find('/');
  // For "~bob/x" the slash is at 4, so the name is the 3 characters from 1 and `rest` is "/x"; a
  // bare "~" leaves the name empty, meaning the current user.
  std::string_view user = path.substr(1, slash == std::string_view::npos ? std::string_view::npos : slash - 1);
  std::string rest = slash == std::string_view::npos ? std::string() : std::string(path.substr(slash));
  std::string home;
  if (user.empty()) {
    home = homeOfCurrentUser();
  } else {
    struct passwd pw, *result = nullptr;
    char buffer[4096];
    std::string name(user);
    if (getpwnam_r(name.c_str(), &pw, buffer, sizeof buffer, &result) != 0 || !result || !result->pw_dir)
      return std::string(path);
    home = result->pw_dir;
  }
  return cleanSlashes(home + rest);
}

std::string standardizingPath(std::string_view input) {
  std::string expanded = expandingTildeInPath(input);
  bool absolute = isAbsolutePath(expanded);
  std::vector<std::string> out;
  for (auto& part : splitComponents(expanded)) {
    if (part == ".") continue;
    // In an absolute path ".." removes the component before it and stops at the root: "/a/../../b"
    // gives "/b". A relative path keeps it, so "a/../b" is unchanged.
    if (part == ".." && absolute) {
      if (!out.empty()) out.pop_back();
      continue;
    }
    out.push_back(std::move(part));
  }
  std::string result = absolute ? "/" : "";
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (i > 0) result.push_back('/');
    result += out[i];
  }
  // A relative path made only of "." parts, such as "./.", comes out empty and is given as "."; an
  // empty input stays empty.
  if (result.empty() && !expanded.empty()) return ".";
  return result;
}

std::string resolvingSymlinksInPath(std::string_view input) {
  std::string expanded = expandingTildeInPath(input);
  if (!isAbsolutePath(expanded)) return standardizingPath(expanded);
  std::deque<std::string> pending;
  for (auto& p : splitComponents(expanded)) pending.push_back(std::move(p));
  std::string resolved = "/";
  int linksFollowed = 0;
  bool exists = true;  // once a component is missing, the rest is only textual
  while (!pending.empty()) {
    std::string part = std::move(pending.front());
    pending.pop_front();
    if (part == ".") continue;
    if (part == "..") {
      // Links found before this part have already been followed, so ".." leads to the parent of a
      // link's target, not to the directory that held the link.
      resolved = deletingLastPathComponent(resolved);
      continue;
    }
    std::string candidate = appendingPathComponent(resolved, part);
    struct stat st;
    // At most 40 links are followed, so links that point at each other can't loop forever; after
    // that the remaining parts are appended as text.
    if (exists && linksFollowed < 40 && lstat(candidate.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) {
        char target[PATH_MAX];
        ssize_t n = readlink(candidate.c_str(), target, sizeof target - 1);
        if (n > 0) {
          ++linksFollowed;
          // readlink() writes no terminating null, so the length comes from n.
          std::string_view link(target, static_cast<std::size_t>(n));
          auto parts = splitComponents(link);
          // The target's parts go before those left and are resolved in turn. A relative target
          // starts from the link's directory, still in `resolved`: "/a/l" pointing to "../b" goes
          // from "/a" to "/" to "/b". An absolute one restarts at the root.
          pending.insert(pending.begin(), parts.begin(), parts.end());
          if (isAbsolutePath(link)) resolved = "/";
          continue;
        }
      }
    } else {
      exists = false;
    }
    resolved = std::move(candidate);
  }
  return resolved;
}

std::string currentDirectoryPath() {
  char buffer[PATH_MAX];
  if (getcwd(buffer, sizeof buffer)) return buffer;
  return "/";
}

std::string absolutePath(std::string_view path) {
  if (isAbsolutePath(path)) return std::string(path);
  if (path.empty()) return currentDirectoryPath();
  return appendingPathComponent(currentDirectoryPath(), path);
}

bool hasPathPrefix(std::string_view path, std::string_view base) {
  if (base.empty()) return false;
  if (base == "/") return isAbsolutePath(path);
  base = stripTrailingSlashes(base);
  // Past this test path is at least as long as base, so the index below is in range. The next
  // character must be a slash: "/ab" is not under "/a".
  if (path.substr(0, base.size()) != base) return false;
  return path.size() == base.size() || path[base.size()] == '/';
}

bool isSingleFileName(std::string_view name) {
  // The length 2 is given because the literal would otherwise end at its null byte, which must be
  // searched for too.
  return !name.empty() && name != "." && name != ".." && name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

}  // namespace foundation::path
