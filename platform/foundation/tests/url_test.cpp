// URL parsing, parts, file URLs, path operations and reference resolution.
#include "foundation/url.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "foundation/percent_escape.h"

using foundation::Url;

namespace {

using Opt = std::optional<std::string>;
// Feeds URL texts through parsing, part access, path changes and reference resolution, mostly from
// tables of input and expected output. Most tests parse a text, apply one operation and compare
// absoluteString, because the exact text is what a URL keeps and what equality goes by. Raw
// accessors return parts as written, while the others remove the percent escapes once. The last
// test joins these pieces by nesting one URL in the host of another.
const Opt none;

struct ParseCase {
  const char* text;
  const char* scheme;
  Opt hostRaw;
  Opt host;
  // Not set when the port is missing and also when nothing follows the colon.
  std::optional<int> port;
  const char* pathRaw;
  // Unescaped and without a trailing slash, so "/a/b/" reads as "/a/b", but the root stays "/".
  // Escapes that are no UTF-8 give an empty string here, not an absent value as for the host.
  const char* path;
  // Query and fragment have no unescaped form in this table: "y=%20" is expected as it was
  // written.
  Opt query;
  Opt fragment;
};

// The first rows carry a whole device URL in the host. Escapes are removed exactly once, so %2520
// becomes %20 and not a space, and the inner URL can be parsed again.
const ParseCase kParseCases[] = {
    {"qxevent://dnssd%3A%2F%2FMy%2520Scanner._uscan._tcp.local.%2F/com.qx.dmf.action.scan.GeneralScan"
     "?configure=yes&test-mode=yes",
     "qxevent", "dnssd%3A%2F%2FMy%2520Scanner._uscan._tcp.local.%2F", "dnssd://My%20Scanner._uscan._tcp.local./",
     std::nullopt, "/com.qx.dmf.action.scan.GeneralScan", "/com.qx.dmf.action.scan.GeneralScan",
     "configure=yes&test-mode=yes", none},
    {"qxeventstatus://usb%3A%2F%2Fvendor%2FModel%2520X%3Fserial%3D123/", "qxeventstatus",
     "usb%3A%2F%2Fvendor%2FModel%2520X%3Fserial%3D123", "usb://vendor/Model%20X?serial=123", std::nullopt, "/", "/",
     none, none},
    {"qxscan://dnssd%3A%2F%2FA._scanner._tcp.local.%2F%3Fbidi/", "qxscan",
     "dnssd%3A%2F%2FA._scanner._tcp.local.%2F%3Fbidi", "dnssd://A._scanner._tcp.local./?bidi", std::nullopt, "/", "/",
     none, none},
    {"dnssd://Office%20Scanner._uscan._tcp.local./?bidi", "dnssd", "Office%20Scanner._uscan._tcp.local.",
     "Office Scanner._uscan._tcp.local.", std::nullopt, "/", "/", "bidi", none},
    {"usb://vendor/Model%20X?serial=123", "usb", "vendor", "vendor", std::nullopt, "/Model%20X", "/Model X",
     "serial=123", none},
    {"http://user:pw@example.com:8080/a/b/?x=1&y=%20#top", "http", "example.com", "example.com", 8080, "/a/b/",
     "/a/b", "x=1&y=%20", "top"},
    {"http://example.com", "http", "example.com", "example.com", std::nullopt, "", "", none, none},
    {"http://example.com:/x?", "http", "example.com", "example.com", std::nullopt, "/x", "/x", "", none},
    {"ipp://[fe80::1]:631/ipp/print", "ipp", "[fe80::1]", "fe80::1", 631, "/ipp/print", "/ipp/print", none, none},
    {"socket://[fe80::1%25en0]:9100", "socket", "[fe80::1%25en0]", "fe80::1%en0", 9100, "", "", none, none},
    {"socket://[fe80::1%25en0]/?bidi", "socket", "[fe80::1%25en0]", "fe80::1%en0", std::nullopt, "/", "/", "bidi",
     none},
    {"x://[fe80::a:b%25eth0.5%7E]/", "x", "[fe80::a:b%25eth0.5%7E]", "fe80::a:b%eth0.5~", std::nullopt, "/", "/",
     none, none},
    {"file:///tmp/a%20b/c.tiff", "file", "", "", std::nullopt, "/tmp/a%20b/c.tiff", "/tmp/a b/c.tiff", none, none},
    {"file:///", "file", "", "", std::nullopt, "/", "/", none, none},
    {"mailto:someone@example.com", "mailto", none, none, std::nullopt, "someone@example.com", "someone@example.com",
     none, none},
    {"../g;x?y#s", "", none, none, std::nullopt, "../g;x", "../g;x", "y", "s"},
    {"//host/only", "", "host", "host", std::nullopt, "/only", "/only", none, none},
    {"", "", none, none, std::nullopt, "", "", none, none},
    {"a?b/c?d#e/f?g", "", none, none, std::nullopt, "a", "a", "b/c?d", "e/f?g"},
    {"x://h/%E2%82%AC", "x", "h", "h", std::nullopt, "/%E2%82%AC", "/\xE2\x82\xAC", none, none},
    {"x://h%FF/%FF", "x", "h%FF", none, std::nullopt, "/%FF", "", none, none},  // escapes that are no UTF-8
};

TEST(Url, ParsesPartsRawAndUnescaped) {
  for (const auto& c : kParseCases) {
    SCOPED_TRACE(c.text);
    auto url = Url::fromString(c.text);
    ASSERT_TRUE(url.has_value());
    // Parsing does not normalise anything: the text comes back byte for byte, escapes and empty
    // parts included.
    EXPECT_EQ(url->absoluteString(), c.text);
    EXPECT_EQ(url->description(), c.text);
    EXPECT_EQ(url->scheme(), c.scheme);
    EXPECT_EQ(url->hostRaw(), c.hostRaw);
    EXPECT_EQ(url->host(), c.host);
    EXPECT_EQ(url->port(), c.port);
    EXPECT_EQ(url->pathRaw(), c.pathRaw);
    EXPECT_EQ(url->path(), c.path);
    EXPECT_EQ(url->query(), c.query);
    EXPECT_EQ(url->fragment(), c.fragment);
  }
}

TEST(Url, UserAndPassword) {
  // The first ":" ends the user name and later ones belong to the password. The escaped "@" does
  // not end the user part, because the split comes before unescaping.
  auto url = Url::fromString("ftp://J%C3%B6rg:p%40ss:word@h/");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->userRaw(), "J%C3%B6rg");
  EXPECT_EQ(url->user(), "J\xC3\xB6rg");
  EXPECT_EQ(url->password(), "p@ss:word");
  auto plain = Url::fromString("ftp://h/");
  EXPECT_EQ(plain->user(), none);
  EXPECT_EQ(plain->password(), none);
}

TEST(Url, RefusesTextThatIsNoUrl) {
  // Parsing refuses such text outright; it does not repair it by adding escapes.
  const char* bad[] = {
      "http://exa mple.com/",          // space
      "dnssd://My Scanner._uscan._tcp.local./",
      "http://h/a%2",                  // short escape
      "http://h/a%zz",                 // not hexadecimal
      "http://h/%",
      "http://h/\xC3\xA9",             // non-ASCII byte
      "http://h/a\tb",                 // control
      "http://h/a\"b", "http://h/<x>", "http://h/a\\b", "http://h/a^b", "http://h/a`b", "http://h/{x}", "http://h/a|b",
      "http://h/a#b#c",                // second "#"
      "http://h/[x]",                  // brackets outside the host
      "http://h/?a=[1]",
      "http://[::1/",                  // unclosed literal
      "http://[::1]x/",
      "socket://[fe80::1%en0]/",       // zone without its escaped "%"
      "socket://[fe80::1%25]/",        // empty zone
      "socket://[fe80::1%25en:0]/",    // zone with a reserved character
      "socket://[fe80::1%25en%0]/",    // zone with a short escape
      "socket://[fe80::g%25en0]/",     // no IPv6 address before the zone
      "socket://[1.2.3.4%25en0]/",
      "socket://[%25en0]/",
      "http://h:80a/",                 // non-numeric port
      "http://a@b@c/",                 // "@" in the host
      "1http:x",                       // relative reference whose first segment holds ":"
      ":x",
  };
  for (const char* text : bad) EXPECT_FALSE(Url::fromString(text).has_value()) << text;
}

TEST(Url, SchemeIsKeptAsWrittenAndFileTestIgnoresCase) {
  auto url = Url::fromString("FILE:///tmp");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme(), "FILE");
  EXPECT_TRUE(url->isFileURL());
  // The whole scheme has to match, not just its first letters.
  EXPECT_FALSE(Url::fromString("files:///tmp")->isFileURL());
}

TEST(Url, PortsOutOfRangeReadAsNone) {
  EXPECT_EQ(Url::fromString("http://h:65535/")->port(), 65535);
  // A port of digits that is too large still gives a valid URL, only without a port. Letters in
  // the port, as in "80a" above, make the parse fail.
  EXPECT_EQ(Url::fromString("http://h:65536/")->port(), std::nullopt);
  // Leading zeros are allowed and the number is read as decimal.
  EXPECT_EQ(Url::fromString("http://h:0080/")->port(), 80);
}

TEST(Url, FileURLEscapesThePath) {
  // The argument is a plain path, not escaped text, so a "%" in a file name becomes %25.
  EXPECT_EQ(Url::fileURL("/tmp/a b/100%.tiff", false).absoluteString(), "file:///tmp/a%20b/100%25.tiff");
  // Left bare, "?" and "#" would end the path and start a query or fragment.
  EXPECT_EQ(Url::fileURL("/tmp/a?b#c[1]", false).absoluteString(), "file:///tmp/a%3Fb%23c%5B1%5D");
  // Characters that may stand in a path stay as they are; a non-ASCII character gets one escape
  // per UTF-8 byte.
  EXPECT_EQ(Url::fileURL("/tmp/\xC3\xA9t\xC3\xA9;x=1,y", false).absoluteString(), "file:///tmp/%C3%A9t%C3%A9;x=1,y");
  EXPECT_EQ(Url::fileURL("/tmp/dir", true).absoluteString(), "file:///tmp/dir/");
  // A slash that is already there is not doubled for a folder.
  EXPECT_EQ(Url::fileURL("/tmp/dir/", true).absoluteString(), "file:///tmp/dir/");
  Url u = Url::fileURL("/tmp/a b/100%.tiff", false);
  EXPECT_TRUE(u.isFileURL());
  EXPECT_EQ(u.path(), "/tmp/a b/100%.tiff");
  EXPECT_EQ(Url::fileURL("/tmp/dir", true).path(), "/tmp/dir");
  // The text made for a file URL is itself a valid URL that gives the same parts.
  auto again = Url::fromString(u.absoluteString());
  ASSERT_TRUE(again);
  // Equality compares the text, so this shows that parsing keeps the escapes the factory chose.
  EXPECT_EQ(*again, u);
}

TEST(Url, FileURLOfRelativePathAndFolderCheck) {
  char cwd[4096];
  ASSERT_TRUE(getcwd(cwd, sizeof cwd));
  // A relative path is completed with the current folder.
  EXPECT_EQ(Url::fileURL("x.tiff", false).path(), std::string(cwd) + "/x.tiff");
  EXPECT_EQ(Url::fileURL("/").absoluteString(), "file:///");
  // Without the second argument the disk decides: an existing folder gets a trailing slash, and a
  // path that does not exist is taken for a file.
  EXPECT_EQ(Url::fileURL("/tmp").absoluteString(), "file:///tmp/");
  EXPECT_EQ(Url::fileURL("/tmp/surely-missing-file-xyz").absoluteString(), "file:///tmp/surely-missing-file-xyz");
}

struct ComponentCase {
  const char* text;
  std::vector<std::string> components;
  const char* last;
  const char* extension;
};

TEST(Url, PathComponents) {
  // The leading slash counts as a component of its own, while a trailing slash adds none.
  // Components are unescaped. The extension starts at the last dot, so "d.tar.gz" gives "gz", and
  // a dot at the very start, as in ".profile", starts no extension.
  const ComponentCase cases[] = {
      {"file:///a/b%20c/d.tar.gz", {"/", "a", "b c", "d.tar.gz"}, "d.tar.gz", "gz"},
      {"file:///a/b/", {"/", "a", "b"}, "b", ""},
      {"file:///", {"/"}, "/", ""},
      {"usb://vendor/Model%20X", {"/", "Model X"}, "Model X", ""},
      {"http://h", {}, "", ""},
      {"file:///a/.profile", {"/", "a", ".profile"}, ".profile", ""},
      {"rel/x.txt", {"rel", "x.txt"}, "x.txt", "txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = Url::fromString(c.text);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->pathComponents(), c.components);
    EXPECT_EQ(url->lastPathComponent(), c.last);
    EXPECT_EQ(url->pathExtension(), c.extension);
  }
}

// Expected results of five separate operations on the same text. They are not chained: each
// returns a new URL and leaves the original alone. Query and fragment survive them all.
struct OperationCase {
  const char* text;
  const char* appended;           // appendingPathComponent("n x")
  const char* appendedDirectory;  // appendingPathComponent("d", true)
  const char* deletedLast;
  const char* deletedExtension;
  const char* addedExtension;     // appendingPathExtension("tiff")
};

TEST(Url, PathOperations) {
  const OperationCase cases[] = {
      {"file:///a/b.png", "file:///a/b.png/n%20x", "file:///a/b.png/d/", "file:///a/", "file:///a/b",
       "file:///a/b.png.tiff"},
      {"file:///a/b/", "file:///a/b/n%20x", "file:///a/b/d/", "file:///a/", "file:///a/b/", "file:///a/b.tiff/"},
      {"file:///", "file:///n%20x", "file:///d/", "file:///", "file:///", "file:///"},
      {"http://h", "http://h/n%20x", "http://h/d/", "http://h", "http://h", "http://h"},
      {"http://h/x.y?q=1#f", "http://h/x.y/n%20x?q=1#f", "http://h/x.y/d/?q=1#f", "http://h/?q=1#f",
       "http://h/x?q=1#f", "http://h/x.y.tiff?q=1#f"},
      {"file:///a/.hidden", "file:///a/.hidden/n%20x", "file:///a/.hidden/d/", "file:///a/", "file:///a/.hidden",
       "file:///a/.hidden.tiff"},
      {"name", "name/n%20x", "name/d/", "./", "name", "name.tiff"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto url = Url::fromString(c.text);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->appendingPathComponent("n x").absoluteString(), c.appended);
    EXPECT_EQ(url->appendingPathComponent("d", true).absoluteString(), c.appendedDirectory);
    EXPECT_EQ(url->deletingLastPathComponent().absoluteString(), c.deletedLast);
    EXPECT_EQ(url->deletingPathExtension().absoluteString(), c.deletedExtension);
    EXPECT_EQ(url->appendingPathExtension("tiff").absoluteString(), c.addedExtension);
  }
}

TEST(Url, AppendingComponentsEscapesEachAndKeepsSeparators) {
  auto base = *Url::fromString("file:///root");
  // An empty list returns the same URL, with no slash added.
  EXPECT_EQ(base.appendingPathComponents({}), base);
  // Each component is escaped as plain text, so "#" and "?" cannot start a fragment or query, and
  // the "%" in "c%3" becomes %25.
  EXPECT_EQ(base.appendingPathComponents({"a#1", "b?2", "c%3"}).absoluteString(), "file:///root/a%231/b%3F2/c%253");
  // A slash inside a single component is kept as a separator and not escaped, so this call adds
  // two levels.
  EXPECT_EQ(base.appendingPathComponent("x/y").absoluteString(), "file:///root/x/y");
  EXPECT_EQ(base.appendingPathComponent("x/y").lastPathComponent(), "y");
  EXPECT_EQ(base.appendingPathComponent("\xC3\xA9").path(), "/root/\xC3\xA9");
  // A first segment of a relative reference cannot hold a bare ":".
  auto empty = *Url::fromString("");
  auto appended = empty.appendingPathComponent("a:b");
  // Written bare, "a:b" would parse as scheme "a" with path "b". The escape keeps it a path, and
  // lastPathComponent still gives the colon back.
  EXPECT_EQ(appended.absoluteString(), "a%3Ab");
  EXPECT_EQ(appended.lastPathComponent(), "a:b");
}

TEST(Url, Standardized) {
  // In "a/../../b/./c/" the first ".." cancels "a", and the second has nothing left to cancel, so
  // it stays at the front of the relative path. In an absolute path such a surplus ".." is
  // dropped, so "/../../x" becomes "/x".
  const std::pair<const char*, const char*> cases[] = {
      {"file:///a/./b/../c", "file:///a/c"},
      {"file:///a/b/..", "file:///a/"},
      {"file:///../../x", "file:///x"},
      {"http://h/a/b/./?q", "http://h/a/b/?q"},
      {"a/../../b/./c/", "../b/c/"},
      {"./a:b", "./a:b"},  // stays a path, not a scheme
      {"x:/.//y", "x:/.//y"},  // stays a path, not an authority
  };
  for (auto [text, expected] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(Url::fromString(text)->standardized().absoluteString(), expected);
  }
}

// RFC 3986, section 5.4: the normal and abnormal examples.
TEST(Url, ResolvesReferencesAgainstABase) {
  // The base has a query and a last segment with a parameter, so the cases show what is kept: "g"
  // replaces "d;p?q" whole, "?y" keeps the path, and "#s" keeps the query as well.
  auto base = *Url::fromString("http://a/b/c/d;p?q");
  // For "../g" the base path without its last segment is "/b/c/"; joined this is "/b/c/../g",
  // which reduces to "/b/g". Dot segments are removed only in the path, so "g?y/../x" keeps them
  // in its query. A reference with a scheme of its own, even the base's as in "http:g", is taken
  // as it stands.
  const std::pair<const char*, const char*> cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {"g?y#s", "http://a/b/c/g?y#s"},
      {";x", "http://a/b/c/;x"},
      {"g;x", "http://a/b/c/g;x"},
      {"g;x?y#s", "http://a/b/c/g;x?y#s"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"./", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"../../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {".g", "http://a/b/c/.g"},
      {"g..", "http://a/b/c/g.."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"./g/.", "http://a/b/c/g/"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
      {"g;x=1/../y", "http://a/b/c/y"},
      {"g?y/./x", "http://a/b/c/g?y/./x"},
      {"g?y/../x", "http://a/b/c/g?y/../x"},
      {"g#s/./x", "http://a/b/c/g#s/./x"},
      {"g#s/../x", "http://a/b/c/g#s/../x"},
      {"http:g", "http:g"},
  };
  for (auto [reference, expected] : cases) {
    SCOPED_TRACE(reference);
    auto resolved = Url::fromString(reference, base);
    ASSERT_TRUE(resolved);
    EXPECT_EQ(resolved->absoluteString(), expected);
  }
  // A valid base does not rescue a malformed reference.
  EXPECT_FALSE(Url::fromString("a b", base));
  EXPECT_EQ(Url::fromString("x", *Url::fromString("http://h"))->absoluteString(), "http://h/x");
}

TEST(Url, EqualityIsByText) {
  EXPECT_EQ(*Url::fromString("http://h/a"), *Url::fromString("http://h/a"));
  EXPECT_FALSE(*Url::fromString("http://h/a") == *Url::fromString("http://h/a/"));
  // %41 and A mean the same character, but the URLs differ because escapes are not normalised
  // before comparing.
  EXPECT_FALSE(*Url::fromString("http://h/%41") == *Url::fromString("http://h/A"));
  // The hash is that of the text, so equal URLs have equal hashes, as unordered containers
  // require.
  EXPECT_EQ(std::hash<Url>()(*Url::fromString("x:y")), std::hash<std::string>()("x:y"));
}

TEST(Url, EscapedDeviceUrlStandsWhereAHostStands) {
  // The building blocks of action URLs: a device URL escaped with the host's
  // extra set reads back from the host, unescaped once.
  std::string device = "dnssd://My%20Scanner._uscan._tcp.local./";
  // Escaping "/", ":" and "?" keeps the device URL inside the host part. Its own "%" is escaped
  // too, so %20 becomes %2520 and survives the one unescaping that host() does.
  auto host = foundation::addPercentEscapes(device, ";/?:@&=+,$#");
  auto action = foundation::addPercentEscapes("com.qx.dmf.action.scan.GeneralScan", "?:@&=+,$#");
  ASSERT_TRUE(host && action);
  auto url = Url::fromString("qxevent://" + *host + "/" + *action + "?configure=yes&test-mode=yes");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->absoluteString(),
            "qxevent://dnssd%3A%2F%2FMy%2520Scanner._uscan._tcp.local.%2F/com.qx.dmf.action.scan.GeneralScan"
            "?configure=yes&test-mode=yes");
  // Reading the host undoes exactly the one layer added above, so the device text returns with its
  // %20 intact.
  EXPECT_EQ(url->host(), device);
  auto deviceUrl = Url::fromString(*url->host());
  ASSERT_TRUE(deviceUrl);
  // The second parse removes the inner layer, and only now does %20 become a space.
  EXPECT_EQ(deviceUrl->host(), "My Scanner._uscan._tcp.local.");
  // An absent action gives an empty path after the device part.
  auto noAction = Url::fromString("qxevent://" + *host + "/");
  ASSERT_TRUE(noAction);
  EXPECT_EQ(noAction->path(), "/");
  // With no "?" in the text the query is absent, not empty.
  EXPECT_EQ(noAction->query(), std::nullopt);
}

}  // namespace
