// The TLS session over its transport.
#include "core/device/ADMSSLSession.h"

#include "core/runtime/ADMLogger.h"

using security::kTlsInternal;
using security::kTlsNoError;
using security::kTlsServerAuthCompleted;
using security::kTlsWouldBlock;

IDMSSLSessionTransport::~IDMSSLSessionTransport() = default;

std::unique_ptr<ADMSSLSession> ADMSSLSession::initWithTransport(IDMSSLSessionTransport* transport) {
  if (!transport) return nullptr;
  std::unique_ptr<ADMSSLSession> session(new ADMSSLSession(transport));
  if (!session->createContext() || !session->setupCallbacks() || !session->setupCertificateValidation()) return nullptr;
  return session;
}

ADMSSLSession::~ADMSSLSession() {
  close();
  releaseContext();
}

bool ADMSSLSession::createContext() {
  std::string failure;
  context_ = security::TlsClientContext::create(&failure);
  if (!context_ && DMIsLoggingEnabled()) DMFLog("errors", "SSLSession: no TLS context: %@", failure);
  return context_ != nullptr;
}

bool ADMSSLSession::setupCallbacks() {
  context_->setConnection(this);
  context_->setIOFunctions(&DMSecureRead, &DMSecureWrite);
  return true;
}

bool ADMSSLSession::setupCertificateValidation() {
  context_->setBreakOnServerAuth(true);
  return context_->setPeerIdentity(transport_->secureServerIdentity());
}

void ADMSSLSession::close() {
  if (context_ && isOpened()) context_->close();
}

void ADMSSLSession::releaseContext() { context_.reset(); }

bool ADMSSLSession::isOpened() const {
  return context_ && context_->sessionState() == security::TlsSessionState::Connected;
}

bool ADMSSLSession::handshake() {
  if (!context_) return false;
  if (isOpened()) return true;
  std::int32_t status = context_->handshake();
  if (status == kTlsServerAuthCompleted) {
    std::string failure;
    if (!context_->evaluatePeerTrust(&failure)) {
      if (DMIsLoggingEnabled()) DMFLog("errors", "SSLSession: server refused: %@", failure);
      return false;
    }
    status = context_->handshake();
  }
  if (status != kTlsNoError && status != kTlsWouldBlock && DMIsLoggingEnabled())
    DMFLog("errors", "SSLSession: handshake failed (%d): %@", static_cast<int>(status), context_->lastFailure());
  return status == kTlsNoError;
}

std::int32_t ADMSSLSession::result(std::int32_t status) {
  if (status == kTlsNoError) return 1;
  return status == kTlsWouldBlock ? 0 : -1;
}

std::int32_t ADMSSLSession::readData(void* buffer, std::uint64_t length, std::uint64_t* processed) {
  if (processed) *processed = 0;
  if (!handshake()) return -1;
  std::size_t moved = 0;
  std::int32_t status = context_->read(buffer, static_cast<std::size_t>(length), &moved);
  if (processed) *processed = moved;
  return result(status);
}

std::int32_t ADMSSLSession::writeData(const void* bytes, std::uint64_t length, std::uint64_t* processed) {
  if (processed) *processed = 0;
  if (!handshake()) return -1;
  std::size_t moved = 0;
  std::int32_t status = context_->write(bytes, static_cast<std::size_t>(length), &moved);
  if (processed) *processed = moved;
  return result(status);
}

namespace {
std::int32_t statusOf(std::int32_t transportResult) {
  if (transportResult == 1) return kTlsNoError;
  return transportResult == 0 ? kTlsWouldBlock : kTlsInternal;
}
}  // namespace

std::int32_t ADMSSLSession::SSLWriteData(const void* data, std::size_t* length) {
  std::uint64_t n = *length;
  std::int32_t answer = transport_->secureWriteData(data, &n);
  *length = static_cast<std::size_t>(answer == 1 ? n : 0);
  return statusOf(answer);
}

std::int32_t ADMSSLSession::SSLReadData(void* data, std::size_t* length) {
  std::uint64_t n = *length;
  std::int32_t answer = transport_->secureReadData(data, &n);
  *length = static_cast<std::size_t>(answer == 1 ? n : 0);
  return statusOf(answer);
}

std::int32_t DMSecureRead(const void* connection, void* data, std::size_t* dataLength) {
  if (!connection || !data || !dataLength) return kTlsInternal;
  return static_cast<ADMSSLSession*>(const_cast<void*>(connection))->SSLReadData(data, dataLength);
}

std::int32_t DMSecureWrite(const void* connection, const void* data, std::size_t* dataLength) {
  if (!connection || !data || !dataLength) return kTlsInternal;
  return static_cast<ADMSSLSession*>(const_cast<void*>(connection))->SSLWriteData(data, dataLength);
}
