// Signal sources: the process's signals of every source read from one
// signalfd on the dispatch-sources thread. A signal that reaches a thread
// that does not block it (one started before the source was made) is caught
// by our handler and passed on through a pipe read on the same thread.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>
#include <vector>

#include "foundation/detail/dispatch_sources.h"
#include "foundation/error.h"
#include "foundation/run_loop.h"
#include "foundation/run_loop_source.h"

namespace foundation::detail {
namespace {

// The write end of the pipe, for the signal handler.
std::atomic<int> forwardFd{-1};

extern "C" void forwardSignal(int signalNumber) {
  int saved = errno;
  int fd = forwardFd.load(std::memory_order_relaxed);
  if (fd >= 0) {
    unsigned char byte = static_cast<unsigned char>(signalNumber);
    (void)!::write(fd, &byte, 1);  // a full pipe already holds enough to wake the reader
  }
  errno = saved;
}

bool isTakeable(int signalNumber) {
  switch (signalNumber) {
    case SIGKILL:
    case SIGSTOP:
    case SIGSEGV:
    case SIGBUS:
    case SIGFPE:
    case SIGILL:
    case SIGTRAP:
    case SIGSYS:
      return false;
    default:
      // The C library keeps the signals between the standard and the real-time ones.
      return signalNumber > 0 && signalNumber < NSIG && (signalNumber < 32 || signalNumber >= SIGRTMIN) &&
             signalNumber <= 255;
  }
}

class SignalSource;

class SignalRegistry {
 public:
  static SignalRegistry& shared() {
    static SignalRegistry* registry = new SignalRegistry;  // never destroyed: the handler may run during exit
    return *registry;
  }

  bool add(int signalNumber, const std::shared_ptr<SignalSource>& source, Error* error);
  void remove(const SignalSource* source) {
    std::lock_guard<std::mutex> g(mutex_);
    for (auto& [number, list] : sources_) {
      std::erase_if(list, [&](const std::weak_ptr<SignalSource>& w) {
        auto s = w.lock();
        return !s || s.get() == source;
      });
    }
  }

 private:
  bool setUpLocked(Error* error);
  void dispatch(int signalNumber);
  void readSignals();
  void readForwarded();

  std::mutex mutex_;
  std::map<int, std::vector<std::weak_ptr<SignalSource>>> sources_;
  sigset_t taken_{};
  bool set_ = false;
  int signalFd_ = -1;
  int pipe_[2] = {-1, -1};
  std::shared_ptr<RunLoopSource> signalWatch_;
  std::shared_ptr<RunLoopSource> pipeWatch_;
};

class SignalSource final : public DispatchSourceBase {
 public:
  SignalSource(int number, std::shared_ptr<DispatchQueue> queue)
      : DispatchSourceBase(std::move(queue), Merge::Add, DispatchSource::Kind::Signal) {
    signalNumber = number;
  }

  void received() {
    std::lock_guard<std::mutex> lock(mutex_);
    eventLocked(1);
  }

 private:
  void cancelLocked() override {
    SignalRegistry::shared().remove(this);
    unregisteredLocked();
  }
};

bool SignalRegistry::setUpLocked(Error* error) {
  if (set_) return true;
  if (::pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) {
    setError(error, Error::posix(errno));
    return false;
  }
  sigemptyset(&taken_);
  signalFd_ = ::signalfd(-1, &taken_, SFD_NONBLOCK | SFD_CLOEXEC);
  if (signalFd_ < 0) {
    int e = errno;
    ::close(pipe_[0]);
    ::close(pipe_[1]);
    pipe_[0] = pipe_[1] = -1;
    setError(error, Error::posix(e));
    return false;
  }
  forwardFd = pipe_[1];
  auto loop = dispatchSourceLoop();
  signalWatch_ = RunLoopSource::createForDescriptor(signalFd_, DescriptorEvents::Readable,
                                                    [this](DescriptorEvents) { readSignals(); });
  pipeWatch_ = RunLoopSource::createForDescriptor(pipe_[0], DescriptorEvents::Readable,
                                                  [this](DescriptorEvents) { readForwarded(); });
  loop->addSource(signalWatch_, kDefaultRunLoopMode);
  loop->addSource(pipeWatch_, kDefaultRunLoopMode);
  set_ = true;
  return true;
}

bool SignalRegistry::add(int signalNumber, const std::shared_ptr<SignalSource>& source, Error* error) {
  std::lock_guard<std::mutex> g(mutex_);
  if (!setUpLocked(error)) return false;
  if (!sigismember(&taken_, signalNumber)) {
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signalNumber);
    // Blocked first, so that from here on the signal waits for the signalfd
    // on this thread and the threads it starts; the handler takes it on the
    // others.
    pthread_sigmask(SIG_BLOCK, &one, nullptr);
    struct sigaction action {};
    action.sa_handler = forwardSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigset_t wanted = taken_;
    sigaddset(&wanted, signalNumber);
    if (::sigaction(signalNumber, &action, nullptr) != 0 || ::signalfd(signalFd_, &wanted, 0) < 0) {
      setError(error, Error::posix(errno));
      return false;
    }
    taken_ = wanted;
  }
  sources_[signalNumber].push_back(source);
  return true;
}

void SignalRegistry::dispatch(int signalNumber) {
  std::vector<std::shared_ptr<SignalSource>> targets;
  {
    std::lock_guard<std::mutex> g(mutex_);
    auto it = sources_.find(signalNumber);
    if (it == sources_.end()) return;
    for (auto& w : it->second)
      if (auto s = w.lock()) targets.push_back(std::move(s));
  }
  for (auto& s : targets) s->received();
}

void SignalRegistry::readSignals() {
  signalfd_siginfo infos[16];
  for (;;) {
    ssize_t n = ::read(signalFd_, infos, sizeof infos);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (std::size_t i = 0; i < static_cast<std::size_t>(n) / sizeof infos[0]; ++i)
      dispatch(static_cast<int>(infos[i].ssi_signo));
  }
}

void SignalRegistry::readForwarded() {
  unsigned char bytes[64];
  for (;;) {
    ssize_t n = ::read(pipe_[0], bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    for (ssize_t i = 0; i < n; ++i) dispatch(bytes[i]);
  }
}

}  // namespace

std::shared_ptr<DispatchSourceBase> makeSignalSource(int signalNumber, std::shared_ptr<DispatchQueue> queue,
                                                     Error* error) {
  if (!isTakeable(signalNumber)) {
    setError(error, Error::posix(EINVAL));
    return nullptr;
  }
  auto source = std::make_shared<SignalSource>(signalNumber, std::move(queue));
  if (!SignalRegistry::shared().add(signalNumber, source, error)) return nullptr;
  return source;
}

}  // namespace foundation::detail
