// The TLS channel: synchronous and scheduled transfers through the session,
// the engine's transport steps over the plain channel, and the continuation
// of scheduled requests from the plain channel's delegate calls.
#include "core/device/ADMSecureDuplexDataChannel.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/device/ADMServiceInfo.h"
#include "core/device/DMServiceKeys.h"

using foundation::Data;
using foundation::Date;
using foundation::Dictionary;
using Delegate = ADMDuplexDataChannelDelegate;

namespace {

Dictionary channelRecord(std::int64_t code, int state) {
  return Dictionary{{kDMDataChannelState, state}, {kDMErrorCode, code}};
}

// Marks a transport step in progress for its duration.
class StepScope {
 public:
  explicit StepScope(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
  ~StepScope() { flag_ = old_; }

 private:
  bool& flag_;
  bool old_;
};

}  // namespace

std::shared_ptr<ADMSecureDuplexDataChannel> ADMSecureDuplexDataChannel::initWithChannel(
    std::shared_ptr<ADMDuplexDataChannel> channel) {
  if (!channel) return nullptr;
  std::shared_ptr<ADMSecureDuplexDataChannel> self(new ADMSecureDuplexDataChannel(std::move(channel)));
  self->channel_->setDelegate(std::weak_ptr<ADMDuplexDataChannelDelegate>(self));
  self->SSLSession_ = ADMSSLSession::initWithTransport(self.get());
  return self;
}

ADMSecureDuplexDataChannel::~ADMSecureDuplexDataChannel() {
  close();
  channel_->setDelegate({});
}

std::shared_ptr<Delegate> ADMSecureDuplexDataChannel::delegate() const {
  std::lock_guard guard(delegateLock_);
  return delegate_.lock();
}

void ADMSecureDuplexDataChannel::setDelegate(std::weak_ptr<Delegate> delegate) {
  std::lock_guard guard(delegateLock_);
  delegate_ = std::move(delegate);
}

void ADMSecureDuplexDataChannel::close() {
  dropReadTicket();
  writeTicket_.reset();
  // No ticket is left to carry the closing alert, so the session ends
  // without sending one.
  SSLSession_.reset();
  channel_->close();
}

security::TlsPeerIdentity ADMSecureDuplexDataChannel::secureServerIdentity() {
  security::TlsPeerIdentity identity;
  std::shared_ptr<ADMServiceInfo> info = channel_->serviceInfo();
  if (!info) return identity;
  Dictionary params = info->connectionParams();
  if (const std::string* host = params.get(kHostNameParam).string(); host && !host->empty()) identity.hostName = *host;
  if (const std::string* ip = params.get(kIPAddressParam).string(); ip && !ip->empty()) identity.ipAddress = *ip;
  return identity;
}

// ---- synchronous transfers

std::optional<Dictionary> ADMSecureDuplexDataChannel::refusal(bool hasArgument, double timeout, int state) {
  if (!channel_->isOpened()) return channelRecord(kDMChannelNotOpen, state);
  if (!hasArgument || !(timeout > 0)) return channelRecord(kDMChannelInvalidArgument, state);
  if (!SSLSession_) return channelRecord(kDMChannelOtherFailure, state);
  return std::nullopt;
}

void ADMSecureDuplexDataChannel::failSync(Dictionary* error, int state, std::uint64_t processed) {
  if (!error) return;
  // The engine's own failures leave no step record; they read as code 6.
  Dictionary record = stepError_ ? *stepError_ : channelRecord(kDMChannelOtherFailure, state);
  record.set(kDMDataChannelProcessedDataLength, processed);
  *error = std::move(record);
}

bool ADMSecureDuplexDataChannel::readDataUpToLength(Data* data, std::uint64_t length, double timeout,
                                                    Dictionary* error) {
  if (auto refused = refusal(data && length > 0, timeout, kDMChannelStateRead)) {
    if (error) *error = *refused;
    return false;
  }
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[length]);
  if (!buffer) {
    if (error) *error = channelRecord(kDMChannelInvalidArgument, kDMChannelStateRead);
    return false;
  }
  std::uint64_t placed = readDataToBuffer(buffer.get(), length, timeout, error);
  data->insert(data->end(), buffer.get(), buffer.get() + placed);
  return placed > 0;
}

bool ADMSecureDuplexDataChannel::readDataOfLength(Data* data, std::uint64_t length, double timeout, Dictionary* error) {
  if (auto refused = refusal(data && length > 0, timeout, kDMChannelStateRead)) {
    if (error) *error = *refused;
    return false;
  }
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[length]);
  if (!buffer) {
    if (error) *error = channelRecord(kDMChannelInvalidArgument, kDMChannelStateRead);
    return false;
  }
  auto ticket = ADMSecureReadTicket::initWithStartDate(Date::now(), timeout);
  readTicket_ = ticket;
  std::uint64_t appended = 0;
  bool ok = true;
  while (ok && appended < length) {
    stepError_.reset();
    std::uint64_t processed = 0;
    ok = SSLSession_ && SSLSession_->readData(buffer.get(), length - appended, &processed) == 1;
    if (ok) {
      data->insert(data->end(), buffer.get(), buffer.get() + processed);
      appended += processed;
    }
  }
  if (readTicket_ == ticket) readTicket_.reset();
  if (!ok) failSync(error, kDMChannelStateRead, appended);
  return ok;
}

std::uint64_t ADMSecureDuplexDataChannel::readDataToBuffer(void* buffer, std::uint64_t length, double timeout,
                                                           Dictionary* error) {
  if (auto refused = refusal(buffer && length > 0, timeout, kDMChannelStateRead)) {
    if (error) *error = *refused;
    return 0;
  }
  auto ticket = ADMSecureReadTicket::initWithStartDate(Date::now(), timeout);
  readTicket_ = ticket;
  stepError_.reset();
  std::uint64_t processed = 0;
  std::int32_t result = SSLSession_->readData(buffer, length, &processed);
  if (readTicket_ == ticket) readTicket_.reset();
  if (result == 1) return processed;
  failSync(error, kDMChannelStateRead, 0);
  return 0;
}

bool ADMSecureDuplexDataChannel::writeData(const Data* data, double timeout, Dictionary* error) {
  if (auto refused = refusal(data && !data->empty(), timeout, kDMChannelStateWrite)) {
    if (error) *error = *refused;
    return false;
  }
  auto ticket = ADMSecureWriteTicket::initWithStartDate(Date::now(), timeout);
  ticket->setData(data->data(), data->size());
  writeTicket_ = ticket;
  stepError_.reset();
  std::uint64_t processed = 0;
  std::int32_t result = SSLSession_->writeData(data->data(), data->size(), &processed);
  if (writeTicket_ == ticket) writeTicket_.reset();
  if (result == 1) return true;
  failSync(error, kDMChannelStateWrite, processed);
  return false;
}

// ---- scheduled transfers

bool ADMSecureDuplexDataChannel::refuseScheduled(int code, int state) {
  notifyFailure(channelRecord(code, state));
  return false;
}

void ADMSecureDuplexDataChannel::notifyFailure(const Dictionary& record) {
  std::shared_ptr<Delegate> d = delegate();
  if (d && (d->answeredOperations() & Delegate::kDidFailWithError)) d->dataChannelDidFailWithError(*this, record);
}

bool ADMSecureDuplexDataChannel::scheduleReadDataWithTimeout(double timeout) {
  std::uint64_t size = 16384;  // one TLS record, for a plain channel without packet sizes
  if (auto base = std::dynamic_pointer_cast<IDMDuplexDataChannelBase>(channel_); base && channel_->isOpened())
    size = base->maxReadPacketSize();
  return startScheduledRead(size, timeout);
}

bool ADMSecureDuplexDataChannel::scheduleReadDataOfLength(std::uint64_t length, double timeout) {
  return startScheduledRead(length, timeout);
}

bool ADMSecureDuplexDataChannel::startScheduledRead(std::uint64_t size, double timeout) {
  if (!channel_->isOpened()) return refuseScheduled(kDMChannelNotOpen, kDMChannelStateRead);
  if (size == 0 || !(timeout > 0)) return refuseScheduled(kDMChannelInvalidArgument, kDMChannelStateRead);
  if (!SSLSession_) return refuseScheduled(kDMChannelOtherFailure, kDMChannelStateRead);
  // One read at a time: a second one would take the first one's place.
  if (readTicket_) return refuseScheduled(kDMChannelInProgress, kDMChannelStateRead);
  void* buffer = allocator()->allocateWithSize(static_cast<std::size_t>(size));
  if (!buffer) return refuseScheduled(kDMChannelInvalidArgument, kDMChannelStateRead);
  auto ticket = ADMSecureReadTicket::initWithStartDate(Date::now(), timeout);
  ticket->setIsAsync(true);
  ticket->setReadBuffer(buffer);
  ticket->setReadBufferSize(size);
  readTicket_ = ticket;
  if (writeTicket_ && writeTicket_->isAsync()) {
    ticket->setIsPending(true);
    return true;
  }
  // A failure has reached the delegate and dropped the ticket.
  return continueRead();
}

bool ADMSecureDuplexDataChannel::scheduleWriteData(const std::shared_ptr<const Data>& data, double timeout) {
  if (!channel_->isOpened()) return refuseScheduled(kDMChannelNotOpen, kDMChannelStateWrite);
  if (!data || data->empty() || !(timeout > 0)) return refuseScheduled(kDMChannelInvalidArgument, kDMChannelStateWrite);
  if (!SSLSession_) return refuseScheduled(kDMChannelOtherFailure, kDMChannelStateWrite);
  if (writeTicket_) return refuseScheduled(kDMChannelInProgress, kDMChannelStateWrite);
  auto ticket = ADMSecureWriteTicket::initWithStartDate(Date::now(), timeout);
  ticket->setIsAsync(true);
  ticket->setData(data);
  writeTicket_ = ticket;
  if (readTicket_ && readTicket_->isAsync()) {
    ticket->setIsPending(true);
    return true;
  }
  return continueWrite(true);
}

// ---- continuation

bool ADMSecureDuplexDataChannel::continueRead() {
  std::shared_ptr<ADMSecureReadTicket> ticket = readTicket_;
  while (ticket && readTicket_ == ticket) {
    stepError_.reset();
    std::uint64_t processed = 0;
    std::uint64_t wanted = ticket->readBufferSize();
    std::int32_t result = SSLSession_ ? SSLSession_->readData(ticket->readBuffer(), wanted, &processed) : -1;
    if (result == 0) return true;
    if (result < 0) {
      failContinuation(ticket == readTicket_, kDMChannelStateRead);
      return false;
    }
    if (readTicket_ != ticket) return true;
    processed = std::min(processed, wanted);
    ticket->setReadBufferSize(wanted - processed);
    if (processed > 0) {
      const auto* bytes = static_cast<const std::uint8_t*>(ticket->readBuffer());
      Data block(bytes, bytes + processed);
      std::shared_ptr<Delegate> d = delegate();
      if (d && (d->answeredOperations() & Delegate::kDidReadDataBlock)) d->dataChannelDidReadDataBlock(*this, block);
      if (readTicket_ != ticket) return true;  // the delegate closed the channel
    }
    if (ticket->readBufferSize() > 0) {
      ticket->setAsyncReadFinished(false);
      continue;
    }
    dropReadTicket();
    std::shared_ptr<Delegate> d = delegate();
    if (d && (d->answeredOperations() & Delegate::kDidFinishReadData)) d->dataChannelDidFinishReadData(*this);
    processPendingWrite();
    return true;
  }
  return true;
}

bool ADMSecureDuplexDataChannel::continueWrite(bool fromStart) {
  std::shared_ptr<ADMSecureWriteTicket> ticket = writeTicket_;
  if (!ticket) return true;
  stepError_.reset();
  std::uint64_t processed = 0;
  std::int32_t result = -1;
  if (SSLSession_)
    result = fromStart ? SSLSession_->writeData(ticket->bytes(), ticket->length(), &processed)
                       : SSLSession_->writeData(nullptr, 0, &processed);
  if (result == 0) return true;
  if (result < 0) {
    failContinuation(ticket == writeTicket_, kDMChannelStateWrite);
    return false;
  }
  if (writeTicket_ != ticket) return true;
  std::shared_ptr<Delegate> d = delegate();
  if (d && (d->answeredOperations() & Delegate::kDidWriteDataBlockOfLength))
    d->dataChannelDidWriteDataBlockOfLength(*this, ticket->length());
  if (writeTicket_ != ticket) return true;
  writeTicket_.reset();
  d = delegate();
  if (d && (d->answeredOperations() & Delegate::kDidFinishWriteData)) d->dataChannelDidFinishWriteData(*this);
  processPendingRead();
  return true;
}

void ADMSecureDuplexDataChannel::failContinuation(bool ticketStillHeld, int state) {
  Dictionary record;
  if (ticketStillHeld) {
    // The plain channel's code when a step failed there, else the engine's.
    std::int64_t code = kDMChannelOtherFailure;
    if (stepError_) code = stepError_->get(kDMErrorCode).integerValue(kDMChannelOtherFailure);
    record = processErrorWithCode(code);
  } else {
    // The step's own error processing dropped the ticket (its budget ran out).
    record = stepError_ ? *stepError_ : channelRecord(kDMChannelOtherFailure, state);
  }
  notifyFailure(record);
}

void ADMSecureDuplexDataChannel::dataChannelDidReadDataBlock(ADMDuplexDataChannel&, const Data& block) {
  if (std::shared_ptr<ADMSecureReadTicket> ticket = currentReadTicket())
    ticket->encriptedReadBuffer().insert(ticket->encriptedReadBuffer().end(), block.begin(), block.end());
}

void ADMSecureDuplexDataChannel::dataChannelDidFinishReadData(ADMDuplexDataChannel&) {
  std::shared_ptr<ADMSecureReadTicket> ticket = currentReadTicket();
  if (!ticket) return;
  ticket->setAsyncReadFinished(true);
  if (ticket == readTicket_) {
    if (!ticket->isPending()) continueRead();
  } else {
    continueWrite(false);  // the engine read during a write
  }
}

void ADMSecureDuplexDataChannel::dataChannelDidFinishWriteData(ADMDuplexDataChannel&) {
  std::shared_ptr<ADMSecureWriteTicket> ticket = currentWriteTicket();
  if (!ticket) return;
  ticket->setAsyncWriteFinished(true);
  if (ticket == writeTicket_) {
    if (!ticket->isPending()) continueWrite(false);
  } else {
    continueRead();  // the engine wrote during a read
  }
}

void ADMSecureDuplexDataChannel::dataChannelDidFailWithError(ADMDuplexDataChannel&, const Dictionary& error) {
  if (inStep_) {
    stepError_ = error;  // the step answers the failure itself
    return;
  }
  notifyFailure(processErrorWithCode(error.get(kDMErrorCode).integer()));
}

bool ADMSecureDuplexDataChannel::shouldCancelRead(ADMDuplexDataChannel&) {
  std::shared_ptr<Delegate> d = delegate();
  return d && (d->answeredOperations() & Delegate::kShouldCancelRead) && d->shouldCancelRead(*this);
}

bool ADMSecureDuplexDataChannel::shouldCancelWrite(ADMDuplexDataChannel&) {
  std::shared_ptr<Delegate> d = delegate();
  return d && (d->answeredOperations() & Delegate::kShouldCancelWrite) && d->shouldCancelWrite(*this);
}

// ---- errors and pending requests

void ADMSecureDuplexDataChannel::dropReadTicket() {
  if (readTicket_ && readTicket_->isAsync() && readTicket_->readBuffer())
    allocator()->deallocate(readTicket_->readBuffer());
  readTicket_.reset();
}

Dictionary ADMSecureDuplexDataChannel::processErrorWithCode(std::optional<std::int64_t> code) {
  int state;
  if (!readTicket_ || readTicket_->isPending()) {
    state = kDMChannelStateWrite;
    writeTicket_.reset();
    processPendingRead();
  } else {
    state = kDMChannelStateRead;
    dropReadTicket();
    processPendingWrite();
  }
  Dictionary record{{kDMDataChannelState, state}};
  if (code) record.set(kDMErrorCode, *code);
  return record;
}

void ADMSecureDuplexDataChannel::processPendingRead() {
  if (!readTicket_ || !readTicket_->isPending()) return;
  if (readTicket_->timeoutLeft() <= 0) {
    dropReadTicket();
    notifyFailure(channelRecord(kDMChannelTimedOut, kDMChannelStateRead));
    return;
  }
  readTicket_->setIsPending(false);
  continueRead();
}

void ADMSecureDuplexDataChannel::processPendingWrite() {
  if (!writeTicket_ || !writeTicket_->isPending()) return;
  if (writeTicket_->timeoutLeft() <= 0) {
    writeTicket_.reset();
    notifyFailure(channelRecord(kDMChannelTimedOut, kDMChannelStateWrite));
    return;
  }
  writeTicket_->setIsPending(false);
  continueWrite(true);
}

std::shared_ptr<ADMSecureReadTicket> ADMSecureDuplexDataChannel::currentReadTicketWithData(void* buffer,
                                                                                           std::uint64_t length) {
  if (readTicket_) return readTicket_;
  if (!writeTicket_) return nullptr;
  std::shared_ptr<ADMSecureReadTicket> ticket = writeTicket_->intermediateReadTicket();
  ticket->setReadBuffer(buffer);
  ticket->setReadBufferSize(length);
  return ticket;
}

std::shared_ptr<ADMSecureWriteTicket> ADMSecureDuplexDataChannel::currentWriteTicketWithData(const void* bytes,
                                                                                             std::uint64_t length) {
  if (writeTicket_) return writeTicket_;
  if (!readTicket_) return nullptr;
  std::shared_ptr<ADMSecureWriteTicket> ticket = readTicket_->intermediateWriteTicket();
  ticket->setData(bytes, static_cast<std::size_t>(length));
  return ticket;
}

std::shared_ptr<ADMSecureReadTicket> ADMSecureDuplexDataChannel::currentReadTicket() {
  if (readTicket_) return readTicket_;
  if (writeTicket_) {
    const std::shared_ptr<ADMSecureReadTicket>& ticket = writeTicket_->intermediateReadTicket();
    if (ticket->readBuffer()) return ticket;
  }
  return nullptr;
}

std::shared_ptr<ADMSecureWriteTicket> ADMSecureDuplexDataChannel::currentWriteTicket() {
  if (writeTicket_) return writeTicket_;
  if (readTicket_) {
    const std::shared_ptr<ADMSecureWriteTicket>& ticket = readTicket_->intermediateWriteTicket();
    if (ticket->hasData()) return ticket;
  }
  return nullptr;
}

// ---- the engine's transport steps

std::int32_t ADMSecureDuplexDataChannel::secureReadData(void* data, std::uint64_t* length) {
  std::uint64_t wanted = *length;
  *length = 0;
  std::shared_ptr<ADMSecureReadTicket> ticket = currentReadTicketWithData(data, wanted);
  if (!ticket) return -1;
  if (ticket->timeoutLeft() <= 0) {
    stepError_ = processErrorWithCode(kDMChannelTimedOut);
    ticket->setError(stepError_);
    return -1;
  }
  if (SSLSession_ && SSLSession_->isOpened() && ticket->isAsync()) {
    Data& received = ticket->encriptedReadBuffer();
    if (!received.empty()) {
      // The plain channel was asked for exactly what the engine wanted; what
      // it may have sent beyond that waits for the next step.
      std::uint64_t n = std::min<std::uint64_t>(wanted, received.size());
      std::memcpy(data, received.data(), static_cast<std::size_t>(n));
      received.erase(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(n));
      if (received.empty()) ticket->setAsyncReadFinished(false);
      ticket->setError(std::nullopt);
      *length = n;
      return 1;
    }
    ticket->setAsyncReadFinished(false);
    bool accepted;
    {
      StepScope scope(inStep_);
      accepted = channel_->scheduleReadDataOfLength(wanted, ticket->timeoutLeft());
    }
    ticket->setError(accepted ? std::nullopt : stepError_);
    return accepted ? 0 : -1;
  }
  // The handshake, and synchronous requests: exactly the bytes wanted.
  Data received;
  Dictionary error;
  bool ok;
  {
    StepScope scope(inStep_);
    ok = channel_->readDataOfLength(&received, wanted, ticket->timeoutLeft(), &error);
  }
  if (!ok) {
    stepError_ = error;
    ticket->setError(error);
    return -1;
  }
  std::uint64_t n = std::min<std::uint64_t>(wanted, received.size());
  std::memcpy(data, received.data(), static_cast<std::size_t>(n));
  ticket->setError(std::nullopt);
  *length = n;
  return 1;
}

std::int32_t ADMSecureDuplexDataChannel::secureWriteData(const void* data, std::uint64_t* length) {
  std::uint64_t given = *length;
  *length = 0;
  std::shared_ptr<ADMSecureWriteTicket> ticket = currentWriteTicketWithData(data, given);
  if (!ticket) return -1;
  if (ticket->timeoutLeft() <= 0) {
    stepError_ = processErrorWithCode(kDMChannelTimedOut);
    ticket->setError(stepError_);
    return -1;
  }
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (!SSLSession_ || !SSLSession_->isOpened() || !ticket->isAsync()) {
    Data copy(bytes, bytes + given);
    Dictionary error;
    bool ok;
    {
      StepScope scope(inStep_);
      ok = channel_->writeData(&copy, ticket->timeoutLeft(), &error);
    }
    if (!ok) {
      stepError_ = error;
      ticket->setError(error);
      return -1;
    }
    ticket->setError(std::nullopt);
    *length = given;
    return 1;
  }
  if (ticket->asyncWriteFinished()) {
    ticket->setAsyncWriteFinished(false);
    ticket->setError(std::nullopt);
    *length = given;
    return 1;
  }
  bool accepted;
  {
    StepScope scope(inStep_);
    accepted = channel_->scheduleWriteData(std::make_shared<const Data>(bytes, bytes + given), ticket->timeoutLeft());
  }
  ticket->setError(accepted ? std::nullopt : stepError_);
  return accepted ? 0 : -1;
}
