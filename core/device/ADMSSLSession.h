// One TLS client session over a transport that moves the encrypted bytes
// (the TLS channel), and the engine's I/O callbacks DMSecureRead and
// DMSecureWrite, which hand the engine's transport steps to the session.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "security/tls_client.h"

// What the session's transport does for the engine. Each step answers 1 done
// (the length says how many bytes moved), 0 under way (the length is 0; the
// engine is called again later) or -1 failed.
class IDMSSLSessionTransport {
 public:
  virtual ~IDMSSLSessionTransport();
  virtual std::int32_t secureWriteData(const void* data, std::uint64_t* length) = 0;
  virtual std::int32_t secureReadData(void* data, std::uint64_t* length) = 0;
  // Who the server must prove to be: the device's host name or address.
  virtual security::TlsPeerIdentity secureServerIdentity() { return {}; }
};

// Contract.
// - The transport is not retained: it owns the session and outlives it.
// - Transfers answer 1 done, 0 under way (the engine would block), -1 failed
//   (also a handshake that failed or a server that was refused).
// - Not thread-safe: the owner calls it from one thread.
class ADMSSLSession {
 public:
  // None without a transport or when the engine cannot be set up.
  static std::unique_ptr<ADMSSLSession> initWithTransport(IDMSSLSessionTransport* transport);
  ~ADMSSLSession();
  ADMSSLSession(const ADMSSLSession&) = delete;
  ADMSSLSession& operator=(const ADMSSLSession&) = delete;

  bool legacyFlow() const { return false; }
  bool isOpened() const;
  // Runs (or goes on with) the handshake; true once connected. The server is
  // judged at the engine's stop: its chain must reach a trusted anchor and
  // prove the transport's identity.
  bool handshake();
  std::int32_t readData(void* buffer, std::uint64_t length, std::uint64_t* processed);
  // A write of no bytes makes the engine finish what it still holds.
  std::int32_t writeData(const void* bytes, std::uint64_t length, std::uint64_t* processed);
  // Sends the closing alert while connected.
  void close();

  // The transport steps in the engine's terms: 0, -9803 (would block) or
  // -9810 (failed).
  std::int32_t SSLWriteData(const void* data, std::size_t* length);
  std::int32_t SSLReadData(void* data, std::size_t* length);

  IDMSSLSessionTransport* transport() const { return transport_; }
  security::TlsClientContext* context() const { return context_.get(); }

 private:
  explicit ADMSSLSession(IDMSSLSessionTransport* transport) : transport_(transport) {}
  bool createContext();
  bool setupCallbacks();
  bool setupCertificateValidation();
  void releaseContext();
  static std::int32_t result(std::int32_t status);

  std::unique_ptr<security::TlsClientContext> context_;
  IDMSSLSessionTransport* transport_;
};

extern "C" {
// The engine's I/O callbacks; the connection is the ADMSSLSession. -9810
// when any argument is missing.
std::int32_t DMSecureRead(const void* connection, void* data, std::size_t* dataLength);
std::int32_t DMSecureWrite(const void* connection, const void* data, std::size_t* dataLength);
}
