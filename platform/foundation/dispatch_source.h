// Dispatch sources beyond timers: an event handler queued on a dispatch queue
// when a descriptor can be read or written, when a watched file is deleted,
// renamed, replaced or written, or when the process receives a signal. The
// sources are watched by one thread of this layer ("dispatch-sources"), which
// waits on all their descriptors in its run loop; the handlers run on the
// sources' queues.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace foundation {

class DispatchQueue;
class Error;
namespace detail {
class DispatchSourceBase;
}

// The events of a file-event source (as a mask and as data()).
inline constexpr unsigned long kFileEventDelete = 0x01;
inline constexpr unsigned long kFileEventWrite = 0x02;
inline constexpr unsigned long kFileEventRename = 0x20;
// The path now names another file (one moved or written over it, as an
// atomic save does). The watched file is gone from the path, so this always
// comes with kFileEventDelete, and a source that asked for deletions only
// gets that.
inline constexpr unsigned long kFileEventReplace = 0x1000;

// Contract (shared with DispatchTimer, see dispatch_timer.h).
// - A new source is suspended; resume() starts it. suspend()/resume() are
//   counted; while suspended, events are noted (data merged) and delivered
//   as one call on the resume that ends the suspension. A resume() without a
//   matching suspension is ignored.
// - Each event queues the event handler on the source's queue. Events that
//   come while the handler is queued and not yet started merge into that one
//   call; one that comes while it runs gives one more call after it. The
//   handler never runs concurrently with itself, even on the global queue.
// - data(), inside the handler, is what the call reports, merged over the
//   events it stands for: for a read source the bytes the descriptor says
//   are waiting (FIONREAD, 0 where it cannot tell or at end of file); for a
//   write source 1; for a file-event source the events seen (those of the
//   mask); for a signal source how many times the signal came.
// - cancel() ends the source for good: no handler call starts after it (one
//   already running finishes), and the cancel handler is queued on the queue
//   once the running call has returned and the source's thread no longer
//   waits on the descriptor, so the cancel handler may close it. Both
//   handlers are released then. Dropping the last reference cancels it.
//
// Read and write sources are level-triggered: while the descriptor stays
// ready, each handler call that returns is followed by another. The source
// does not own the descriptor; close it in the cancel handler.
//
// File-event sources watch one path with inotify and keep no descriptor of
// the file open (an open descriptor would hold back its deletion):
// - The path must name an existing file or folder when the source is made;
//   otherwise create answers nullptr and sets the error.
// - Written: the file's contents changed. Deleted: the file was removed (its
//   last link, or the path's link while others remain), or it was moved out
//   of its folder. Renamed: it was moved to another name in its folder;
//   renamedPath() tells the new path. Replaced: another file took the path.
// - A deletion, rename or replacement is announced once (when it is in the
//   mask), and the source reports nothing after it: to go on watching
//   whatever now has the path, make a new source. Events outside the mask are
//   not reported.
// - Each source uses an inotify instance of its own, of which a user has a
//   limited number (fs.inotify.max_user_instances): watch few paths at once.
//
// Signal sources take a signal that is sent to the process (kill, a
// terminal's Ctrl-C, a service manager), through a signalfd:
// - Making one blocks the signal in the calling thread, which every thread
//   started afterwards inherits, and installs a handler of this layer for
//   the signal that hands a signal arriving on another thread to the
//   sources too. So a program makes its signal sources in main(), before it
//   starts any thread (then the signal never interrupts a thread); a signal
//   caught on a thread started earlier still reaches the sources, but it
//   interrupts that thread's system call (EINTR).
// - Do not change the signal's disposition (signal(), sigaction) after
//   making a source. Once a source for a signal was made, the process takes
//   that signal only through sources: while none is alive it is dropped.
// - A signal sent to one thread that blocks it (pthread_kill, raise() on a
//   thread that blocks it) stays pending on that thread and is not seen.
// - Programs started from the process do not inherit the blocked signals
//   (foundation's process starter resets them); children made with fork()
//   keep them until exec.
// - SIGKILL, SIGSTOP and the signals of faults (SIGSEGV, SIGBUS, SIGFPE,
//   SIGILL, SIGTRAP, SIGSYS) cannot be taken: create answers nullptr.
class DispatchSource {
 public:
  using Handler = std::function<void()>;
  enum class Kind { Read, Write, FileEvents, Signal };

  static std::shared_ptr<DispatchSource> createRead(int fd, std::shared_ptr<DispatchQueue> queue);
  static std::shared_ptr<DispatchSource> createWrite(int fd, std::shared_ptr<DispatchQueue> queue);
  static std::shared_ptr<DispatchSource> createFileEvents(const std::string& path, unsigned long mask,
                                                          std::shared_ptr<DispatchQueue> queue, Error* error = nullptr);
  static std::shared_ptr<DispatchSource> createSignal(int signalNumber, std::shared_ptr<DispatchQueue> queue,
                                                      Error* error = nullptr);

  ~DispatchSource();
  DispatchSource(const DispatchSource&) = delete;
  DispatchSource& operator=(const DispatchSource&) = delete;

  Kind kind() const;
  // The descriptor of a read or write source, the signal of a signal source,
  // the path and mask of a file-event source (-1, 0 or "" otherwise).
  int descriptor() const;
  int signalNumber() const;
  const std::string& path() const;
  unsigned long mask() const;

  void setEventHandler(Handler handler);
  void setCancelHandler(Handler handler);

  void resume();
  void suspend();
  void cancel();

  bool isCancelled() const;
  bool isSuspended() const;

  // See the contract; inside the event handler.
  unsigned long data() const;
  // The new path of a file that was renamed in its folder; "" otherwise.
  std::string renamedPath() const;

 private:
  explicit DispatchSource(std::shared_ptr<detail::DispatchSourceBase> state) : state_(std::move(state)) {}
  std::shared_ptr<detail::DispatchSourceBase> state_;
};

}  // namespace foundation
