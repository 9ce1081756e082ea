// GetURL events over per-user Unix sockets.
#include "desktop/url_events.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "desktop/application_registry.h"
#include "desktop/detail/bundle_info.h"
#include "desktop/message_listener.h"
#include "desktop/launcher.h"
#include "desktop/log.h"
#include "desktop/status.h"
#include "foundation/file_manager.h"
#include "foundation/path_utils.h"
#include "foundation/run_loop.h"
#include "foundation/standard_paths.h"
#include "foundation/strings.h"
#include "foundation/thread.h"

namespace desktop {
namespace {

using Clock = std::chrono::steady_clock;

// One delivery attempt; kDesktopNotListeningError when nobody listens.
int sendOnce(const std::string& socketPath, std::string_view urlText, foundation::Error* error) {
  // One connection carries one message. The connect step has a five-second limit, and its error
  // code goes back unchanged, which is how callers can tell "nobody listens" from other failures.
  foundation::Error connectError;
  int fd = connectToListener(socketPath, std::chrono::seconds(5), &connectError);
  if (fd < 0) {
    foundation::setError(error, connectError);
    return static_cast<int>(connectError.code());
  }
  // Starts as 1, so that only a 0 byte actually received counts as acceptance.
  std::uint8_t answer = 1;
  bool sent = sendMessage(fd, urlText.data(), urlText.size()) &&
              receiveBytes(fd, &answer, 1, Clock::now() + std::chrono::seconds(5));
  // Saved before close, which may overwrite errno.
  int e = errno;
  ::close(fd);
  // A broken exchange and an explicit non-zero answer give the same status. The system error is
  // attached only to the first, since errno means nothing after a complete exchange.
  if (!sent || answer != 0)
    return failWith(error, kDesktopDeliveryRefusedError, "The application refused the URL.", sent ? 0 : e);
  return kDesktopNoError;
}

}  // namespace

std::optional<foundation::Url> GetURLEvent::url() const {
  if (directObject_.empty()) return std::nullopt;
  std::string text(directObject_.begin(), directObject_.end());
  // The bytes come from another process, so they are checked as text before the URL parser sees
  // them.
  if (!foundation::isValidUTF8(text) || text.empty()) return std::nullopt;
  return foundation::Url::fromString(text);
}

std::vector<std::string> urlArgumentsOfCommandLine(int argc, const char* const* argv) {
  std::vector<std::string> out;
  for (int i = 1; i < argc && argv[i]; ++i) {
    std::string arg = argv[i];
    std::size_t colon = arg.find(':');
    if (colon == std::string::npos || colon == 0) continue;
    if (!detail::isValidScheme(arg.substr(0, colon))) continue;
    if (foundation::Url::fromString(arg)) out.push_back(arg);
  }
  return out;
}

std::optional<std::string> urlSocketPath(const std::string& bundleIdentifier, foundation::Error* error) {
  return privateSocketPath("qx-url", bundleIdentifier, error);
}

URLEventManager& URLEventManager::shared() {
  // Never destroyed: performs queued on the main run loop refer to it.
  static URLEventManager* manager = new URLEventManager;
  return *manager;
}

URLEventManager::~URLEventManager() { stop(); }

// Loops until this process holds the instance lock or every URL has been taken by the process that
// holds it. Only the lock holder goes on to create the socket, the thread and the listener.
URLEventManager::StartResult URLEventManager::start(const std::string& bundleIdentifier,
                                                    const std::vector<std::string>& commandLineURLs,
                                                    foundation::Error* error, std::chrono::milliseconds timeout) {
  if (isListening()) {
    failWith(error, kDesktopParameterError, "Already listening for \"" + bundleIdentifier_ + "\".");
    return StartResult::Failed;
  }
  auto socketPath = urlSocketPath(bundleIdentifier, error);
  if (!socketPath) return StartResult::Failed;
  auto deadline = Clock::now() + timeout;
  // Lives outside the loop so that a retry resumes at the first URL not yet taken: with three URLs
  // and a failure on the second it is 1, and the next pass starts at index 1.
  std::size_t handedOff = 0;
  int lockFd;
  for (;;) {
    foundation::Error lockError;
    lockFd = lockSocketInstance(*socketPath, &lockError);
    if (lockFd >= 0) break;  // we are the instance
    // This code means the lock is held elsewhere; any other is a real failure, and retrying stops.
    if (lockError.code() != kDesktopNotListeningError) {
      foundation::setError(error, lockError);
      return StartResult::Failed;
    }
    // Another instance holds the lock: hand it what we were given.
    while (handedOff < commandLineURLs.size()) {
      foundation::Error sendError;
      if (deliverURL(bundleIdentifier, commandLineURLs[handedOff], &sendError) != kDesktopNoError) break;
      ++handedOff;
    }
    // Also true with no URLs at all (0 == 0): a second plain launch then ends here without
    // contacting the running instance.
    if (handedOff == commandLineURLs.size()) return StartResult::HandedOff;
    // Tested after an attempt, so even a zero timeout tries the lock and the hand-over once.
    if (Clock::now() >= deadline) {
      failWith(error, kDesktopNotListeningError, "The running instance of \"" + bundleIdentifier + "\" does not listen.");
      return StartResult::Failed;
    }
    // It is starting (not listening yet) or ending (lock about to be free).
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  int fd = listenOnSocket(*socketPath, error);
  if (fd < 0) {
    ::close(lockFd);
    return StartResult::Failed;
  }
  // A thread of its own lets senders get their answer while the main run loop is busy in a
  // handler.
  auto thread = foundation::Thread::startWithRunLoop("url-events");
  MessageListenerLimits limits;
  limits.maxMessageSize = kMaxURLEventSize;
  limits.timeLimit = kURLConnectionTimeLimit;
  limits.maxConnections = kMaxURLConnections;
  MessageListener::Handlers handlers;
  // The answer, one byte 0, once the event is queued.
  handlers.message = [this](foundation::Data message, const std::shared_ptr<MessageConnection>& connection) {
    // The sender's uid and pid are taken from the connection, not from the message, which holds
    // only URL text.
    bool queued = enqueue(GetURLEvent(std::move(message), connection->peer().uid, connection->peer().pid));
    // The 1 is sent when the queue is full; sendOnce reports it as kDesktopDeliveryRefusedError.
    connection->answer({static_cast<std::uint8_t>(queued ? 0 : 1)});
  };
  handlers.refused = [this](const ucred& peer) { countRefusal(peer); };
  auto listener =
      std::make_shared<MessageListener>(fd, thread->runLoop(), foundation::kDefaultRunLoopMode, limits, std::move(handlers));
  {
    // All fields change under one lock, and listenFd_ becoming non-negative is what makes
    // isListening() true.
    std::lock_guard<std::mutex> g(mutex_);
    bundleIdentifier_ = bundleIdentifier;
    socketPath_ = *socketPath;
    listenFd_ = fd;
    lockFd_ = lockFd;
    thread_ = thread;
    listener_ = listener;
  }
  // Queued before the listener starts, so the command line's URLs come ahead of those from other
  // processes. They carry this process's own uid and pid.
  for (auto& url : commandLineURLs)
    enqueue(GetURLEvent(foundation::Data(url.begin(), url.end()), ::geteuid(), ::getpid()));
  listener->start();
  return StartResult::Listening;
}

void URLEventManager::stop() {
  std::shared_ptr<MessageListener> listener;
  std::shared_ptr<foundation::Thread> thread;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (listenFd_ < 0) return;
    // Moved out so that the lock can be released before the thread is waited for. The listener
    // thread takes mutex_ in enqueue and countRefusal, so waiting with it held could deadlock.
    listener = std::move(listener_);
    thread = std::move(thread_);
  }
  listener->stop();
  thread->stop();
  thread->waitUntilFinished();
  // From here no listener callback runs. The socket file is removed while the instance lock is
  // still held; in the other order a new instance could already have created its socket at this
  // path, and unlink would delete that one.
  std::lock_guard<std::mutex> g(mutex_);
  ::unlink(socketPath_.c_str());
  ::close(listenFd_);
  ::close(lockFd_);  // gives up the instance
  listenFd_ = lockFd_ = -1;
  socketPath_.clear();
  bundleIdentifier_.clear();
}

bool URLEventManager::isListening() const {
  std::lock_guard<std::mutex> g(mutex_);
  return listenFd_ >= 0;
}

std::string URLEventManager::bundleIdentifier() const {
  std::lock_guard<std::mutex> g(mutex_);
  return bundleIdentifier_;
}

std::size_t URLEventManager::refusedCount() const {
  std::lock_guard<std::mutex> g(mutex_);
  return refused_;
}

void URLEventManager::countRefusal(const ucred& peer) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    ++refused_;
  }
  log(4, foundation::format("Refused a URL from process %d of user %u.", static_cast<int>(peer.pid),
                            static_cast<unsigned>(peer.uid)));
}

// Runs on the listener thread for deliveries and on the caller's thread for start's own URLs;
// mutex_ keeps the two in order.
bool URLEventManager::enqueue(GetURLEvent event) {
  std::lock_guard<std::mutex> g(mutex_);
  if (pending_.size() >= kMaxQueuedURLEvents) return false;
  pending_.push_back(std::move(event));
  postDispatchLocked();
  return true;
}

void URLEventManager::postDispatchLocked() {
  // The caller holds mutex_. At most one dispatch is outstanding: nothing is posted without a
  // handler, without events, or while one is already queued or running.
  if (!handler_ || pending_.empty() || dispatchPosted_) return;
  dispatchPosted_ = true;
  foundation::RunLoop::main()->perform([this] { dispatch(); });
}

// A few events per pass of the main run loop, so that a sender faster than
// the handler cannot keep the loop from its timers and sources.
void URLEventManager::dispatch() {
  constexpr int kEventsPerPass = 16;
  constexpr auto kTimePerPass = std::chrono::milliseconds(5);
  const auto passEnd = Clock::now() + kTimePerPass;
  // Forty queued events and a quick handler take three passes: 16, 16 and 8. The time is checked
  // only between calls, so a handler that needs 6 ms ends the pass after one event but is never
  // cut short.
  for (int n = 0; n < kEventsPerPass && Clock::now() < passEnd; ++n) {
    std::shared_ptr<GetURLHandler> handler;
    std::optional<GetURLEvent> event;
    {
      std::lock_guard<std::mutex> g(mutex_);
      // The copied pointer keeps the function alive if the handler removes or replaces itself
      // during the call. The call is made without the lock, so the handler may use the manager and
      // new events can still be queued.
      handler = handler_;
      if (!handler || pending_.empty()) break;  // removed meanwhile: kept for the next handler
      event = std::move(pending_.front());
      pending_.pop_front();
    }
    (*handler)(*event);
  }
  std::lock_guard<std::mutex> g(mutex_);
  // Cleared only at the end of the pass, so events arriving during it post nothing. The call below
  // then schedules another pass if any are left.
  dispatchPosted_ = false;
  postDispatchLocked();
}

void URLEventManager::setEventHandler(GetURLHandler handler) {
  std::lock_guard<std::mutex> g(mutex_);
  // An empty function is stored as null, which has the same effect as removeEventHandler().
  handler_ = handler ? std::make_shared<GetURLHandler>(std::move(handler)) : nullptr;
  postDispatchLocked();
}

void URLEventManager::removeEventHandler() {
  std::lock_guard<std::mutex> g(mutex_);
  // pending_ is left alone. A dispatch already posted finds no handler, ends at once and clears
  // dispatchPosted_, so a later handler can trigger a new one.
  handler_.reset();
}

int deliverURL(const std::string& bundleIdentifier, std::string_view urlText, foundation::Error* error) {
  // Checked before any socket is touched: 65536 bytes pass, 65537 do not.
  if (urlText.empty() || urlText.size() > kMaxURLEventSize)
    return failWith(error, kDesktopParameterError, "The URL is empty or too long.");
  auto socketPath = urlSocketPath(bundleIdentifier, error);
  if (!socketPath) return kDesktopParameterError;
  return sendOnce(*socketPath, urlText, error);
}

namespace {

int openWithBundle(const foundation::Url& url, const std::string& bundlePath, const std::string& bundleIdentifier,
                   foundation::Error* error, std::chrono::milliseconds timeout) {
  const std::string& text = url.absoluteString();
  foundation::Error sendError;
  int status = deliverURL(bundleIdentifier, text, &sendError);
  // Only "not listening" leads to a launch. A refusal or another error comes from an attempt that
  // a new process would not mend, so it is returned as it is.
  if (status != kDesktopNotListeningError) {
    if (status != kDesktopNoError) foundation::setError(error, sendError);
    return status;
  }
  foundation::Error launchError;
  auto launched = launchApplication(bundlePath, {}, &launchError);
  if (!launched) {
    foundation::setError(error, launchError);
    return static_cast<int>(launchError.code());
  }
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // Polls every 10 ms, since the new process accepts nothing until its own start() has created
    // the socket.
    status = deliverURL(bundleIdentifier, text, &sendError);
    if (status != kDesktopNotListeningError) break;
    if (launched->isTerminated()) {
      // It may have handed over to an instance that started meanwhile.
      status = deliverURL(bundleIdentifier, text, &sendError);
      break;
    }
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Set only on failure, with the error of the last attempt; misses during start-up leave the
  // caller's error untouched when a later delivery succeeds.
  if (status != kDesktopNoError) foundation::setError(error, sendError);
  return status;
}

}  // namespace

int openURLWithApplication(const foundation::Url& url, const std::string& applicationPath, foundation::Error* error,
                           std::chrono::milliseconds timeout) {
  if (url.absoluteString().empty()) return failWith(error, kDesktopParameterError, "No URL to open.");
  foundation::Error readError;
  auto info = detail::readBundleInfo(applicationPath, &readError);
  if (!info) {
    foundation::setError(error, readError);
    return static_cast<int>(readError.code());
  }
  // The identifier names the socket to deliver to, so without a valid one the application cannot
  // be reached.
  if (!isValidBundleIdentifier(info->identifier))
    return failWith(error, kDesktopMalformedBundleError, "The bundle \"" + info->bundlePath + "\" has no valid bundle identifier.");
  return openWithBundle(url, info->bundlePath, info->identifier, error, timeout);
}

int openURLWithApplicationIdentifier(const foundation::Url& url, const std::string& bundleIdentifier,
                                     foundation::Error* error, std::chrono::milliseconds timeout) {
  if (url.absoluteString().empty()) return failWith(error, kDesktopParameterError, "No URL to open.");
  auto record = ApplicationRegistry::shared().applicationForBundleIdentifier(bundleIdentifier);
  if (!record)
    return failWith(error, kDesktopApplicationNotFoundError, "No application \"" + bundleIdentifier + "\" is registered.");
  // An application that is not a bundle gets the URL as a launch argument instead of through the
  // socket. Success then means that it was launched, not that it took the URL, and timeout plays
  // no part.
  if (record->isBundle()) return openWithBundle(url, record->bundlePath, record->bundleIdentifier, error, timeout);
  foundation::Error launchError;
  if (!launchRecord(*record, {url.absoluteString()}, &launchError)) {
    foundation::setError(error, launchError);
    return static_cast<int>(launchError.code());
  }
  return kDesktopNoError;
}

}  // namespace desktop
