// Operations on file-system path strings, component by component, with the
// platform's path-string semantics: "/" is its own first component, repeated
// and trailing slashes are not components, extensions follow the last dot of
// the last component unless the name begins with that dot.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace foundation::path {

// "/a/b.txt" -> "b.txt", "/a/b/" -> "b", "/" -> "/", "" -> "".
std::string lastPathComponent(std::string_view path);
// "/a/b.tar.gz" -> "gz", "/a/.profile" -> "", "/a/b." -> "".
std::string pathExtension(std::string_view path);
// "/a/b" -> "/a", "/a" -> "/", "/" -> "/", "b" -> "", "a/b/" -> "a".
std::string deletingLastPathComponent(std::string_view path);
// "/a/b.txt" -> "/a/b", "/a/b.d/" -> "/a/b", ".profile" -> ".profile".
std::string deletingPathExtension(std::string_view path);
// Joins with exactly one "/" and drops a trailing "/": ("/a/", "b") -> "/a/b",
// ("", "b") -> "b", ("/", "b/") -> "/b".
std::string appendingPathComponent(std::string_view path, std::string_view component);
std::string appendingPathComponents(std::string_view path, const std::vector<std::string>& components);
// ("/a/b", "txt") -> "/a/b.txt", ("/a/b/", "txt") -> "/a/b.txt"; "" and "/"
// and an extension holding "/" give the path unchanged (with the trailing
// slash dropped).
std::string appendingPathExtension(std::string_view path, std::string_view extension);
// "/a/b" -> {"/", "a", "b"}, "a//b/" -> {"a", "b", "/"} (a trailing slash is
// kept as a last "/" component, so pathWithComponents gives the path back).
std::vector<std::string> pathComponents(std::string_view path);
std::string pathWithComponents(const std::vector<std::string>& components);

bool isAbsolutePath(std::string_view path);
// A leading "~" becomes $HOME (or the account's home), "~name" that user's
// home; other paths are returned as they are.
std::string expandingTildeInPath(std::string_view path);
// Textual clean-up: the tilde expanded, "." and empty components dropped,
// ".." folded into its parent in absolute paths (and "/.." into "/"); no
// trailing slash. Relative paths keep their leading "..".
std::string standardizingPath(std::string_view path);
// The standardized path with every symbolic link of its existing leading part
// replaced by its target (relative targets read against their folder); the
// part that does not exist is kept as written. Relative paths are only
// standardized.
std::string resolvingSymlinksInPath(std::string_view path);
// An absolute form of path: relative paths are read against the current
// folder; not standardized.
std::string absolutePath(std::string_view path);
std::string currentDirectoryPath();
// True when the path equals base or lies below it (both taken as given).
bool hasPathPrefix(std::string_view path, std::string_view base);
// True when the text names one entry of a folder: not empty, not "." or
// "..", and without "/" or NUL. Names read from files and settings (an
// executable, a domain) are checked with it before they become paths.
bool isSingleFileName(std::string_view name);

}  // namespace foundation::path
