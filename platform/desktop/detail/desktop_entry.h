// The freedesktop key-file format of desktop entries and mimeapps.list:
// groups of key=value lines, string escapes, ';'-separated lists, and the
// quoting rules and field codes of the Exec key. Desktop entries of other
// programs are outside input: the readers accept anything and never fail hard.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace desktop::detail {

// One parsed key file. Groups and keys keep their file order; a repeated key
// keeps its first value, as freedesktop key-file readers do.
class KeyFile {
 public:
  struct Group {
    std::string name;
    std::vector<std::pair<std::string, std::string>> entries;  // raw (still escaped) values
  };

  // Lines that are neither comments, groups nor key=value pairs are skipped;
  // entries before the first group are dropped. Never fails.
  static KeyFile parse(std::string_view text);

  const std::vector<Group>& groups() const { return groups_; }
  const Group* group(std::string_view name) const;
  // The raw value, nullopt when absent. Localized keys ("Name[de]") are
  // separate keys.
  std::optional<std::string> raw(std::string_view group, std::string_view key) const;
  // The value with the string escapes (\s \n \t \r \\) undone.
  std::optional<std::string> string(std::string_view group, std::string_view key) const;
  // A ';'-separated list with "\;" kept inside items; empty items dropped.
  std::vector<std::string> list(std::string_view group, std::string_view key) const;
  // "true" (or "1") is true; anything else false.
  bool boolean(std::string_view group, std::string_view key) const;

 private:
  std::vector<Group> groups_;
};

// Escapes a string value for writing: backslash, line ends, tabs and a
// leading space.
std::string escapeValue(std::string_view value);
std::string unescapeValue(std::string_view value);
// The ';'-terminated form of a list, each item escaped ("a;b\;c;").
std::string listValue(const std::vector<std::string>& items);

// One argument of an Exec line: bare when it needs no quoting, else in
// double quotes with '"', '`', '$' and '\' escaped by a backslash; '%' is
// doubled either way. The result still goes through escapeValue.
std::string quoteExecArgument(std::string_view argument);
// Splits an (already unescaped) Exec value into its arguments, undoing the
// quoting. Field codes stay as they are ("%u"); "%%" becomes "%" in plain
// text. Nothing for an unterminated quote or an empty line.
std::optional<std::vector<std::string>> splitExec(std::string_view exec);

// The command lines to run for targets (URLs or paths). %u/%f take one
// target, so several targets give one command line each; %U/%F take them
// all; %c becomes the name, %k the entry's path; %i, %d, %D, %n, %N, %v and
// %m are dropped. Without any target field code the targets are appended,
// as xdg-open does. Empty when the Exec value is unusable.
std::vector<std::vector<std::string>> expandExec(std::string_view exec, const std::vector<std::string>& targets,
                                                 const std::string& name, const std::string& entryPath);

// Replaces or adds key=value in one group of a key file's text, keeping every
// other line as it is; the group is added at the end when missing. The same
// edit xdg-mime makes to mimeapps.list.
std::string setKeyInText(std::string_view text, std::string_view group, std::string_view key,
                         std::string_view value);

}  // namespace desktop::detail
