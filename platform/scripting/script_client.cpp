// Sending requests, launching the program when it does not answer.
#include "scripting/script_client.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

#include "desktop/launcher.h"
#include "desktop/message_listener.h"
#include "desktop/status.h"
#include "scripting/script_command.h"

namespace scripting {

using Clock = std::chrono::steady_clock;
using foundation::Error;

// Gives back a connected descriptor that the caller must close, or -1 with the error set. The
// first attempt assumes a running program. Only when that fails and launchWhenNeeded is set does
// it launch one and poll the same path.
int ScriptClient::connect(Error* error) {
  auto path = desktop::privateSocketPath("qx-script", options_.bundleIdentifier, error);
  if (!path) return -1;
  Error connectError;
  int fd = desktop::connectToListener(*path, std::chrono::seconds(5), &connectError);
  if (fd >= 0 || !options_.launchWhenNeeded) {
    if (fd < 0) foundation::setError(error, scriptError(kScriptNotAnsweringError, connectError.localizedDescription()));
    return fd;
  }
  // Not running (or not yet listening): start it and wait for its socket.
  Error launchError;
  auto launched = options_.bundlePath.empty()
                      ? desktop::launchApplicationWithBundleIdentifier(options_.bundleIdentifier, {}, &launchError)
                      : desktop::launchApplication(options_.bundlePath, {}, &launchError);
  if (!launched) {
    foundation::setError(error, scriptError(kScriptNotAnsweringError, "The application " + options_.bundleIdentifier +
                                                                          " cannot be launched: " +
                                                                          launchError.localizedDescription()));
    return -1;
  }
  // Set as soon as the launch succeeds and never cleared, so didLaunch() is true even if the wait
  // below runs out.
  launched_ = true;
  // The deadline can only move earlier. With the default 10 s limit, a process seen ended after 1
  // s brings it to 3 s, and later passes, offering 3.01 s and so on, lose to the minimum. One seen
  // ended at 9 s leaves it at 10 s.
  auto deadline = Clock::now() + options_.launchTimeLimit;
  for (;;) {
    fd = desktop::connectToListener(*path, std::chrono::seconds(5), &connectError);
    if (fd >= 0) return fd;
    // Checked after an attempt, so even a launch limit of zero gets one try after the launch.
    if (Clock::now() >= deadline) break;
    // One that ended at once may have handed over to another instance
    // starting meanwhile: that one gets the rest of the time.
    if (launched->isTerminated()) deadline = std::min(deadline, Clock::now() + std::chrono::seconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  foundation::setError(error, scriptError(kScriptNotAnsweringError,
                                          "The application " + options_.bundleIdentifier + " does not answer."));
  return -1;
}

std::optional<ScriptReply> ScriptClient::send(const ScriptRequest& request, Error* error) {
  Error writeError;
  // Encoding comes before connecting, so a request that cannot be written never launches the
  // program.
  auto bytes = writeRequest(request, &writeError);
  if (!bytes) {
    foundation::setError(error, writeError);
    return std::nullopt;
  }
  int fd = connect(error);
  if (fd < 0) return std::nullopt;
  // The clock starts once connected, so time spent launching does not count. Header and body share
  // this one deadline.
  auto deadline = Clock::now() + options_.replyTimeLimit;
  // A refusal may come before the whole request is taken: the reply is read
  // whether or not the writing went through.
  desktop::sendMessage(fd, bytes->data(), bytes->size());
  std::uint8_t header[4];
  std::optional<ScriptReply> reply;
  if (desktop::receiveBytes(fd, header, sizeof header, deadline)) {
    // The length is big-endian, as ScriptServer::answer writes it, and excludes these four bytes:
    // 00 01 00 02 means a body of 65538 bytes.
    std::uint32_t length = (std::uint32_t(header[0]) << 24) | (std::uint32_t(header[1]) << 16) |
                           (std::uint32_t(header[2]) << 8) | std::uint32_t(header[3]);
    // Tested before the body is allocated, so the sender's number cannot ask for more than 16 MiB.
    // Exactly 16 MiB still passes.
    if (length > kMaxScriptReplySize) {
      ::close(fd);
      foundation::setError(error, scriptError(kScriptEventFailedError, "The reply is too large."));
      return std::nullopt;
    }
    foundation::Data body(length);
    if (desktop::receiveBytes(fd, body.data(), body.size(), deadline)) {
      Error readError;
      // A reply carrying a script error is returned like any other, with the error argument
      // untouched. Only an unreadable body gives nothing here.
      reply = readReply(body, &readError);
      if (!reply) foundation::setError(error, readError);
      ::close(fd);
      return reply;
    }
  }
  // Saved before close(), which may overwrite errno. The value decides between a timeout and an
  // ended connection.
  int e = errno;
  ::close(fd);
  if (e == ETIMEDOUT)
    foundation::setError(error, scriptError(kScriptTimedOutError, "The application did not reply in time."));
  else
    foundation::setError(error, scriptError(kScriptApplicationGoneError, "The application ended the connection without a reply."));
  return std::nullopt;
}

}  // namespace scripting
