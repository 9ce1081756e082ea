// A TLS client engine over caller-supplied I/O functions, on OpenSSL's
// libssl: the caller moves the transport bytes (and may answer "would
// block"), the engine stops once the server's certificates have arrived so
// the caller can judge the server, and the server is always verified against
// the system's anchors plus the user's trust store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace security {

// Engine statuses (signed 32-bit, as the engine's users keep them).
enum : std::int32_t {
  kTlsNoError = 0,
  kTlsProtocolError = -9800,        // a record or handshake message the engine refused
  kTlsWouldBlock = -9803,           // the transport has nothing now; call again later
  kTlsClosedGraceful = -9805,       // the peer ended the session with its closing alert
  kTlsClosedAbort = -9806,          // the transport ended without the closing alert
  kTlsPeerNotTrusted = -9807,       // the server's certificate was refused
  kTlsInternal = -9810,             // the transport failed, or the engine itself
  kTlsServerAuthCompleted = -9841,  // stopped for the caller to judge the server
};

// The session states.
enum class TlsSessionState { Idle = 0, Handshake = 1, Connected = 2, Closed = 3, Aborted = 4 };

// The transport functions. `length` holds the bytes wanted (read) or given
// (write) on entry and the bytes moved on return. They answer kTlsNoError
// when all of them moved, kTlsWouldBlock when fewer (possibly none) could
// move now, anything else for a failure.
using TlsReadFunction = std::int32_t (*)(const void* connection, void* data, std::size_t* length);
using TlsWriteFunction = std::int32_t (*)(const void* connection, const void* data, std::size_t* length);

// The user's trust store: a PEM file, or a folder whose *.pem and *.crt files
// each hold certificates (where device certificates the user accepted go).
// The setting QX_TLS_TRUST_STORE; by default the folder
// "com.qx.devicemodel/TrustedCertificates" in Application Support.
std::string tlsTrustStorePath();

// The identity the server must prove: a host name, an IP address, or both
// (then either one suffices). A server without one is never accepted.
struct TlsPeerIdentity {
  std::optional<std::string> hostName;
  std::optional<std::string> ipAddress;
  bool empty() const { return !hostName && !ipAddress; }
};

// Contract.
// - One context is one client session in stream mode. It is not thread-safe:
//   its user calls it from one thread at a time; the I/O functions are called
//   on the calling thread, from inside handshake(), read(), write() and
//   close().
// - handshake() with the break on server authentication set stops with
//   kTlsServerAuthCompleted once the certificates have arrived; the caller
//   asks evaluatePeerTrust() and calls handshake() again only for a server it
//   accepts. The engine checks the chain and the identity again before it
//   goes on, so a caller that skips the question cannot get an unchecked
//   server through.
// - write() that answered kTlsWouldBlock keeps the plaintext it took; the
//   next write() (of any bytes, also none) first finishes that one, and
//   answers for it. A write of no bytes otherwise just flushes.
// - Nothing here logs; failure texts name certificates, never keys.
class TlsClientContext {
 public:
  // None when the engine cannot be set up (the reason in `failure`).
  static std::unique_ptr<TlsClientContext> create(std::string* failure = nullptr);
  ~TlsClientContext();
  TlsClientContext(const TlsClientContext&) = delete;
  TlsClientContext& operator=(const TlsClientContext&) = delete;

  void setConnection(const void* connection) { connection_ = connection; }
  const void* connection() const { return connection_; }
  void setIOFunctions(TlsReadFunction read, TlsWriteFunction write);
  void setBreakOnServerAuth(bool on) { breakOnServerAuth_ = on; }
  // The identity checked; a host name is also sent as the server name.
  bool setPeerIdentity(const TlsPeerIdentity& identity);
  // Loads the trust store at the path (a file or a folder) besides the
  // system's anchors; false when the path exists and cannot be read.
  bool addTrustStore(const std::string& path);

  std::int32_t handshake();
  // At the stop: whether the server's chain leads to a trusted anchor and
  // proves the identity; the reason in `failure` when not.
  bool evaluatePeerTrust(std::string* failure = nullptr);
  std::int32_t read(void* buffer, std::size_t length, std::size_t* processed);
  std::int32_t write(const void* bytes, std::size_t length, std::size_t* processed);
  // Sends the closing alert while connected.
  std::int32_t close();
  TlsSessionState sessionState() const;
  // The last refusal of the server, or the engine's last error text.
  const std::string& lastFailure() const { return lastFailure_; }

  struct Engine;

 private:
  TlsClientContext() = default;
  std::int32_t status(int result);
  std::int32_t finishPendingWrite(std::size_t* processed);

  std::unique_ptr<Engine> engine_;
  const void* connection_ = nullptr;
  TlsReadFunction read_ = nullptr;
  TlsWriteFunction write_ = nullptr;
  bool breakOnServerAuth_ = false;
  bool stoppedAtServerAuth_ = false;
  bool closed_ = false;
  bool aborted_ = false;
  std::vector<unsigned char> pendingWrite_;
  bool writePending_ = false;
  std::string lastFailure_;

  friend struct TlsEngineAccess;
};

}  // namespace security
