// The shared test helpers themselves: children, homes and the private bus.
#include <gtest/gtest.h>

#include <cstdlib>

#include "testsupport/testsupport.h"

using namespace testsupport;

TEST(TestSupport, TempHomeRedirectsTheXDGFolders) {
  std::string root;
  {
    TempHome home;
    root = home.root();
    EXPECT_EQ(std::getenv("HOME"), home.home());
    EXPECT_EQ(std::getenv("XDG_CONFIG_HOME"), home.configHome());
    EXPECT_TRUE(fileExists(home.runtimeDir()));
    // What the code under test leaves in the temporary folder goes with the
    // home, and so do the test's own folders made meanwhile.
    const char* tmp = std::getenv("TMPDIR");
    ASSERT_NE(tmp, nullptr);
    EXPECT_EQ(std::string(tmp).rfind(root + "/", 0), 0u) << tmp;
    writeFile(std::string(tmp) + "/QXScanSession-1/page.tiff", "x");
    TempDir inner;
    EXPECT_EQ(inner.path().rfind(root + "/", 0), 0u) << inner.path();
  }
  EXPECT_FALSE(fileExists(root));
}

TEST(TestSupport, RunsChildrenWithArgumentVectors) {
  auto r = run({"sh", "-c", "printf '%s|' \"$0\" \"$QX_X\"", "a b;c"}, {.environment = {{"QX_X", "1"}}});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.output, "a b;c|1|");
  ChildProcess sleeper({"sleep", "30"});
  EXPECT_TRUE(sleeper.running());
  sleeper.kill();
  EXPECT_EQ(sleeper.wait(std::chrono::seconds(5)), 128 + 15);
  EXPECT_GT(freeLoopbackPort(), 0);
}

TEST(TestSupport, StartsAPrivateBus) {
  DBusBus bus;
  ASSERT_TRUE(bus.ok());
  EXPECT_EQ(bus.address().rfind("unix:path=", 0), 0u) << bus.address();
}
