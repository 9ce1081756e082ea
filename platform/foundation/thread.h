// Threads of our own: named, each with its run loop ready before start()
// returns, so that other threads can perform on it at once.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace foundation {

class RunLoop;

// True on the process's main thread (the thread that runs main()).
bool isMainThread();

// The name of the calling thread: the one given to Thread::start, "main" on
// the main thread, the label on a serial dispatch queue's thread, or the name
// set with setCurrentThreadName; "" otherwise. The system keeps only its first
// 15 bytes (what debuggers show); this keeps it whole.
std::string currentThreadName();
void setCurrentThreadName(const std::string& name);

// Contract.
// - A Thread runs detached: nothing joins it, and dropping the object does
//   not end it; waitUntilFinished() waits for its end.
// - start() returns once the new thread runs and its run loop exists.
// - stop() sets isCancelled() (bodies that loop check it) and stops the
//   thread's run loop; a thread made by startWithRunLoop then ends.
// - When the body returns, the thread's run loop ends (pending performs are
//   dropped, see RunLoop), then the thread counts as finished.
// - An exception escaping the body is reported on stderr and ends the thread.
class Thread : public std::enable_shared_from_this<Thread> {
 public:
  static std::shared_ptr<Thread> start(std::string name, std::function<void()> body);
  // A thread that runs its run loop in the default mode, kept from running dry
  // by a timer parked in the distant future, until stop().
  static std::shared_ptr<Thread> startWithRunLoop(std::string name);
  // The Thread object of the calling thread; nullptr on threads not made here
  // (or when every reference to it was dropped).
  static std::shared_ptr<Thread> current();
  // For bodies: whether stop() was called for the calling thread (false on
  // threads not made here), even when its Thread object is gone.
  static bool currentIsCancelled();

  const std::string& name() const { return name_; }
  std::shared_ptr<RunLoop> runLoop() const;
  bool isCurrent() const;

  void stop();
  bool isCancelled() const;
  bool isFinished() const;
  void waitUntilFinished();

  ~Thread();

 private:
  struct State;
  explicit Thread(std::string name);

  const std::string name_;
  std::shared_ptr<State> state_;
};

}  // namespace foundation
