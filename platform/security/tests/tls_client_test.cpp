// The TLS client engine against openssl s_server on loopback, over plain
// sockets that the test's I/O functions drive (blocking and non-blocking).
#include "security/tls_client.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "testsupport/testsupport.h"
#include "testsupport/tls_server.h"

using namespace security;

namespace {

// The connection behind the engine's I/O functions. The context holds only a plain pointer to it,
// so each test declares the transport first and thereby destroys it after the context.
struct SocketTransport {
  int fd = -1;
  bool nonBlocking = false;
  bool fail = false;
  int wouldBlocks = 0;
  bool stutter = false;
  ~SocketTransport() {
    if (fd >= 0) ::close(fd);
  }
  bool connect(int port) {
    fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return false;
    // Set only once connected, so that connect() itself still blocks and cannot return with the
    // connection half made.
    if (nonBlocking) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return true;
  }
  // On entry length is the room in the buffer, on return the number of bytes delivered. Each
  // outcome below has to set it together with the status.
  static std::int32_t read(const void* connection, void* data, std::size_t* length) {
    auto* self = static_cast<SocketTransport*>(const_cast<void*>(connection));
    if (self->fail) return kTlsInternal;
    // Every other read of a non-blocking transport has nothing yet, as a
    // device that answers slowly would.
    if (self->nonBlocking && (self->stutter = !self->stutter)) {
      *length = 0;
      ++self->wouldBlocks;
      return kTlsWouldBlock;
    }
    ssize_t n = ::recv(self->fd, data, *length, 0);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      *length = 0;
      ++self->wouldBlocks;
      return kTlsWouldBlock;
    }
    if (n <= 0) {
      *length = 0;
      // Zero bytes from recv() mean that the peer has closed. This is passed on as no error with a
      // length of 0, which sets it apart from a failure.
      return n == 0 ? kTlsNoError : kTlsInternal;
    }
    // A short read delivers its bytes and still says would-block. With 5 bytes asked for and 3
    // received, the length becomes 3 and the status kTlsWouldBlock. The comparison must come
    // before the length is overwritten.
    std::int32_t status = static_cast<std::size_t>(n) == *length ? kTlsNoError : kTlsWouldBlock;
    *length = static_cast<std::size_t>(n);
    return status;
  }
  static std::int32_t write(const void* connection, const void* data, std::size_t* length) {
    auto* self = static_cast<SocketTransport*>(const_cast<void*>(connection));
    if (self->fail) return kTlsInternal;
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise SIGPIPE
    // would end the test program.
    ssize_t n = ::send(self->fd, data, *length, MSG_NOSIGNAL);
    if (n < 0) {
      *length = 0;
      return errno == EAGAIN ? kTlsWouldBlock : kTlsInternal;
    }
    std::int32_t status = static_cast<std::size_t>(n) == *length ? kTlsNoError : kTlsWouldBlock;
    *length = static_cast<std::size_t>(n);
    return status;
  }
  void waitReadable() {
    pollfd p{fd, POLLIN, 0};
    // When stutter is set, the last would-block was made up by read() and the next call will go to
    // the socket, so there is nothing to wait for. Otherwise the wait is at most five seconds, and
    // the caller simply tries again.
    if (!stutter) ::poll(&p, 1, 5000);
  }
};

class TlsClient : public ::testing::Test {
 protected:
  // The authorities are made once for the whole suite and shared by its tests. The second one
  // signs certificates that the trust store does not know.
  static void SetUpTestSuite() {
    ca = new testsupport::TestCertificateAuthority();
    other = new testsupport::TestCertificateAuthority("Another CA");
  }
  static void TearDownTestSuite() {
    delete ca;
    delete other;
  }
  // Everything is set before the first handshake. Breaking on server authentication makes the
  // handshake stop once the server's certificate is there, so that a test can ask for the trust
  // evaluation.
  std::unique_ptr<TlsClientContext> contextFor(SocketTransport& transport, TlsPeerIdentity identity) {
    auto context = TlsClientContext::create();
    if (!context) return nullptr;
    context->setConnection(&transport);
    context->setIOFunctions(&SocketTransport::read, &SocketTransport::write);
    context->setBreakOnServerAuth(true);
    context->setPeerIdentity(identity);
    return context;
  }
  // Drives a call until it stops answering would-block.
  static std::int32_t drive(SocketTransport& transport, const std::function<std::int32_t()>& call) {
    std::int32_t status;
    while ((status = call()) == kTlsWouldBlock) transport.waitReadable();
    return status;
  }
  static testsupport::TestCertificateAuthority* ca;
  static testsupport::TestCertificateAuthority* other;
  testsupport::TempDir dir;
  // Must follow dir, whose path it uses. Each test thus begins with an empty trust store of its
  // own and trusts only what it writes there.
  testsupport::ScopedEnv store{"QX_TLS_TRUST_STORE", dir.path()};
};
testsupport::TestCertificateAuthority* TlsClient::ca = nullptr;
testsupport::TestCertificateAuthority* TlsClient::other = nullptr;

TEST_F(TlsClient, StopsForTheServerThenReadsTheStatusPage) {
  ASSERT_TRUE(ca->ok());
  testsupport::TlsServer server(ca->issue("device", "IP:127.0.0.1"), true);
  ASSERT_TRUE(server.ok());
  // The authority's certificate is put in the store before the context is made, so it is there
  // whenever the engine looks.
  testsupport::writeFile(dir / "ca.pem", testsupport::readFile(ca->certificatePath()));
  for (bool nonBlocking : {false, true}) {
    SCOPED_TRACE(nonBlocking);
    SocketTransport transport;
    transport.nonBlocking = nonBlocking;
    ASSERT_TRUE(transport.connect(server.port()));
    auto context = contextFor(transport, {std::nullopt, "127.0.0.1"});
    ASSERT_TRUE(context);
    EXPECT_EQ(context->sessionState(), TlsSessionState::Idle);
    // This status reports only that the server's certificate has arrived. The session is still in
    // its handshake, and a second call has to finish it.
    ASSERT_EQ(drive(transport, [&] { return context->handshake(); }), kTlsServerAuthCompleted);
    EXPECT_EQ(context->sessionState(), TlsSessionState::Handshake);
    std::string failure;
    ASSERT_TRUE(context->evaluatePeerTrust(&failure)) << failure;
    ASSERT_EQ(drive(transport, [&] { return context->handshake(); }), kTlsNoError) << context->lastFailure();
    EXPECT_EQ(context->sessionState(), TlsSessionState::Connected);
    std::string request = "GET / HTTP/1.0\r\n\r\n";
    std::size_t processed = 0;
    // Called without drive(), as a request this short is expected to be taken in one go.
    ASSERT_EQ(context->write(request.data(), request.size(), &processed), kTlsNoError);
    EXPECT_EQ(processed, request.size());
    std::string page;
    char buffer[4096];
    std::int32_t status;
    // Bytes are added after each successful read, and the loop ends on the first other status,
    // which should be the server closing.
    while ((status = drive(transport, [&] { return context->read(buffer, sizeof buffer, &processed); })) == kTlsNoError)
      page.append(buffer, processed);
    EXPECT_NE(page.find("HTTP/1.0 200 ok"), std::string::npos) << page.substr(0, 200);
    // Either way of closing will do, since a server may drop the connection without announcing it
    // in TLS first.
    EXPECT_TRUE(status == kTlsClosedGraceful || status == kTlsClosedAbort) << status;
    if (nonBlocking) {
      // Shows that the would-block path was really taken; the very first read of a non-blocking
      // transport is made to find nothing.
      EXPECT_GT(transport.wouldBlocks, 0);
    }
  }
}

TEST_F(TlsClient, RefusesServersThatCannotProveTheirIdentity) {
  struct Case {
    const char* what;
    testsupport::TestCertificateAuthority* signer;
    const char* altName;
    TlsPeerIdentity identity;
    bool trustCA;
  };
  // Each case spoils one thing. In the first the signer is not the authority in the store; in the
  // second the signer is right but the store is empty. The last has a good certificate and still
  // fails, because having no identity to compare means refusal and not a skipped check.
  const Case cases[] = {
      {"unknown CA", other, "IP:127.0.0.1", {std::nullopt, "127.0.0.1"}, true},
      {"CA not in the store", ca, "IP:127.0.0.1", {std::nullopt, "127.0.0.1"}, false},
      {"another address", ca, "IP:127.0.0.2", {std::nullopt, "127.0.0.1"}, true},
      {"another host name", ca, "DNS:printer.example", {"scanner.example", std::nullopt}, true},
      {"no identity to check", ca, "IP:127.0.0.1", {}, true},
  };
  testsupport::writeFile(dir / "ca.pem", testsupport::readFile(ca->certificatePath()));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir empty;
    // Replaces the fixture's setting for this case only; the former value is back when the case
    // ends.
    testsupport::ScopedEnv where("QX_TLS_TRUST_STORE", c.trustCA ? dir.path() : empty.path());
    testsupport::TlsServer server(c.signer->issue("device", c.altName), false);
    ASSERT_TRUE(server.ok());
    // Tried with and without asking for the evaluation, since the refusal must not depend on the
    // caller having asked.
    for (bool askFirst : {true, false}) {
      SocketTransport transport;
      ASSERT_TRUE(transport.connect(server.port()));
      auto context = contextFor(transport, c.identity);
      ASSERT_EQ(context->handshake(), kTlsServerAuthCompleted);
      if (askFirst) {
        EXPECT_FALSE(context->evaluatePeerTrust());
        EXPECT_NE(context->lastFailure().find("server refused"), std::string::npos);
      }
      // Going on without asking, or despite the answer, still fails.
      EXPECT_EQ(context->handshake(), kTlsPeerNotTrusted);
      std::string secret = "plaintext that must not leave";
      std::size_t processed = 0;
      // After the refused handshake a write must fail and report 0 bytes taken. The server's
      // output, checked below, confirms that the text did not arrive.
      EXPECT_NE(context->write(secret.data(), secret.size(), &processed), kTlsNoError);
      EXPECT_EQ(processed, 0u);
    }
    EXPECT_EQ(server.output().find("plaintext"), std::string::npos);
  }
}

TEST_F(TlsClient, AHostNameIdentityAndAFolderStore) {
  testsupport::writeFile(dir / "device-accepted.crt", testsupport::readFile(ca->certificatePath()));
  // A file that is no certificate lies beside the real one and must not keep the folder from being
  // used.
  testsupport::writeFile(dir / "notes.txt", "not a certificate");
  testsupport::TlsServer server(ca->issue("printer", "DNS:printer.example"), true);
  ASSERT_TRUE(server.ok());
  SocketTransport transport;
  ASSERT_TRUE(transport.connect(server.port()));
  // Either identity of the description suffices.
  auto context = contextFor(transport, {"printer.example", "127.0.0.1"});
  ASSERT_EQ(context->handshake(), kTlsServerAuthCompleted);
  // The certificate names only the host, not the address, so the evaluation passes on the host
  // name alone.
  EXPECT_TRUE(context->evaluatePeerTrust());
  EXPECT_EQ(context->handshake(), kTlsNoError);
}

TEST_F(TlsClient, ATransportFailureIsAnInternalError) {
  testsupport::TlsServer server(ca->issue("device", "IP:127.0.0.1"), true);
  SocketTransport transport;
  ASSERT_TRUE(transport.connect(server.port()));
  // Set after connecting, so the socket is good and the failure comes from the I/O functions
  // alone.
  transport.fail = true;
  auto context = contextFor(transport, {std::nullopt, "127.0.0.1"});
  EXPECT_EQ(context->handshake(), kTlsInternal);
  EXPECT_EQ(context->sessionState(), TlsSessionState::Aborted);
  char byte;
  std::size_t processed = 0;
  // The session stays aborted, so a later read reports the internal error and does not look like a
  // normal close.
  EXPECT_EQ(context->read(&byte, 1, &processed), kTlsInternal);
}

}  // namespace
