// The test TLS server and its certificate authority.
#include "testsupport/tls_server.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Runs the openssl program to make a short-lived certificate authority, sign server certificates
// with it and keep an s_server process listening on loopback. The authority is made first, issue()
// turns it into a certificate and key on disk, and the server is started from those two paths. A
// failure travels along the same way: without an authority issue() returns empty paths, and a
// server given empty paths starts nothing, so its ok() is false.
bool openssl(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"openssl"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return run(argv, {}, std::chrono::seconds(30)).exitCode == 0;
}

// EC keys: made in milliseconds where RSA keys take much longer.
const std::vector<std::string> kNewKey{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};

}  // namespace

TestCertificateAuthority::TestCertificateAuthority(const std::string& commonName) {
  caCert_ = dir_ / "ca.pem";
  caKey_ = dir_ / "ca.key";
  std::vector<std::string> args{"req", "-x509"};
  args.insert(args.end(), kNewKey.begin(), kNewKey.end());
  args.insert(args.end(), {"-keyout", caKey_, "-out", caCert_, "-days", "2", "-subj", "/CN=" + commonName, "-addext",
                           "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
  ok_ = openssl(args);
}

TestCertificateAuthority::Issued TestCertificateAuthority::issue(const std::string& name,
                                                                 const std::string& subjectAltName) {
  // The name is both the file stem and the subject's CN, so a second call with the same name
  // writes over the first one's files.
  Issued issued{dir_ / (name + ".pem"), dir_ / (name + ".key")};
  std::string request = dir_ / (name + ".csr"), extensions = dir_ / (name + ".ext");
  // By default x509 -req does not carry extensions over from the request, so they go into a file
  // for -extfile.
  writeFile(extensions, "subjectAltName=" + subjectAltName + "\nextendedKeyUsage=serverAuth\n");
  std::vector<std::string> args{"req"};
  args.insert(args.end(), kNewKey.begin(), kNewKey.end());
  args.insert(args.end(), {"-keyout", issued.key, "-out", request, "-subj", "/CN=" + name});
  if (!ok_ || !openssl(args) ||
      !openssl({"x509", "-req", "-in", request, "-CA", caCert_, "-CAkey", caKey_, "-CAcreateserial", "-out",
                issued.certificate, "-days", "2", "-extfile", extensions}))
    return {};
  return issued;
}

// Each early return leaves process_ unstarted, which is what ok() reports; port_ may still hold
// the last port tried.
TlsServer::TlsServer(const TestCertificateAuthority::Issued& identity, bool www) {
  if (identity.certificate.empty()) return;
  std::string input = dir_ / "stdin";
  if (::mkfifo(input.c_str(), 0600) != 0) return;
  // Opened for reading and writing it never blocks, and the server's own
  // open then finds a writer and does not block either.
  stdinFd_ = ::open(input.c_str(), O_RDWR | O_CLOEXEC);
  outputPath_ = dir_ / "output";
  // The port is known to be free only when it is looked up. Another process can take it before
  // s_server binds it, so each new attempt picks a port again.
  for (int attempt = 0; attempt < 3 && !process_.started(); ++attempt) {
    port_ = freeLoopbackPort();
    std::vector<std::string> argv{"openssl", "s_server",           "-accept", "127.0.0.1:" + std::to_string(port_),
                                  "-cert",   identity.certificate, "-key",    identity.key};
    if (www) argv.push_back("-www");
    ChildProcess::Options options;
    options.stdoutPath = outputPath_;
    options.stderrPath = dir_ / "errors";
    options.stdinPath = input;
    ChildProcess child(argv, options);
    // A child that exits ends the wait too, so a taken port does not cost the full ten seconds.
    // The second running() tells that ending from a server that is ready.
    if (waitUntil([&] { return readFile(outputPath_).find("ACCEPT") != std::string::npos || !child.running(); },
                  std::chrono::seconds(10)) &&
        child.running())
      process_ = std::move(child);
  }
}

TlsServer::~TlsServer() {
  process_.kill();
  process_.wait(std::chrono::seconds(5));
  if (stdinFd_ >= 0) ::close(stdinFd_);
}

}  // namespace testsupport
