// Login items: switched on (entry written from the registered application,
// program started once), started again only when it does not run, switched
// off (entry removed, program asked to quit over its job socket), and the
// entries that do not count as a job.
#include "desktop/login_items.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>

#include "desktop/application_registry.h"
#include "desktop/running_applications.h"
#include "desktop_test_support.h"

namespace {

// Switches one login item on and off and follows the real program through the lines it adds to the
// record. SetUp registers the bundle first, because the entry's Exec line comes from the
// registered application. The tests then compare three things that change separately: the entry
// file, the running process and the record. TearDown switches the item off while the isolated
// desktop still exists, so a test that stops early leaves no program behind. The last test writes
// entries by hand to see which of them count.
constexpr const char* kLabel = "com.qx.test.loginitem";

std::string loginItemBundle() { return std::string(QX_DESKTOP_TEST_BUNDLES) + "/LoginItem.app"; }

int startedCount(const std::string& record) {
  int count = 0;
  // The search goes on one character after the last match: "started 12\nstarted 15\n" gives 2, an
  // empty record 0.
  for (std::size_t at = record.find("started "); at != std::string::npos; at = record.find("started ", at + 1)) ++count;
  return count;
}

class LoginItems : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here makes gtest skip the test body, so no test runs with an unregistered
    // bundle.
    ASSERT_EQ(desktop::ApplicationRegistry::shared().registerApplication(loginItemBundle(), false), 0);
  }
  void TearDown() override { desktop::setLoginItemEnabled(kLabel, false); }
  desktop_test::IsolatedDesktop desktop;
};

TEST_F(LoginItems, OnWritesTheEntryAndStartsTheProgramOnceOffEndsIt) {
  foundation::Error error;
  ASSERT_TRUE(desktop::setLoginItemEnabled(kLabel, true, &error)) << error.localizedDescription();
  EXPECT_EQ(desktop::loginItemPath(kLabel), desktop.home().configHome() + "/autostart/com.qx.test.loginitem.desktop");
  std::string entry = testsupport::readFile(desktop::loginItemPath(kLabel));
  // The line end is part of the match: nothing may follow the program's path.
  EXPECT_NE(entry.find("Exec=" + loginItemBundle() + "/Contents/MacOS/LoginItem\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("X-QX-Bundle-Identifier=com.qx.test.loginitem\n"), std::string::npos);
  EXPECT_TRUE(desktop::loginItemExists(kLabel));
  ASSERT_TRUE(desktop.waitForRecord("started "));
  // The calls below count on the program being seen as running, so this has to hold first.
  ASSERT_TRUE(testsupport::waitUntil([] { return desktop::isApplicationRunning(kLabel); }, std::chrono::seconds(10)));
  // Running: neither switching on again nor starting starts a second one.
  EXPECT_TRUE(desktop::setLoginItemEnabled(kLabel, true));
  EXPECT_TRUE(desktop::startLoginItem(kLabel));
  EXPECT_EQ(startedCount(desktop.record()), 1);

  EXPECT_TRUE(desktop::setLoginItemEnabled(kLabel, false));
  EXPECT_FALSE(testsupport::fileExists(desktop::loginItemPath(kLabel)));
  EXPECT_FALSE(desktop::loginItemExists(kLabel));
  // The program writes this line after its run loop has stopped, some time after the request, so
  // it is polled for.
  EXPECT_TRUE(desktop.waitForRecord("quit"));
  // The application is still registered, but without its entry there is no job to start.
  EXPECT_FALSE(desktop::startLoginItem(kLabel));
}

TEST_F(LoginItems, AJobIsStartedFromItsEntryWhenItDoesNotRun) {
  ASSERT_TRUE(desktop::setLoginItemEnabled(kLabel, true));
  ASSERT_TRUE(desktop.waitForRecord("started "));
  // Asks the program to end but leaves the entry in place, unlike switching the item off.
  ASSERT_TRUE(desktop::requestLoginItemQuit(kLabel));
  ASSERT_TRUE(desktop.waitForRecord("quit"));
  // "quit" is recorded shortly before the process exits. Starting again on that line alone could
  // still find the old instance running, and no second start would follow.
  ASSERT_TRUE(testsupport::waitUntil([] { return !desktop::isApplicationRunning(kLabel); }, std::chrono::seconds(10)));
  EXPECT_TRUE(desktop::loginItemExists(kLabel));
  EXPECT_TRUE(desktop::startLoginItem(kLabel));
  EXPECT_TRUE(testsupport::waitUntil([&] { return startedCount(desktop.record()) == 2; }, std::chrono::seconds(10)));
}

TEST_F(LoginItems, EntriesThatAreNoJob) {
  foundation::Error error;
  EXPECT_FALSE(desktop::setLoginItemEnabled("com.qx.test.unregistered", true, &error));
  EXPECT_EQ(error.code(), desktop::kDesktopApplicationNotFoundError);
  EXPECT_FALSE(testsupport::fileExists(desktop::loginItemPath("com.qx.test.unregistered")));
  // The label becomes a file name, and this one would lead out of the autostart folder.
  EXPECT_FALSE(desktop::setLoginItemEnabled("../escape", true, &error));
  EXPECT_FALSE(desktop::requestLoginItemQuit(kLabel));  // nothing runs

  std::string path = desktop::loginItemPath(kLabel);
  // No item was switched on in this test, so the folder is made by hand before entries are written
  // to it.
  testsupport::makeDirectories(desktop.home().configHome() + "/autostart");
  const std::string exec = "Exec=/bin/true\n";
  struct Case {
    const char* what;
    std::string text;
    bool exists;
  } const cases[] = {
      {"an entry", "[Desktop Entry]\nType=Application\n" + exec, true},
      {"hidden", "[Desktop Entry]\nType=Application\nHidden=true\n" + exec, false},
      {"switched off", "[Desktop Entry]\nType=Application\nX-GNOME-Autostart-enabled=false\n" + exec, false},
      {"no program", "[Desktop Entry]\nType=Application\n", false},
      {"a link", "", false},
      {"not an application", "[Desktop Entry]\nType=Link\n" + exec, false},
  };
  // The old entry is removed before each case. Otherwise symlink() would fail on the existing
  // path, and the case after the link would write through it into the target.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ::unlink(path.c_str());
    // Empty text marks the link case. Its target is a valid entry, so the link itself is what
    // makes it not count.
    if (c.text.empty()) {
      std::string target = desktop.home().root() + "/target.desktop";
      testsupport::writeFile(target, "[Desktop Entry]\nType=Application\n" + exec);
      ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    } else {
      testsupport::writeFile(path, c.text);
    }
    EXPECT_EQ(desktop::loginItemExists(kLabel), c.exists);
  }
}

}  // namespace
