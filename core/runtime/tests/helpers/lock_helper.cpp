// The other process of the distributed-lock tests.
//   core_lock_helper hold NAME RELEASE_FILE   lock, print "locked", unlock once RELEASE_FILE exists
//   core_lock_helper die NAME                 lock, print "locked", wait to be killed
//   core_lock_helper count NAME FILE ROUNDS   ROUNDS times: lock, add one to the number in FILE, unlock
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "core/runtime/ADMDistributedLock.h"

namespace {

void say(const char* word) {
  std::printf("%s\n", word);
  std::fflush(stdout);
}

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  std::string mode = argv[1];
  auto lock = ADMDistributedLock::lockWithName(std::string(argv[2]));
  lock->setLockPollingTimeInterval(0.01);
  if (mode == "hold" && argc == 4) {
    if (!lock->lock()) return 1;
    say("locked");
    while (!exists(argv[3])) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    lock->unlock();
    say("unlocked");
    return 0;
  }
  if (mode == "die") {
    if (!lock->lock()) return 1;
    say("locked");
    for (;;) ::pause();
  }
  if (mode == "count" && argc == 5) {
    int rounds = std::stoi(argv[4]);
    for (int i = 0; i < rounds; ++i) {
      if (!lock->lock()) return 1;
      long value = 0;
      { std::ifstream(argv[3]) >> value; }
      // Widen the window in which a second holder would lose an update.
      std::this_thread::sleep_for(std::chrono::microseconds(200));
      { std::ofstream(argv[3], std::ios::trunc) << value + 1; }
      lock->unlock();
    }
    return 0;
  }
  return 2;
}
