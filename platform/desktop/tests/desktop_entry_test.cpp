// The key-file reader, Exec quoting and field codes.
#include "desktop/detail/desktop_entry.h"

#include <gtest/gtest.h>

using namespace desktop::detail;
using Argv = std::vector<std::string>;

TEST(KeyFile, ReadsGroupsKeysListsAndEscapes) {
  // Covers what the reader tolerates. A key before the first group and a line without "=" are
  // skipped, spaces around "=" are dropped, and the first of two equal keys wins. In the list, the
  // empty item between two semicolons vanishes, while "c\;d" stays one item, "c;d".
  KeyFile file = KeyFile::parse(
      "# comment\nstray=before group\n[Desktop Entry]\nName = Scan\\sPad\nName=second is ignored\n"
      "MimeType=a/b;x-scheme-handler/qxevent;;c\\;d;\nHidden=true\nbroken line\n[Other]\nName=Other\n");
  ASSERT_EQ(file.groups().size(), 2u);
  EXPECT_EQ(file.string("Desktop Entry", "Name"), "Scan Pad");
  EXPECT_EQ(file.list("Desktop Entry", "MimeType"), (Argv{"a/b", "x-scheme-handler/qxevent", "c;d"}));
  EXPECT_TRUE(file.boolean("Desktop Entry", "Hidden"));
  // An absent key reads as false.
  EXPECT_FALSE(file.boolean("Desktop Entry", "NoDisplay"));
  EXPECT_EQ(file.string("Other", "Name"), "Other");
  EXPECT_FALSE(file.raw("Desktop Entry", "stray"));
  EXPECT_FALSE(file.raw("Missing", "Name"));
}

TEST(KeyFile, EscapesRoundTrip) {
  // A leading space needs an escape because the reader drops spaces after "=". A raw line feed
  // would end the value and start a new line of the file.
  for (std::string value : {std::string(" leading space"), std::string("back\\slash"), std::string("two\nlines\tand\rcr")}) {
    EXPECT_EQ(unescapeValue(escapeValue(value)), value);
    EXPECT_EQ(escapeValue(value).find('\n'), std::string::npos);
  }
  EXPECT_EQ(listValue({"a", "b;c"}), "a;b\\;c;");
}

TEST(ExecLine, QuotingRoundTripsThroughSplitting) {
  // The empty argument at the end matters too: it has to be written as something that splits back
  // into an empty argument and does not vanish.
  const std::vector<std::string> arguments = {
      "/usr/bin/plain", "/path with spaces/Tolvane", "quote\"inside", "dollar$HOME", "back\\slash",
      "`tick`",         "100%",                      "semi;colon",   "",
  };
  for (auto& arg : arguments) {
    std::string line = quoteExecArgument(arg) + " %u";
    // What a desktop entry stores and a reader gets back.
    std::string stored = escapeValue(line);
    // Two layers are undone in reverse order. The argument was quoted for Exec first and the whole
    // line escaped for the key file second, so the line is unescaped before it is split.
    auto split = splitExec(unescapeValue(stored));
    ASSERT_TRUE(split) << arg;
    EXPECT_EQ(*split, (Argv{arg, "%u"})) << arg << " as " << line;
  }
  EXPECT_EQ(quoteExecArgument("/usr/bin/plain"), "/usr/bin/plain");
  EXPECT_EQ(quoteExecArgument("/a b"), "\"/a b\"");
  // An open quote or a blank line gives no result at all, which callers can tell from a list of
  // arguments.
  EXPECT_FALSE(splitExec("\"unterminated %u"));
  EXPECT_FALSE(splitExec("   "));
}

TEST(ExecLine, FieldCodesExpand) {
  struct Case {
    std::string exec;
    Argv targets;
    std::vector<Argv> expected;
  };
  // Each inner list is the command line of one process. %f takes a single file, so two files give
  // two processes, while %F puts both into one. %c becomes the name even inside a longer argument,
  // %k the path of the entry, and %i and %d disappear here. A line that cannot be split starts
  // nothing.
  const std::vector<Case> cases = {
      {"app %u", {"qxevent://a"}, {{"app", "qxevent://a"}}},
      {"app %u", {}, {{"app"}}},
      {"app %f", {"/a", "/b"}, {{"app", "/a"}, {"app", "/b"}}},  // one process per file
      {"app --open %F", {"/a", "/b"}, {{"app", "--open", "/a", "/b"}}},
      {"app %U", {}, {{"app"}}},
      {"app", {"/a", "/b"}, {{"app", "/a", "/b"}}},  // no field code: appended
      {"app --name=%c %k %i %d", {}, {{"app", "--name=Viewer", "/e.desktop"}}},
      {"\"/my apps/view\" 100%% %u", {"x:y"}, {{"/my apps/view", "100%", "x:y"}}},
      {"\"broken", {"/a"}, {}},
  };
  for (auto& c : cases) EXPECT_EQ(expandExec(c.exec, c.targets, "Viewer", "/e.desktop"), c.expected) << c.exec;
}

TEST(KeyFileEdit, SetsOneKeyAndKeepsTheRest) {
  struct Case {
    std::string before;
    std::string after;
  };
  // An existing key is replaced where it stands. A new one goes after the last line of its group
  // but before the blank line that parts it from the next, and the same key in [Other] is left
  // alone. A missing group is added at the end, and a missing final line feed is supplied.
  const std::vector<Case> cases = {
      {"", "[Default Applications]\nk=v\n"},
      {"[Added Associations]\na=b;\n", "[Added Associations]\na=b;\n\n[Default Applications]\nk=v\n"},
      {"[Default Applications]\nk=old\nz=1\n", "[Default Applications]\nk=v\nz=1\n"},
      {"[Default Applications]\nz=1\n\n[Other]\nk=keep\n", "[Default Applications]\nz=1\nk=v\n\n[Other]\nk=keep\n"},
      {"# mine\n[Default Applications]\nz=1", "# mine\n[Default Applications]\nz=1\nk=v\n"},
  };
  for (auto& c : cases) EXPECT_EQ(setKeyInText(c.before, "Default Applications", "k", "v"), c.after) << c.before;
}
