// A program that takes SIGTERM and SIGINT on its main queue, the way a
// program of the suite does: the signal sources are made first in main(),
// before any thread starts. It prints "ready", then runs the main run loop;
// a signal's handler prints the signal's name and ends the program, with
// status 1 for SIGTERM and 0 for SIGINT.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "foundation/dispatch.h"
#include "foundation/dispatch_source.h"
#include "foundation/run_loop.h"

using namespace foundation;

int main() {
  auto term = DispatchSource::createSignal(SIGTERM, DispatchQueue::main());
  auto interrupt = DispatchSource::createSignal(SIGINT, DispatchQueue::main());
  if (!term || !interrupt) return 2;
  term->setEventHandler([] {
    std::printf("SIGTERM\n");
    std::fflush(stdout);
    std::exit(1);
  });
  interrupt->setEventHandler([] {
    std::printf("SIGINT\n");
    std::fflush(stdout);
    std::exit(0);
  });
  term->resume();
  interrupt->resume();
  // Threads started from here on inherit the blocked signals: a busy one is
  // never interrupted by them.
  DispatchQueue::global()->async([] {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  });
  std::printf("ready\n");
  std::fflush(stdout);
  RunLoop::main()->run();
  return 3;
}
