// Reading and writing the key-file format of desktop entries.
#include "desktop/detail/desktop_entry.h"

#include "foundation/strings.h"

namespace desktop::detail {
namespace {

// Reads, edits and writes key-file text, and turns Exec values into argument lists. KeyFile::parse
// stores values still escaped, and the accessors undo the escapes when asked. An Exec value has
// two layers, string escapes outside and argument quoting inside: readers go through
// KeyFile::string before splitExec or expandExec, and writers through quoteExecArgument before
// escapeValue. setKeyInText edits the text itself and not a KeyFile, so comments and unknown lines
// survive. The functions share no state.
std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The views point into text and live only as long as it does. "a\n\nb\n" gives "a", "" and "b":
// blank lines count, but a final line end adds no empty line.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      if (start < text.size()) out.push_back(text.substr(start));
      break;
    }
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// Trims for itself because setKeyInText passes lines untrimmed. The name is a view into the line,
// without the brackets; "[]" is a header with an empty name.
bool isGroupHeader(std::string_view line, std::string_view* name) {
  line = trimBlanks(line);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return false;
  if (name) *name = line.substr(1, line.size() - 2);
  return true;
}

// Characters that make an Exec argument need quotes (the reserved characters
// of the freedesktop desktop-entry format).
bool needsQuoting(std::string_view arg) {
  // An empty argument must be written as "" or it would vanish between the blanks when the line is
  // split again.
  if (arg.empty()) return true;
  for (char c : arg) {
    switch (c) {
      case ' ': case '\t': case '\n': case '"': case '\'': case '\\': case '>': case '<': case '~': case '|':
      case '&': case ';': case '$': case '*': case '?': case '#': case '(': case ')': case '`': case '=':
        return true;
      default:
        break;
    }
  }
  return false;
}

// One argument of a split Exec line, remembering whether it was a field code
// standing alone.
struct ExecArgument {
  std::string text;
  // Set when some part of the argument stood in quotes. It lets expandArgument keep an argument
  // that was written as "" on purpose.
  bool quoted = false;
};

// Quotes may open and close in the middle of an argument: a"b c"d is the single argument "ab cd".
// Outside quotes a backslash is an ordinary character.
std::optional<std::vector<ExecArgument>> splitExecArguments(std::string_view exec) {
  std::vector<ExecArgument> out;
  std::size_t i = 0;
  while (i < exec.size()) {
    while (i < exec.size() && (exec[i] == ' ' || exec[i] == '\t' || exec[i] == '\n')) ++i;
    if (i >= exec.size()) break;
    ExecArgument arg;
    bool any = false;
    while (i < exec.size() && exec[i] != ' ' && exec[i] != '\t' && exec[i] != '\n') {
      // Set for "" as well, so an empty quoted argument still counts as an argument.
      any = true;
      if (exec[i] == '"') {
        arg.quoted = true;
        ++i;
        bool closed = false;
        while (i < exec.size()) {
          char c = exec[i];
          if (c == '"') {
            closed = true;
            ++i;
            break;
          }
          // Undoes exactly the four escapes quoteExecArgument writes. Before any other character
          // the backslash stays in the text.
          if (c == '\\' && i + 1 < exec.size() &&
              (exec[i + 1] == '"' || exec[i + 1] == '`' || exec[i + 1] == '$' || exec[i + 1] == '\\')) {
            arg.text.push_back(exec[i + 1]);
            i += 2;
            continue;
          }
          arg.text.push_back(c);
          ++i;
        }
        // One unclosed quote makes the whole value unusable, including the arguments already read.
        if (!closed) return std::nullopt;
      } else {
        arg.text.push_back(exec[i]);
        ++i;
      }
    }
    if (any) out.push_back(std::move(arg));
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Expands the field codes inside one argument; `targets` are used by %u/%f
// (one) and %U/%F (all, only when standing alone).
void expandArgument(const ExecArgument& arg, const std::vector<std::string>& oneTarget,
                    const std::vector<std::string>& allTargets, const std::string& name, const std::string& entryPath,
                    std::vector<std::string>& out, bool& usedTarget) {
  // The quotes are gone from the text by now, so a quoted "%U" is treated like a bare one.
  const std::string& t = arg.text;
  if (t == "%U" || t == "%F") {
    // Set even when there are no targets: the code had its place in the line, so expandExec must
    // not append anything.
    usedTarget = true;
    out.insert(out.end(), allTargets.begin(), allTargets.end());
    return;
  }
  if (t == "%i") return;  // an icon option we have nothing for
  std::string result;
  bool dropped = false;
  for (std::size_t i = 0; i < t.size(); ++i) {
    // A '%' at the very end has no code after it and is kept as it is.
    if (t[i] != '%' || i + 1 >= t.size()) {
      result.push_back(t[i]);
      continue;
    }
    char code = t[++i];
    switch (code) {
      case '%': result.push_back('%'); break;
      case 'u': case 'f':
        usedTarget = true;
        // A lone %u without a target must disappear even when quoted, or the program would get an
        // empty argument. In longer text such as "--open=%u" only the code goes and "--open="
        // stays.
        if (oneTarget.empty()) dropped = (t.size() == 2);
        else result += oneTarget.front();
        break;
      case 'U': case 'F':  // only valid alone; inside text, the first target
        usedTarget = true;
        if (!oneTarget.empty()) result += oneTarget.front();
        break;
      case 'c': result += name; break;
      case 'k': result += entryPath; break;
      default: break;  // deprecated or unknown codes are removed
    }
  }
  // An argument made only of field codes that expanded to nothing is left out.
  if (result.empty() && (dropped || !arg.quoted)) return;
  out.push_back(std::move(result));
}

}  // namespace

KeyFile KeyFile::parse(std::string_view text) {
  KeyFile file;
  Group* current = nullptr;
  for (std::string_view line : lines(text)) {
    std::string_view trimmedLine = trimBlanks(line);
    if (trimmedLine.empty() || trimmedLine.front() == '#') continue;
    std::string_view name;
    if (isGroupHeader(trimmedLine, &name)) {
      file.groups_.push_back(Group{std::string(name), {}});
      // Taken anew after each push_back, since growing the vector may move the groups and leave an
      // older pointer dangling.
      current = &file.groups_.back();
      continue;
    }
    std::size_t equals = trimmedLine.find('=');
    if (!current || equals == std::string_view::npos || equals == 0) continue;
    std::string key(trimBlanks(trimmedLine.substr(0, equals)));
    // Blanks after '=' are not part of the value; one that starts with a space has to carry it as
    // \s, which escapeValue writes.
    std::string_view value = trimmedLine.substr(equals + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
    bool seen = false;
    // Keys are compared whole, so "Name" and "Name[de]" both stay, while a second "Name" is
    // ignored.
    for (auto& [k, v] : current->entries) seen = seen || k == key;
    if (!seen && !key.empty()) current->entries.emplace_back(std::move(key), std::string(value));
  }
  return file;
}

// The pointer leads into groups_ and is valid only while this KeyFile lives unchanged. A group
// that appears twice is stored twice, and its second part can be reached only through groups().
const KeyFile::Group* KeyFile::group(std::string_view name) const {
  for (auto& g : groups_)
    if (g.name == name) return &g;  // the first group of that name, as readers take it
  return nullptr;
}

std::optional<std::string> KeyFile::raw(std::string_view groupName, std::string_view key) const {
  const Group* g = group(groupName);
  if (!g) return std::nullopt;
  for (auto& [k, v] : g->entries)
    if (k == key) return v;
  return std::nullopt;
}

std::optional<std::string> KeyFile::string(std::string_view groupName, std::string_view key) const {
  auto value = raw(groupName, key);
  if (!value) return std::nullopt;
  return unescapeValue(*value);
}

// Works on the raw value, because once the escapes are undone a "\;" inside an item could not be
// told from a separator. "a;b\;c;" gives "a" and "b;c".
std::vector<std::string> KeyFile::list(std::string_view groupName, std::string_view key) const {
  std::vector<std::string> items;
  auto value = raw(groupName, key);
  if (!value) return items;
  std::string item;
  const std::string& v = *value;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size() && v[i + 1] == ';') {
      item.push_back(';');
      ++i;
    } else if (v[i] == '\\' && i + 1 < v.size()) {
      // Taking the backslash and its partner together matters for "a\\;b": the pair becomes one
      // backslash, and the ';' after it still separates.
      item += unescapeValue(v.substr(i, 2));
      ++i;
    } else if (v[i] == ';') {
      if (!item.empty()) items.push_back(item);
      item.clear();
    } else {
      item.push_back(v[i]);
    }
  }
  // The last item may lack its closing ';'.
  if (!item.empty()) items.push_back(item);
  return items;
}

// The match is exact, so "True" and "yes" are false, like an absent key.
bool KeyFile::boolean(std::string_view groupName, std::string_view key) const {
  auto value = raw(groupName, key);
  return value && (*value == "true" || *value == "1");
}

// A single pass, so the backslashes it adds are not escaped again. A ';' is left alone here;
// listValue takes care of it.
std::string escapeValue(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    char c = value[i];
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case ' ':
        // Only a leading space would be lost on reading: " a b" becomes "\sa b".
        if (i == 0) out += "\\s";
        else out.push_back(c);
        break;
      default: out.push_back(c);
    }
  }
  return out;
}

// Consumes escapes in pairs from the left, so an escaped backslash followed by 'n' gives a
// backslash and an 'n', not a line end. A single backslash at the end is kept.
std::string unescapeValue(std::string_view value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\\' || i + 1 >= value.size()) {
      out.push_back(value[i]);
      continue;
    }
    char next = value[++i];
    switch (next) {
      case 's': out.push_back(' '); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case '\\': out.push_back('\\'); break;
      default:  // not a string escape: kept for the list and Exec readers
        out.push_back('\\');
        out.push_back(next);
    }
  }
  return out;
}

std::string listValue(const std::vector<std::string>& items) {
  std::string out;
  for (auto& item : items) {
    // The order matters: escaping after the replacement would double the backslash of "\;", and
    // list() would then split the item there. An empty item leaves a bare ';', which list() drops.
    out += foundation::replaceAll(escapeValue(item), ";", "\\;");
    out.push_back(';');
  }
  return out;
}

// Examples: 100% becomes 100%% without quotes, and a $b becomes "a \$b" with them. Testing the
// argument before doubling is enough, as '%' itself needs no quotes.
std::string quoteExecArgument(std::string_view argument) {
  std::string doubled = foundation::replaceAll(argument, "%", "%%");
  if (!needsQuoting(argument)) return doubled;
  std::string out = "\"";
  for (char c : doubled) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// The result is for looking at, not for expanding: "%%u" comes out as "%u", just like a real field
// code. That is why expandExec splits the value itself.
std::optional<std::vector<std::string>> splitExec(std::string_view exec) {
  auto args = splitExecArguments(exec);
  if (!args) return std::nullopt;
  std::vector<std::string> out;
  for (auto& a : *args) {
    // "%%" is a literal percent; field codes are left for expandExec.
    std::string text;
    for (std::size_t i = 0; i < a.text.size(); ++i) {
      if (a.text[i] == '%' && i + 1 < a.text.size() && a.text[i + 1] == '%') {
        text.push_back('%');
        ++i;
      } else {
        text.push_back(a.text[i]);
      }
    }
    out.push_back(std::move(text));
  }
  return out;
}

// For targets a and b, "view %u" gives "view a" and "view b", while "view %U" and plain "view"
// each give "view a b".
std::vector<std::vector<std::string>> expandExec(std::string_view exec, const std::vector<std::string>& targets,
                                                 const std::string& name, const std::string& entryPath) {
  std::vector<std::vector<std::string>> commands;
  auto args = splitExecArguments(exec);
  if (!args) return commands;
  bool takesOne = false;
  for (auto& a : *args)
    for (std::size_t i = 0; i + 1 < a.text.size(); ++i)
      if (a.text[i] == '%') {
        if (a.text[i + 1] == 'u' || a.text[i + 1] == 'f') takesOne = true;
        // Steps over the code character too, so that "%%u" is not mistaken for a %u.
        ++i;
      }
  // A program that takes one target at a time is started once per target.
  std::vector<std::vector<std::string>> rounds;
  // With no targets the other branch adds one empty round, so the program is still started once.
  if (takesOne && targets.size() > 1)
    for (auto& t : targets) rounds.push_back({t});
  else
    rounds.push_back(targets);
  for (auto& round : rounds) {
    std::vector<std::string> argv;
    bool usedTarget = false;
    // The round serves as both target lists: %u takes its first entry and %U all of it.
    for (auto& a : *args) expandArgument(a, round, round, name, entryPath, argv, usedTarget);
    if (!usedTarget) argv.insert(argv.end(), round.begin(), round.end());
    // Without a program name nothing can be run, so the commands of earlier rounds are given up as
    // well.
    if (argv.empty() || argv.front().empty()) return {};
    commands.push_back(std::move(argv));
  }
  return commands;
}

// The value is written as given, so the caller must have escaped it. Each line of the result ends
// in a line end, even if the last line of the text had none.
std::string setKeyInText(std::string_view text, std::string_view groupName, std::string_view key,
                         std::string_view value) {
  std::string line = std::string(key) + "=" + std::string(value);
  std::vector<std::string_view> all = lines(text);
  std::string out;
  bool inGroup = false, found = false, added = false;
  auto emit = [&out](std::string_view l) {
    out.append(l);
    out.push_back('\n');
  };
  for (std::string_view l : all) {
    std::string_view name;
    if (isGroupHeader(l, &name)) {
      if (inGroup && !added) {
        // Before the next group, after the last non-blank line of ours.
        std::size_t keep = out.size();
        while (keep >= 2 && out[keep - 1] == '\n' && out[keep - 2] == '\n') --keep;
        // The tail holds the blank lines that part the groups. For "[A]\nx=1\n\n" the new line
        // goes right after x=1, and the blank line still stands before the next header.
        std::string tail = out.substr(keep);
        out.resize(keep);
        emit(line);
        out += tail;
        added = true;
      }
      // Only the first group of that name is edited, the one KeyFile::group finds.
      inGroup = (name == groupName) && !found;
      found = found || inGroup;
      emit(l);
      continue;
    }
    if (inGroup && !added) {
      std::string_view t = trimBlanks(l);
      std::size_t eq = t.find('=');
      // Blanks around the key are ignored, so "x = 1" is replaced when x is set. Later repeats of
      // the key stay as they are, since parse takes the first.
      if (eq != std::string_view::npos && trimBlanks(t.substr(0, eq)) == key) {
        emit(line);
        added = true;
        continue;
      }
    }
    emit(l);
  }
  // Reached when the group is missing, or when it is the last one and no later header triggered
  // the insertion above.
  if (!added) {
    if (!found) {
      if (!out.empty() && !out.ends_with("\n\n")) out.push_back('\n');
      emit("[" + std::string(groupName) + "]");
    }
    emit(line);
  }
  return out;
}

}  // namespace desktop::detail
