// A real TLS server for tests: a test certificate authority made with the
// openssl program, server certificates it signs, and `openssl s_server` on
// 127.0.0.1 at a free port, serving its status page (-www) or echoing what
// it receives to its output.
#pragma once

#include <string>

#include "testsupport/testsupport.h"

namespace testsupport {

// A certificate authority of its own, made in a private folder.
class TestCertificateAuthority {
 public:
  explicit TestCertificateAuthority(const std::string& commonName = "QX Test CA");
  bool ok() const { return ok_; }
  const std::string& certificatePath() const { return caCert_; }
  // A server certificate and key signed by this authority, for the subject
  // alternative name ("IP:127.0.0.1", "DNS:printer.local"); the paths, or
  // empty ones when openssl failed.
  struct Issued {
    std::string certificate;
    std::string key;
  };
  Issued issue(const std::string& name, const std::string& subjectAltName);

 private:
  TempDir dir_{"qx-ca"};
  std::string caCert_, caKey_;
  bool ok_ = false;
};

class TlsServer {
 public:
  // With `www` the server answers "GET /" with its status page; without, it
  // writes what it receives to its output (output()).
  TlsServer(const TestCertificateAuthority::Issued& identity, bool www);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  bool ok() const { return process_.started(); }
  int port() const { return port_; }
  std::string output() const { return readFile(outputPath_); }

 private:
  TempDir dir_{"qx-tls"};
  std::string outputPath_;
  int port_ = -1;
  int stdinFd_ = -1;  // keeps the server's standard input open (it ends at its end)
  ChildProcess process_;
};

}  // namespace testsupport
