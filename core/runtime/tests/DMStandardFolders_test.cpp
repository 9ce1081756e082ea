// Core's folders follow foundation's mapping and its environment variables.
#include "core/runtime/detail/DMStandardFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "foundation/standard_paths.h"

namespace {

class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DMStandardFolders, FollowTheSystemRootAndTheStateFolder) {
  {
    ScopedEnv root("QX_SYSTEM_ROOT", "/tmp/qx-root");
    EXPECT_EQ(DMSystemPath("/var/log/qxio"), "/tmp/qx-root/var/log/qxio");
  }
  {
    ScopedEnv state("XDG_STATE_HOME", "/tmp/qx-state");
    EXPECT_EQ(DMUserLogsDirectory(), "/tmp/qx-state");
  }
  EXPECT_EQ(DMSystemPath("/var/log/qxio"), foundation::standard_paths::systemPath("/var/log/qxio"));
}

}  // namespace
