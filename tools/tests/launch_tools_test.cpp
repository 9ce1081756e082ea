// The launch tools run as programs: launcher over a table of command lines
// (exit status, standard error, standard output, and the URL the registered
// "qxutility" handler receives), and Gavrin and Wrenfold switching the login
// items of programs registered under their labels.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "desktop/application_registry.h"
#include "desktop/login_items.h"
#include "desktop/running_applications.h"
#include "foundation/property_list.h"
#include "testsupport/testsupport.h"

using namespace std::chrono_literals;

namespace {

// Runs launcher, Gavrin and Wrenfold as child processes and judges them from outside: by exit
// status, by captured output and by a record file the programs they start add to. The fixture
// points the home, data and configuration folders into a temporary home, where the tests register
// their own URL handler and login items. A started program runs apart from the tool that started
// it, so the tests wait for its traces with waitUntil before they go on.
constexpr char kUsage[] =
    "Usage: launcher -uri <device_URI> || -qid  <print_queue_ID>\n"
    "               [-action <action> [-model <model_name1> [-model <model_name2> ...]][-params <param1> [<param2> "
    "...]]]\n";

// The status stays -1 when wait() gives none within its time, a value no real exit status (0 to
// 255) can equal.
struct Outcome {
  int status = -1;
  std::string out, err;
};

class LaunchTools : public ::testing::Test {
 protected:
  // Every run uses the same two output files, so runs must not overlap, and the texts are read
  // into the outcome before the next one. Reading comes after the wait, when the tool has written
  // all it will.
  Outcome runTool(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    testsupport::ChildProcess::Options options;
    options.stdoutPath = home.root() + "/out.txt";
    options.stderrPath = home.root() + "/err.txt";
    testsupport::ChildProcess child(argv, options);
    Outcome outcome;
    outcome.status = child.wait(30s).value_or(-1);
    outcome.out = testsupport::readFile(options.stdoutPath);
    outcome.err = testsupport::readFile(options.stderrPath);
    return outcome;
  }
  std::string record() {
    std::string path = home.root() + "/record.txt";
    // Until a started program writes its first line there is no file; that counts as an empty
    // record, so count() gives 0.
    return testsupport::fileExists(path) ? testsupport::readFile(path) : "";
  }
  // A bundle registered under the label whose program is the test login item.
  void registerLoginItem(const std::string& label) {
    std::string bundle = home.root() + "/" + label + ".app";
    testsupport::makeDirectories(bundle + "/Contents/MacOS");
    // CFBundleExecutable has to match the name the program is copied to below, "item", and
    // CFBundleIdentifier is the label the tools switch by.
    foundation::writePropertyListFile(bundle + "/Contents/Info.plist",
                                      foundation::Value(foundation::Dictionary{{"CFBundleIdentifier", label},
                                                                               {"CFBundleName", label},
                                                                               {"CFBundleExecutable", "item"}}));
    // copy_file throws when the target exists, so a label can be registered only once in a test.
    std::filesystem::copy_file(QX_DESKTOP_TEST_LOGIN_ITEM, bundle + "/Contents/MacOS/item");
    // A failed ASSERT here leaves only this helper; the test that called it runs on and fails
    // later as well.
    ASSERT_EQ(desktop::ApplicationRegistry::shared().registerApplication(bundle, true), 0);
  }
  int count(const std::string& text) {
    std::string all = record();
    int n = 0;
    // Moves on by one character, so overlapping matches count too; the text must not be empty.
    // Counting "\n" gives the number of lines.
    for (std::size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1)) ++n;
    return n;
  }

  // Declared before the variables below because their initializers call home.root(), and so
  // destroyed after they have been put back.
  testsupport::TempHome home;
  testsupport::ScopedEnv dataDirs{"XDG_DATA_DIRS", home.root() + "/system-data"};
  testsupport::ScopedEnv configDirs{"XDG_CONFIG_DIRS", home.root() + "/system-config"};
  testsupport::ScopedEnv recordPath{"QX_DESKTOP_TEST_RECORD", home.root() + "/record.txt"};
  testsupport::ScopedEnv idle{"QX_DESKTOP_TEST_IDLE", "30"};
};

TEST_F(LaunchTools, LauncherOpensOneQxutilityURLOrPrintsItsUsage) {
  // Pins the length of this copy of the launcher's usage text, without the closing NUL. A change
  // to the text has to be made in both copies and in this number.
  ASSERT_EQ(sizeof kUsage - 1, 177u);
  // The MimeType line ties the qxutility scheme to the handler program, and %u is where the URL
  // goes on its command line.
  testsupport::writeFile(home.dataHome() + "/applications/com.qx.test.utility.desktop",
                         "[Desktop Entry]\nType=Application\nName=Utility\nExec=" QX_URL_HANDLER_PROGRAM
                         " %u\nMimeType=x-scheme-handler/qxutility;\n");
  // An exit status keeps only the low eight bits of the result: -1 (usage) arrives as 255 and -2
  // (no URL, or not opened) as 254. The row with the byte 0xff expects 254 because its text parses
  // but is not UTF-8 and cannot be escaped.
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string url;  // what the handler receives; empty: nothing opened
  } const cases[] = {
      {{}, 255, ""},
      {{"-uri"}, 255, ""},
      {{"-uri", "usb://x"}, 0, "qxutility://?uri=usb%3A%2F%2Fx"},
      {{"-qid", "Q", "-action", "A"}, 0, "qxutility://?qid=Q&action=A"},
      {{"-uri", "usb://x", "-action", "scan", "-params", "a", "b"}, 0,
       "qxutility://?uri=usb%3A%2F%2Fx&action=scan&params=a&params=b"},
      {{"-uri", "X", "-action", "A", "-model", "M"}, 255, ""},
      {{"-uri", "X", "-action", "A", "-params"}, 255, ""},
      {{"-uri", "X", "-model", "M"}, 255, ""},
      {{"-action", "assistant", "-params", "AutoWirelessConnect"}, 0,
       "qxutility://?action=assistant&params=AutoWirelessConnect"},
      {{"-action", "assistant", "-params", "autowirelessconnect"}, 255, ""},
      {{"-action", "scan", "-params", "AutoWirelessConnect"}, 255, ""},
      {{"-action", "assistant"}, 255, ""},
      {{"-action", "assistant", "-model", "M"}, 255, ""},
      {{"-action", "assistant", "-model", "M2", "-model", "M1", "-model", "M2", "-params", "DeviceDiscoveryAssistant",
        "x"},
       0, "qxutility://?action=assistant&model=M1&model=M2&params=DeviceDiscoveryAssistant&params=x"},
      {{"-qid", "a b;c\\d/e?f:g@h=i&j#k<l>m{n}o|p~q^r[s]t'u\"v+w$x,y!z*(-_.)\xc3\xa9", "-action", "x"}, 0,
       "qxutility://?qid=a%20b%3Bc%5Cd%2Fe%3Ff%3Ag%40h%3Di%26j%23k%3Cl%3Em%7Bn%7Do%7Cp%7Eq%5Er%5Bs%5Dt%27u%22v+w$x,y!z*(-_.)%C3%A9&action=x"},
      {{"-qid", "bad \xff", "-action", "x"}, 254, ""},
  };
  // The record is not cleared between rows, so this running total is the number of lines it should
  // hold after each opened URL.
  int opened = 0;
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.arguments) line += " " + a;
    SCOPED_TRACE("launcher" + line);
    Outcome outcome = runTool(QX_LAUNCHER_PROGRAM, c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, "");
    // Only a usage error prints; 254 is silent.
    EXPECT_EQ(outcome.err, c.status == 255 ? std::string(kUsage) : std::string());
    // A URL opened by mistake in such a row can still show up later, as one line too many in the
    // count of a row that does open one.
    if (c.url.empty()) continue;
    ++opened;
    // The handler is not waited for: its line comes when it comes.
    ASSERT_TRUE(testsupport::waitUntil([&] { return count("\n") == opened; }, 10s));
    std::string all = record();
    // Starts before the final newline to find the one that ends the previous line. For "u1\nu2\n",
    // size 6, the search from 4 finds 2, and the text from 3 is "u2\n". With a single line nothing
    // is found and the whole record is compared.
    std::size_t last = all.rfind('\n', all.size() - 2);
    EXPECT_EQ(all.substr(last == std::string::npos ? 0 : last + 1), c.url + "\n");
  }
  // With no handler, nothing opens it.
  ::unlink((home.dataHome() + "/applications/com.qx.test.utility.desktop").c_str());
  // The same arguments gave 0 in the table, so the missing handler alone makes the difference.
  Outcome outcome = runTool(QX_LAUNCHER_PROGRAM, {"-uri", "usb://x"});
  EXPECT_EQ(outcome.status, 254);
  EXPECT_EQ(outcome.err, "");
}

TEST_F(LaunchTools, GavrinSwitchesTheAgentsLoginItemOnlyForItsThreeWords) {
  // Has to be the label Gavrin is built with, since the tool takes no label on its command line.
  const std::string label = "com.qx.devicemonitor";
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{}, {"Start"}, {"launch"}, {"start"}}) {
    // Unregistered, even "start" switches nothing.
    Outcome outcome = runTool(QX_GAVRIN_PROGRAM, arguments);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out + outcome.err, "");
    EXPECT_FALSE(testsupport::fileExists(desktop::loginItemPath(label)));
  }
  registerLoginItem(label);
  // The label is registered now, so this 1 comes from the word itself: the commands are compared
  // with case.
  EXPECT_EQ(runTool(QX_GAVRIN_PROGRAM, {"Start"}).status, 1);
  EXPECT_FALSE(testsupport::fileExists(desktop::loginItemPath(label)));
  // Only the first argument is read; further ones change nothing.
  EXPECT_EQ(runTool(QX_GAVRIN_PROGRAM, {"start", "ignored"}).status, 0);
  EXPECT_TRUE(desktop::loginItemExists(label));
  ASSERT_TRUE(testsupport::waitUntil([&] { return count("started") == 1; }, 10s));
  // The restart must find the old program running. If it did not count as running yet, the tool's
  // wait for its end would be over at once and the order of quit and start would be left to
  // chance.
  ASSERT_TRUE(testsupport::waitUntil([&] { return desktop::isApplicationRunning(label); }, 10s));
  EXPECT_EQ(runTool(QX_GAVRIN_PROGRAM, {"restart"}).status, 0);
  ASSERT_TRUE(testsupport::waitUntil([&] { return count("started") == 2; }, 10s));
  // Read without waiting, because the tool lets the old program end, for up to five seconds,
  // before it starts the new one. A 2 here would mean the new one had quit as well.
  EXPECT_EQ(count("quit"), 1);
  EXPECT_EQ(runTool(QX_GAVRIN_PROGRAM, {"stop"}).status, 0);
  EXPECT_FALSE(desktop::loginItemExists(label));
  // The login item is gone when the tool returns, but stop does not wait for the program, so its
  // quit line is polled for.
  EXPECT_TRUE(testsupport::waitUntil([&] { return count("quit") == 2; }, 10s));
}

TEST_F(LaunchTools, WrenfoldSwitchesTheProductResearchAgent) {
  // Both labels are registered, so a tool switching the wrong one would succeed and be caught by
  // the check on the other item.
  registerLoginItem("com.qx.productresearch");
  registerLoginItem("com.qx.devicemonitor");
  EXPECT_EQ(runTool(QX_WRENFOLD_PROGRAM, {"start"}).status, 0);
  EXPECT_TRUE(desktop::loginItemExists("com.qx.productresearch"));
  EXPECT_FALSE(desktop::loginItemExists("com.qx.devicemonitor"));
  ASSERT_TRUE(testsupport::waitUntil([] { return desktop::isApplicationRunning("com.qx.productresearch"); }, 10s));
  EXPECT_EQ(runTool(QX_WRENFOLD_PROGRAM, {"stop"}).status, 0);
  EXPECT_FALSE(desktop::loginItemExists("com.qx.productresearch"));
  // Waits for the program to be gone, so the test does not finish while it still runs.
  EXPECT_TRUE(testsupport::waitUntil([] { return !desktop::isApplicationRunning("com.qx.productresearch"); }, 10s));
}

}  // namespace
