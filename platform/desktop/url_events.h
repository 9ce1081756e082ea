// URL delivery, the GetURL event: a program that handles URLs listens on a
// per-user Unix socket named after its bundle identifier in the private
// runtime folder ($XDG_RUNTIME_DIR/qx-url/<bundle identifier>.sock, folder
// mode 0700). Only one instance per bundle identifier listens: a second
// process started with a URL (as xdg-open starts it from the desktop entry)
// hands the URL to the running one and exits. URLs from processes of other
// users are refused (the peer's uid is checked with SO_PEERCRED). Handlers
// run on the main run loop.
//
// Wire form of one delivery (one per connection): a 4-byte big-endian length
// and that many bytes of URL text (the event's direct object); the receiver
// answers one byte 0 once the event is queued. The listener serves any
// number of senders at once on the run loop of its own thread, each for at
// most kURLConnectionTimeLimit, so a few idle or slow connections do not hold
// up the others.
#pragma once

#include <sys/socket.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/error.h"
#include "foundation/four_char_code.h"
#include "foundation/url.h"
#include "foundation/value.h"

namespace foundation {
class Thread;
}

namespace desktop {

class MessageListener;

using foundation::fourCharCode;
inline constexpr std::uint32_t kInternetEventClass = fourCharCode("GURL");
inline constexpr std::uint32_t kGetURLEventID = fourCharCode("GURL");
inline constexpr std::uint32_t kDirectObjectKeyword = fourCharCode("----");

// The longest URL text one delivery carries.
inline constexpr std::size_t kMaxURLEventSize = 64 * 1024;
// How long the listener gives one connection to deliver its URL (seconds,
// on the current clock), and how many it serves at once; more wait in the
// socket's backlog.
inline constexpr double kURLConnectionTimeLimit = 2.0;
inline constexpr std::size_t kMaxURLConnections = 32;
// How many received URLs wait for the handler at most; a URL delivered
// beyond them is refused (the sender hears kDesktopDeliveryRefusedError).
inline constexpr std::size_t kMaxQueuedURLEvents = 256;

// One GetURL event.
class GetURLEvent {
 public:
  GetURLEvent(foundation::Data directObject, uid_t senderUid, pid_t senderPid)
      : directObject_(std::move(directObject)), senderUid_(senderUid), senderPid_(senderPid) {}

  std::uint32_t eventClass() const { return kInternetEventClass; }
  std::uint32_t eventID() const { return kGetURLEventID; }
  // The parameter of keyword '----': the URL text's bytes, as sent.
  const foundation::Data& directObject() const { return directObject_; }
  // The direct object read as UTF-8 text and then as a URL; nothing when it
  // is empty, not UTF-8, or not a URL.
  std::optional<foundation::Url> url() const;
  uid_t senderUid() const { return senderUid_; }
  pid_t senderPid() const { return senderPid_; }

 private:
  foundation::Data directObject_;
  uid_t senderUid_;
  pid_t senderPid_;
};

using GetURLHandler = std::function<void(const GetURLEvent&)>;

// The URLs of a command line: the arguments after argv[0] that have a URL
// scheme ("qxevent://..."); options and paths are left out.
std::vector<std::string> urlArgumentsOfCommandLine(int argc, const char* const* argv);

// $XDG_RUNTIME_DIR/qx-url/<bundle identifier>.sock; nothing for an invalid
// identifier, an unusable runtime folder or a path too long for a socket.
std::optional<std::string> urlSocketPath(const std::string& bundleIdentifier, foundation::Error* error = nullptr);

// The receiving side of the process: one per process.
class URLEventManager {
 public:
  static URLEventManager& shared();

  enum class StartResult {
    Listening,  // this process is the instance; command-line URLs are queued as events
    HandedOff,  // another instance runs and took the command-line URLs: exit now
    Failed,
  };
  // Claims the instance of the bundle identifier (an flock'ed file beside
  // the socket) and listens, or hands the URLs to the instance that holds
  // it. Waits at most `timeout` for a starting instance to listen.
  StartResult start(const std::string& bundleIdentifier, const std::vector<std::string>& commandLineURLs,
                    foundation::Error* error = nullptr,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5));
  // Stops listening and gives up the instance; queued events stay queued.
  void stop();
  bool isListening() const;
  std::string bundleIdentifier() const;

  // The handler of class and ID 'GURL'. Events that arrived before a handler
  // was installed (URLs delivered at launch) are handed to it, in order,
  // once it is. Each call runs on the main run loop, in the common modes, a
  // few calls per pass of the loop.
  void setEventHandler(GetURLHandler handler);
  void removeEventHandler();

  // Deliveries refused because the sender was another user.
  std::size_t refusedCount() const;

  ~URLEventManager();

 private:
  URLEventManager() = default;
  // False when kMaxQueuedURLEvents already wait.
  bool enqueue(GetURLEvent event);
  void postDispatchLocked();
  void dispatch();
  void countRefusal(const ucred& peer);

  mutable std::mutex mutex_;
  std::string bundleIdentifier_;
  std::string socketPath_;
  int listenFd_ = -1;
  int lockFd_ = -1;
  std::shared_ptr<foundation::Thread> thread_;
  std::shared_ptr<MessageListener> listener_;
  std::shared_ptr<GetURLHandler> handler_;
  std::deque<GetURLEvent> pending_;  // received, not yet handed to a handler
  bool dispatchPosted_ = false;
  std::size_t refused_ = 0;
};

// Sends a URL to the running instance of the bundle identifier. 0 once it
// has taken the URL; kDesktopNotListeningError when no instance listens;
// another DesktopStatus otherwise.
int deliverURL(const std::string& bundleIdentifier, std::string_view urlText, foundation::Error* error = nullptr);

// "Open this URL with that application": delivers the URL to the running
// instance of the application bundle at applicationPath, or launches it
// (without arguments), waits at most `timeout` until it listens, and
// delivers the URL then. Returns 0 or a DesktopStatus.
int openURLWithApplication(const foundation::Url& url, const std::string& applicationPath,
                           foundation::Error* error = nullptr,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10));
// The same for the registered application of a bundle identifier.
int openURLWithApplicationIdentifier(const foundation::Url& url, const std::string& bundleIdentifier,
                                     foundation::Error* error = nullptr,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace desktop
