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
#include "desktop/detail/url_listener.h"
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

namespace fpath = foundation::path;
using Clock = std::chrono::steady_clock;

std::optional<std::string> urlDirectory(foundation::Error* error) {
  auto runtime = foundation::standard_paths::runtimeDirectory(error);
  if (!runtime) return std::nullopt;
  std::string folder = fpath::appendingPathComponent(*runtime, "qx-url");
  if (!foundation::standard_paths::ensurePrivateDirectory(folder, error)) return std::nullopt;
  return folder;
}

bool fillAddress(const std::string& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return true;
}

bool readFully(int fd, void* buffer, std::size_t size) {
  auto* p = static_cast<std::uint8_t*>(buffer);
  while (size > 0) {
    ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

void setTimeouts(int fd, std::chrono::milliseconds timeout) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(timeout.count() / 1000);
  tv.tv_usec = static_cast<suseconds_t>((timeout.count() % 1000) * 1000);
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// One delivery attempt; kDesktopNotListeningError when nobody listens.
int sendOnce(const std::string& socketPath, std::string_view urlText, foundation::Error* error) {
  sockaddr_un address;
  if (!fillAddress(socketPath, address))
    return failWith(error, kDesktopParameterError, "The socket path \"" + socketPath + "\" is too long.");
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return failWith(error, kDesktopDeliveryRefusedError, "Cannot make a socket.", errno);
  setTimeouts(fd, std::chrono::seconds(5));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    int e = errno;
    ::close(fd);
    return failWith(error, kDesktopNotListeningError, "No application listens on \"" + socketPath + "\".", e);
  }
  std::uint32_t size = static_cast<std::uint32_t>(urlText.size());
  std::uint8_t header[4] = {static_cast<std::uint8_t>(size >> 24), static_cast<std::uint8_t>(size >> 16),
                            static_cast<std::uint8_t>(size >> 8), static_cast<std::uint8_t>(size)};
  std::uint8_t answer = 1;
  bool sent = foundation::writeAll(fd, header, sizeof header) && foundation::writeAll(fd, urlText.data(), size) &&
              readFully(fd, &answer, 1);
  int e = errno;
  ::close(fd);
  if (!sent || answer != 0)
    return failWith(error, kDesktopDeliveryRefusedError, "The application refused the URL.", sent ? 0 : e);
  return kDesktopNoError;
}

}  // namespace

std::optional<foundation::Url> GetURLEvent::url() const {
  if (directObject_.empty()) return std::nullopt;
  std::string text(directObject_.begin(), directObject_.end());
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
  if (!isValidBundleIdentifier(bundleIdentifier)) {
    failWith(error, kDesktopParameterError, "\"" + bundleIdentifier + "\" is no bundle identifier.");
    return std::nullopt;
  }
  auto folder = urlDirectory(error);
  if (!folder) return std::nullopt;
  std::string path = fpath::appendingPathComponent(*folder, bundleIdentifier + ".sock");
  sockaddr_un address;
  if (!fillAddress(path, address)) {
    failWith(error, kDesktopParameterError, "The socket path \"" + path + "\" is too long.");
    return std::nullopt;
  }
  return path;
}

URLEventManager& URLEventManager::shared() {
  // Never destroyed: performs queued on the main run loop refer to it.
  static URLEventManager* manager = new URLEventManager;
  return *manager;
}

URLEventManager::~URLEventManager() { stop(); }

URLEventManager::StartResult URLEventManager::start(const std::string& bundleIdentifier,
                                                    const std::vector<std::string>& commandLineURLs,
                                                    foundation::Error* error, std::chrono::milliseconds timeout) {
  if (isListening()) {
    failWith(error, kDesktopParameterError, "Already listening for \"" + bundleIdentifier_ + "\".");
    return StartResult::Failed;
  }
  auto socketPath = urlSocketPath(bundleIdentifier, error);
  if (!socketPath) return StartResult::Failed;
  std::string lockPath = fpath::deletingPathExtension(*socketPath) + ".lock";
  int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lockFd < 0) {
    failWith(error, kDesktopRegistryWriteError, "Cannot open \"" + lockPath + "\".", errno);
    return StartResult::Failed;
  }
  auto deadline = Clock::now() + timeout;
  std::size_t handedOff = 0;
  for (;;) {
    if (::flock(lockFd, LOCK_EX | LOCK_NB) == 0) break;  // we are the instance
    // Another instance holds the lock: hand it what we were given.
    while (handedOff < commandLineURLs.size()) {
      foundation::Error sendError;
      if (deliverURL(bundleIdentifier, commandLineURLs[handedOff], &sendError) != kDesktopNoError) break;
      ++handedOff;
    }
    if (handedOff == commandLineURLs.size()) {
      ::close(lockFd);
      return StartResult::HandedOff;
    }
    if (Clock::now() >= deadline) {
      ::close(lockFd);
      failWith(error, kDesktopNotListeningError, "The running instance of \"" + bundleIdentifier + "\" does not listen.");
      return StartResult::Failed;
    }
    // It is starting (not listening yet) or ending (lock about to be free).
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  // Holding the lock, any socket file left is from an instance that ended.
  ::unlink(socketPath->c_str());
  sockaddr_un address;
  fillAddress(*socketPath, address);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
    int e = errno;
    if (fd >= 0) ::close(fd);
    ::close(lockFd);
    failWith(error, kDesktopRegistryWriteError, "Cannot listen on \"" + *socketPath + "\".", e);
    return StartResult::Failed;
  }
  auto thread = foundation::Thread::startWithRunLoop("url-events");
  auto listener = std::make_shared<detail::URLListener>(
      fd, thread->runLoop(), [this](GetURLEvent event) { enqueue(std::move(event)); },
      [this](const ucred& peer) { countRefusal(peer); });
  {
    std::lock_guard<std::mutex> g(mutex_);
    bundleIdentifier_ = bundleIdentifier;
    socketPath_ = *socketPath;
    listenFd_ = fd;
    lockFd_ = lockFd;
    thread_ = thread;
    listener_ = listener;
  }
  for (auto& url : commandLineURLs)
    enqueue(GetURLEvent(foundation::Data(url.begin(), url.end()), ::geteuid(), ::getpid()));
  listener->start();
  return StartResult::Listening;
}

void URLEventManager::stop() {
  std::shared_ptr<detail::URLListener> listener;
  std::shared_ptr<foundation::Thread> thread;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (listenFd_ < 0) return;
    listener = std::move(listener_);
    thread = std::move(thread_);
  }
  listener->stop();
  thread->stop();
  thread->waitUntilFinished();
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

void URLEventManager::enqueue(GetURLEvent event) {
  std::lock_guard<std::mutex> g(mutex_);
  if (!handler_) {
    pending_.push_back(std::move(event));
    return;
  }
  foundation::RunLoop::main()->perform([this, event = std::move(event)] { dispatch(event); });
}

void URLEventManager::dispatch(const GetURLEvent& event) {
  std::shared_ptr<GetURLHandler> handler;
  {
    std::lock_guard<std::mutex> g(mutex_);
    handler = handler_;
  }
  if (handler) {
    (*handler)(event);
  } else {
    std::lock_guard<std::mutex> g(mutex_);
    pending_.push_back(event);  // removed meanwhile: kept for the next handler
  }
}

void URLEventManager::setEventHandler(GetURLHandler handler) {
  std::lock_guard<std::mutex> g(mutex_);
  handler_ = handler ? std::make_shared<GetURLHandler>(std::move(handler)) : nullptr;
  if (!handler_) return;
  for (auto& event : pending_)
    foundation::RunLoop::main()->perform([this, event = std::move(event)] { dispatch(event); });
  pending_.clear();
}

void URLEventManager::removeEventHandler() {
  std::lock_guard<std::mutex> g(mutex_);
  handler_.reset();
}

int deliverURL(const std::string& bundleIdentifier, std::string_view urlText, foundation::Error* error) {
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
  if (record->isBundle()) return openWithBundle(url, record->bundlePath, record->bundleIdentifier, error, timeout);
  foundation::Error launchError;
  if (!launchRecord(*record, {url.absoluteString()}, &launchError)) {
    foundation::setError(error, launchError);
    return static_cast<int>(launchError.code());
  }
  return kDesktopNoError;
}

}  // namespace desktop
