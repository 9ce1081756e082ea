// The transports of URL loading: the process's transport thread, one
// libcurl multi handle that runs every transfer, keeps connections to
// servers alive between transfers and hands what happens to each transfer's
// connection; and, for a connection scheduled on its own thread's run loop,
// the same on that run loop, so that an exchange costs no trip to another
// thread and back.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/error.h"
#include "foundation/run_loop.h"
#include "foundation/url_authentication.h"
#include "urlloading/url_request.h"

namespace urlloading {
class URLConnection;
}

namespace urlloading::detail {

struct ConnectionEvent {
  enum class Kind { Response, Data, Finished, Failed, Challenge, Redirect };
  Kind kind = Kind::Finished;
  std::uint64_t transferId = 0;
  HTTPURLResponse response;  // Response; the held answer of Challenge and Redirect
  foundation::Data data;     // Data; the held body of Challenge and Redirect
  foundation::Error error;   // Failed
  bool serverTrust = false;  // Challenge: about the server's certificate
  foundation::URLProtectionSpace space;  // Challenge
};

// What a transfer holds for its connection at most, from the settings in
// force when it starts.
struct TransferLimits {
  // The body of a redirect or challenge answer held back for the delegate
  // (QX_URL_MAX_HELD_BODY_BYTES, 256 KiB): past it the load fails with
  // kURLErrorDataLengthExceedsMaximum.
  std::size_t maxHeldBody = 256 * 1024;
  // Every answer head of the exchange together, interim ones included
  // (QX_URL_MAX_HEAD_BYTES, 256 KiB): past it the load fails with
  // kURLErrorBadServerResponse.
  std::size_t maxHead = 256 * 1024;
  // Body bytes handed to the connection that its delegate has not taken yet
  // (QX_URL_MAX_QUEUED_BODY_BYTES, 4 MiB): at this many the transfer pauses,
  // and it goes on once fewer than half are left.
  std::size_t maxQueuedBody = 4 * 1024 * 1024;
};

// One HTTP exchange. The fields of the request side are set before the
// transfer is handed to the transport and not changed after; the rest
// belongs to the transport thread, but for the two atomics that both sides
// use for back-pressure.
struct Transfer {
  std::uint64_t id = 0;
  std::weak_ptr<URLConnection> connection;
  URLRequest request;
  std::optional<foundation::URLCredential> credential;
  std::string authenticationMethod;  // the scheme the credential answers
  foundation::Data acceptedCertificate;  // DER of a certificate the delegate trusted
  int failureCount = 0;                  // credentials refused before this one
  TransferLimits limits;
  std::atomic<bool> cancelled{false};
  // Body bytes posted to the connection and not yet taken off its queue; the
  // transport has paused the transfer for want of room.
  std::atomic<std::size_t> queuedBytes{0};
  std::atomic<bool> paused{false};
  // The run loop of the thread that started it, when its connection is
  // scheduled there alone: the transfer then runs on that loop, in these
  // modes, without the transport thread.
  std::shared_ptr<foundation::RunLoop> loop;
  std::vector<std::string> modes;
  std::weak_ptr<void> loopTransport;  // the transport it runs on, when on a loop

  // transport thread
  void* easy = nullptr;     // CURL*
  void* headerList = nullptr;  // curl_slist*
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  enum class Hold { None, Challenge, Redirect } hold = Hold::None;
  foundation::Data heldBody;
  foundation::Data peerCertificate;  // DER of the server's certificate as last seen
  std::size_t headBytes = 0;
  bool bodyStreamFailed = false;
  bool heldTooLarge = false;
  bool headTooLarge = false;
  std::chrono::steady_clock::time_point lastActivity;

  void post(ConnectionEvent event);
};

// Starts the transfer: on its run loop's transport when it has a loop and
// this is that loop's thread, else on the transport thread (started on the
// first call).
void startTransfer(const std::shared_ptr<Transfer>& transfer);
// Ends the transfer without any further event.
void cancelTransfer(const std::shared_ptr<Transfer>& transfer);
// The connection took `bytes` of the transfer's body off its queue; a
// paused transfer goes on once enough room is free.
void takeQueuedBody(const std::shared_ptr<Transfer>& transfer, std::size_t bytes);

}  // namespace urlloading::detail
