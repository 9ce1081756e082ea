// Starting programs: argument vectors reach the program verbatim, output can
// be redirected, and a missing program is an error.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/process.h"

using namespace foundation;

TEST(Process, ArgumentsArriveVerbatimAndOutputIsRedirected) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  int rc = 0;
  pid_t pid = spawnProcess({"sh", "-c", "printf '%s' \"$0\"; read x || printf ' no-input'", "a b; rm -rf /tmp/none"},
                           {.standardOutput = fds[1], .closeOtherDescriptors = true}, &rc);
  ::close(fds[1]);
  ASSERT_GT(pid, 0) << rc;
  std::string out;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_EQ(out, "a b; rm -rf /tmp/none no-input");  // standard input is /dev/null
}

TEST(Process, AMissingProgramIsAnError) {
  int rc = 0;
  EXPECT_EQ(spawnProcess({"/no/such/program"}, {}, &rc), -1);
  EXPECT_EQ(rc, ENOENT);
  EXPECT_EQ(spawnProcess({}, {}, &rc), -1);
  EXPECT_EQ(rc, EINVAL);
}
