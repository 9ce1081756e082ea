// A scripted TCP peer for tests: listens on 127.0.0.1 at a port the kernel
// picks and runs its steps on every connection it accepts, one connection
// after another, on a thread of its own.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class ScriptedTcpServer {
 public:
  struct Step {
    enum class Kind {
      Expect,       // read exactly these bytes (a mismatch fails the script and closes)
      ExpectCount,  // read and drop `count` bytes
      Send,         // send these bytes
      SendCount,    // send `count` bytes of a counting pattern (byte i is i % 251)
      Pause,        // wait `count` milliseconds of real time
      Stall,        // keep the connection open, silent, until release() or the end
      Close,        // close the connection (the peer reads its end)
      Reset,        // close with a reset (SO_LINGER 0)
    };
    Kind kind;
    std::string bytes;
    std::uint64_t count = 0;
  };
  static Step expect(std::string bytes) { return {Step::Kind::Expect, std::move(bytes)}; }
  static Step expectCount(std::uint64_t n) { return {Step::Kind::ExpectCount, {}, n}; }
  static Step send(std::string bytes) { return {Step::Kind::Send, std::move(bytes)}; }
  static Step sendCount(std::uint64_t n) { return {Step::Kind::SendCount, {}, n}; }
  static Step pause(std::uint64_t milliseconds) { return {Step::Kind::Pause, {}, milliseconds}; }
  static Step stall() { return {Step::Kind::Stall}; }
  static Step close() { return {Step::Kind::Close}; }
  static Step reset() { return {Step::Kind::Reset}; }

  explicit ScriptedTcpServer(std::vector<Step> steps);
  ~ScriptedTcpServer();
  ScriptedTcpServer(const ScriptedTcpServer&) = delete;
  ScriptedTcpServer& operator=(const ScriptedTcpServer&) = delete;

  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  // Steps finished on the current (or last) connection; connections accepted.
  std::size_t stepsDone() const { return stepsDone_.load(); }
  std::size_t connections() const { return connections_.load(); }
  // False once an Expect step read other bytes, or an Expect or ExpectCount
  // step saw the connection end first.
  bool expectationsMet() const { return expectationsMet_.load(); }
  // Waits (real time) until `steps` steps are done; false after the timeout.
  bool waitForSteps(std::size_t steps, int timeoutMilliseconds = 10000) const;
  // Ends every Stall step, now and later.
  void release();

 private:
  void serve();
  bool runScript(int fd);

  std::vector<Step> steps_;
  int listener_ = -1;
  int port_ = -1;
  int stopPipe_[2] = {-1, -1};
  std::atomic<std::size_t> stepsDone_{0};
  std::atomic<std::size_t> connections_{0};
  std::atomic<bool> expectationsMet_{true};
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool released_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace testsupport
