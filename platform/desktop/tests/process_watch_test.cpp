// Process end watches: the end of a real child told on the main run loop, a
// process that is gone already, and a cancelled watch that stays silent.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>

#include "desktop/process_watch.h"
#include "testsupport/main_loop.h"
#include "testsupport/testsupport.h"

using std::chrono::seconds;

// Watches real child processes and counts the callbacks that arrive while the main run loop is
// turned by hand. A callback needs the loop to run, so each test alternates between causing an end
// and running the loop for a limited time. Silence is tested by running the loop with a condition
// that never holds, which simply lets the time pass.
TEST(ProcessEndWatch, TheEndOfAChildIsToldOnceOnTheRunLoop) {
  testsupport::ChildProcess child({"/bin/sleep", "30"});
  ASSERT_TRUE(child.started());
  int told = 0;
  auto watch = desktop::ProcessEndWatch::watch(child.pid(), [&] { ++told; }, foundation::RunLoop::main());
  EXPECT_FALSE(testsupport::runMainLoopUntil([&] { return told > 0; }, std::chrono::milliseconds(100)));
  child.kill(SIGTERM);
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return told > 0; }, seconds(10)));
  EXPECT_TRUE(watch->hasEnded());
  // Gives a second callback the time to show up before the count is checked.
  testsupport::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(told, 1);
  // The exit status can still be collected here, so the watch has not reaped the child.
  EXPECT_TRUE(child.wait(seconds(10)).has_value());
}

TEST(ProcessEndWatch, AProcessThatIsGoneIsToldAtTheNextRun) {
  testsupport::ChildProcess child({"/bin/true"});
  // wait() reaps the child, so its pid names no process of this test any more. The loop below adds
  // -1, which is never a process id.
  ASSERT_TRUE(child.wait(seconds(10)).has_value());
  for (pid_t pid : {child.pid(), pid_t(-1)}) {
    bool told = false;
    auto watch = desktop::ProcessEndWatch::watch(pid, [&] { told = true; }, foundation::RunLoop::main());
    EXPECT_FALSE(told) << "not from inside watch()";
    EXPECT_TRUE(testsupport::runMainLoopUntil([&] { return told; }, seconds(10))) << pid;
  }
}

TEST(ProcessEndWatch, ACancelledWatchTellsNothing) {
  testsupport::ChildProcess child({"/bin/sleep", "30"});
  bool told = false;
  auto watch = desktop::ProcessEndWatch::watch(child.pid(), [&] { told = true; }, foundation::RunLoop::main());
  watch->cancel();
  child.kill(SIGTERM);
  // The child has surely ended by now, so the silence that follows comes from cancel() and not
  // from a process still running.
  ASSERT_TRUE(child.wait(seconds(10)).has_value());
  testsupport::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_FALSE(told);
  bool toldDropped = false;
  testsupport::ChildProcess other({"/bin/sleep", "30"});
  // The returned watch is not kept, so it is destroyed at the end of this statement, before the
  // process is killed.
  desktop::ProcessEndWatch::watch(other.pid(), [&] { toldDropped = true; }, foundation::RunLoop::main());
  other.kill(SIGTERM);
  testsupport::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_FALSE(toldDropped) << "a watch nobody holds is cancelled";
}
