// The transport proxy client.
#include "core/device/ADMDataChannelProxy.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/device/ADMDuplexDataChannelBase.h"
#include "core/device/ADMServiceInfo.h"
#include "core/runtime/ADMLogger.h"
#include "foundation/class_registry.h"
#include "foundation/clock.h"

using foundation::Data;
using foundation::Date;
using foundation::Dictionary;
using foundation::Error;
using Delegate = ADMDuplexDataChannelDelegate;

namespace {

// Carries out a data channel's operations by sending them over an IPC connection to a service and
// turning the answers into return values and delegate calls. A synchronous call clears
// syncRoutineFinished_ under syncLock_, sends its request and sleeps in waitForReply() until a
// completion or a connection failure sets the flag; one set of reply fields serves one such call
// at a time. Scheduled transfers return at once, and their reports reach the delegate through
// callbackQueue_. processFailureOf() drops the connection, wakes the waiting caller and fails
// scheduled transfers. Where both locks are held, syncLock_ is taken before connectionLock_.
const foundation::ClassRegistration<ADMDataChannelProxy> kClass{
    {.name = "ADMDataChannelProxy", .superclass = "NSObject", .protocols = {"IDMDuplexDataChannelBase"}}};

Dictionary channelRecord(std::int64_t code, int state) {
  return Dictionary{{kDMErrorCode, code}, {kDMDataChannelState, state}};
}

// The code is 0 for each of these errors, so an interruption and an invalidation differ only in
// their text.
Error proxyError(const char* text) {
  return Error(kDMTransportProxyErrorDomain, 0, {{foundation::kLocalizedDescriptionKey, text}});
}

// The connection's own errors become the client's.
Error clientErrorFor(const Error& error) {
  // Only these two IPC codes are translated; another error passes through unchanged.
  if (error.domain() == ipc::kIPCErrorDomain && error.code() == ipc::kIPCConnectionInterrupted)
    return proxyError(kDMTransportProxyInterrupted);
  if (error.domain() == ipc::kIPCErrorDomain && error.code() == ipc::kIPCConnectionInvalid)
    return proxyError(kDMTransportProxyInvalidated);
  return error;
}

}  // namespace

// Seconds the client waits beyond an operation's own timeout, so that a service which gives up at
// its deadline can still report it. With the default of 10, a read with a timeout of 5 waits up to
// about 15 seconds.
double DMTransportProxyReplyMargin() {
  if (const char* text = std::getenv("QX_DMF_TRANSPORT_PROXY_MARGIN"); text && *text) {
    char* end = nullptr;
    double value = std::strtod(text, &end);
    // The whole text must be a number from 0 up to, but not including, 3600. "2.5" is taken, while
    // "2.5s", "-1" and "3600" fall back to 10; so does "nan", as its comparisons are false.
    if (end && *end == '\0' && value >= 0 && value < 3600) return value;
  }
  return 10.0;
}

// Flattens an error into plain values so it can be nested in a channel record under the
// underlying-error key. Of the user information only the localized description is kept.
Dictionary DMErrorRecordValue(const Error& error) {
  return Dictionary{{"Domain", error.domain()},
                    {"Code", error.code()},
                    {"UserInfo", Dictionary{{foundation::kLocalizedDescriptionKey, error.localizedDescription()}}}};
}

ADMDataChannelProxy::~ADMDataChannelProxy() {
  // The queue was given a raw pointer to this object, so it has to stop before the members go. It
  // is null when initialisation was refused or never ran.
  if (callbackQueue_) callbackQueue_->invalidate();
}

// Only stores the service and name and makes the callback queue; the connection is made in open().
bool ADMDataChannelProxy::initWithServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo,
                                              const std::optional<std::string>& channelName) {
  if (!serviceInfo || !channelName) return false;
  serviceInfo_ = serviceInfo;
  name_ = *channelName;
  callbackQueue_ = ADMMessageQueue::initWithTarget(this, &ADMDataChannelProxy::callbackQueue);
  return true;
}

std::string ADMDataChannelProxy::description() const {
  char text[64];
  std::snprintf(text, sizeof text, "<ADMDataChannelProxy: %p>", static_cast<const void*>(this));
  return text;
}

std::shared_ptr<Delegate> ADMDataChannelProxy::delegate() const {
  std::lock_guard guard(delegateLock_);
  // Promoting the weak reference keeps the delegate alive for as long as the caller uses the
  // result; it is null once the delegate has gone.
  return delegate_.lock();
}

void ADMDataChannelProxy::setDelegate(std::weak_ptr<Delegate> delegate) {
  std::lock_guard guard(delegateLock_);
  delegate_ = std::move(delegate);
}

std::shared_ptr<ipc::Connection> ADMDataChannelProxy::connection() const {
  std::lock_guard guard(connectionLock_);
  // The caller gets its own reference, so the connection object survives a concurrent
  // invalidateConnection().
  return connection_;
}

std::optional<Dictionary> ADMDataChannelProxy::syncCommunicationError() const {
  std::lock_guard guard(syncLock_);
  return syncCommunicationError_;
}

// ---- the connection

void ADMDataChannelProxy::invalidateConnection() {
  std::shared_ptr<ipc::Connection> old;
  {
    std::lock_guard guard(connectionLock_);
    // The swap gives the connection to exactly one of several concurrent callers; the others find
    // null and return. Invalidation then runs outside the lock.
    old.swap(connection_);
  }
  if (!old) return;
  // The handler is removed first so that a deliberate drop is not reported back as a failure.
  old->setInvalidationHandler(nullptr);
  old->invalidate();
}

// Fails whatever connection is current: the empty source pointer is not looked at when checkSource
// is false.
void ADMDataChannelProxy::processSyncCommunicationError(const Error& error) { processFailureOf({}, error, false); }

void ADMDataChannelProxy::processFailureOf(const std::weak_ptr<ipc::Connection>& from, const Error& error,
                                           bool checkSource) {
  if (checkSource) {
    // A connection this channel already let go of (after a time-out, a
    // close or a new open) fails nothing of the current one.
    std::lock_guard guard(connectionLock_);
    // Neither pointer ordering before the other means that both share one owner, so this tests for
    // the same connection, and it works even if `from` has already expired.
    if (!connection_ || from.owner_before(connection_) || connection_.owner_before(from)) return;
  }
  if (DMIsLoggingEnabled()) DMFLog("errors", "TransportProxy: %@", error.description());
  // The connection goes before the waiting caller is woken, so open() finds it missing in its last
  // check even if a positive reply had come in.
  invalidateConnection();
  Dictionary underlying = DMErrorRecordValue(error);
  {
    std::lock_guard guard(syncLock_);
    // Set even when no caller waits; each synchronous call clears it again before sending. The
    // record names the routine of the latest transfer(), as open(), close() and isOpened() do not
    // set syncRoutine_.
    syncRoutineFinished_ = true;
    Dictionary record{{kDMDataChannelState, syncRoutine_}, {kDMErrorCode, kDMChannelNotOpen}};
    record.set(foundation::kUnderlyingErrorKey, underlying);
    syncCommunicationError_ = std::move(record);
    syncCondition_.notify_all();
  }
  // A scheduled transfer under way ends with the connection.
  for (auto [flag, state] : {std::pair{&readScheduled_, 1}, std::pair{&writeScheduled_, 2}})
    if (flag->exchange(false)) {
      // The exchange above lets one reporter claim the failure. scheduledErrorHandler() claims it
      // the same way, so a transfer whose loss both of them see is reported once between them.
      Dictionary record{{kDMDataChannelState, state}, {kDMErrorCode, kDMChannelNotOpen}};
      record.set(foundation::kUnderlyingErrorKey, underlying);
      queueCallback(Delegate::kDidFailWithError, record);
    }
}

std::unique_ptr<DMTransportProxyRemote> ADMDataChannelProxy::syncProxy() {
  std::shared_ptr<ipc::Connection> c = connection();
  // Callers treat a null proxy as a channel that is not open.
  if (!c) return nullptr;
  std::weak_ptr<ADMDataChannelProxy> weak = self();
  std::weak_ptr<ipc::Connection> from = c;
  return std::make_unique<DMTransportProxyRemote>(c, [weak, from](const Error& error) {
    // The source connection travels with the handler, so a late error from a replaced connection
    // is ignored.
    if (auto channel = weak.lock()) channel->processFailureOf(from, clientErrorFor(error), true);
  });
}

bool ADMDataChannelProxy::waitForReply(std::unique_lock<std::mutex>& lock, Date deadline) {
  // The caller passes syncLock_ held and gets it back held on either result. True means only that
  // the call ended, by a reply or by a connection failure; the reply fields tell which.
  foundation::Clock& clock = foundation::currentClock();
  while (!syncRoutineFinished_) {
    // The loop absorbs spurious wake-ups, and the deadline is absolute, so they do not lengthen
    // the wait. The flag is tested again after a time-out so that a reply arriving right at the
    // deadline still counts.
    if (!clock.waitUntil(syncCondition_, lock, deadline) && !syncRoutineFinished_) {
      // The service does not answer: the connection goes, and with it any
      // late reply.
      lock.unlock();
      // While the lock is released a reply may still fill the fields. The result stays false all
      // the same, transfer() overwrites the record with a time-out, and open() finds no
      // connection.
      if (DMIsLoggingEnabled()) DMFLog("errors", "TransportProxy: no reply from the service in time");
      invalidateConnection();
      lock.lock();
      return false;
    }
  }
  return true;
}

bool ADMDataChannelProxy::open() {
  // Serialised before syncLock_ is taken, so this work does not hold up reply handlers.
  std::optional<Data> serviceSpec = serviceInfo_ ? serviceInfo_->dataRepresentation() : std::nullopt;
  std::unique_lock lock(syncLock_);
  syncRoutineFinished_ = false;
  replyOpened_ = false;
  invalidateConnection();
  // A service that cannot be serialised fails the open, but the previous connection is already
  // gone by then.
  if (!serviceSpec) return false;
  auto connection = ipc::Connection::connectionWithServiceName(kDMTransportProxyXPC);
  std::shared_ptr<ADMDataChannelProxy> me = self();
  std::weak_ptr<ipc::Connection> weakConnection = connection;
  connection->setExportedObject(std::make_shared<DMTransportProxyPeerExport>(me, weakConnection));
  // The handlers hold their own connection weakly, so it does not keep itself alive, but they hold
  // the channel strongly. That hold lasts until the connection is let go, by close() or by a
  // failure.
  connection->setInvalidationHandler(
      [me, weakConnection] { me->processFailureOf(weakConnection, proxyError(kDMTransportProxyInvalidated), true); });
  connection->setInterruptionHandler(
      [me, weakConnection] { me->processFailureOf(weakConnection, proxyError(kDMTransportProxyInterrupted), true); });
  {
    std::lock_guard guard(connectionLock_);
    // Stored before resume(), because processFailureOf() ignores failures of a connection that is
    // not the current one; an early failure would otherwise leave open() waiting for its full
    // timeout.
    connection_ = connection;
  }
  // Connecting may start the service; its failure arrives as invalidation.
  connection->resume();
  std::unique_ptr<DMTransportProxyRemote> proxy = syncProxy();
  if (proxy) {
    std::weak_ptr<ADMDataChannelProxy> weak = me;
    proxy->createAndOpenDataChannelWithServiceInfoData(
        *serviceSpec, name_, [weak](bool opened, std::uint64_t maxRead, std::uint64_t maxWrite) {
          auto channel = weak.lock();
          if (!channel) return;
          // open() holds syncLock_ from before the request until it waits, so a quick reply cannot
          // slip in between and be lost. The completion must therefore run on another thread.
          std::lock_guard guard(channel->syncLock_);
          channel->replyOpened_ = opened;
          // A refused open leaves the packet sizes of an earlier one in place.
          if (opened) {
            channel->maxReadPacketSize_ = maxRead;
            channel->maxWritePacketSize_ = maxWrite;
          }
          channel->syncRoutineFinished_ = true;
          channel->syncCondition_.notify_all();
        });
    // The result is not needed: a time-out has dropped the connection, which the check below
    // notices.
    waitForReply(lock, Date::now().addingTimeInterval(DMChannelOpenTimeout() + DMTransportProxyReplyMargin()));
  }
  bool opened = replyOpened_;
  lock.unlock();
  // A positive reply counts only while the connection still exists, since it may have failed just
  // after the reply.
  opened = opened && this->connection() != nullptr;
  if (!opened) invalidateConnection();
  return opened;
}

void ADMDataChannelProxy::close() {
  std::unique_lock lock(syncLock_);
  syncRoutineFinished_ = false;
  // Without a connection there is nothing to ask and the wait is skipped. Otherwise close() waits
  // for the service's confirmation, but drops the connection whether or not it comes.
  if (std::unique_ptr<DMTransportProxyRemote> proxy = syncProxy()) {
    std::weak_ptr<ADMDataChannelProxy> weak = self();
    proxy->closeWithCompletion([weak] {
      auto channel = weak.lock();
      if (!channel) return;
      std::lock_guard guard(channel->syncLock_);
      channel->syncRoutineFinished_ = true;
      channel->syncCondition_.notify_all();
    });
    waitForReply(lock, Date::now().addingTimeInterval(DMChannelOpenTimeout() + DMTransportProxyReplyMargin()));
  }
  lock.unlock();
  invalidateConnection();
}

bool ADMDataChannelProxy::isOpened() {
  std::unique_lock lock(syncLock_);
  syncRoutineFinished_ = false;
  replyOpened_ = false;
  // The answer comes from the service, not from local state; without a connection it is false at
  // once.
  std::unique_ptr<DMTransportProxyRemote> proxy = syncProxy();
  if (!proxy) return false;
  std::weak_ptr<ADMDataChannelProxy> weak = self();
  proxy->checkIsOpenedWithCompletion([weak](bool opened) {
    auto channel = weak.lock();
    if (!channel) return;
    std::lock_guard guard(channel->syncLock_);
    channel->replyOpened_ = opened;
    channel->syncRoutineFinished_ = true;
    channel->syncCondition_.notify_all();
  });
  // A time-out here also drops the connection, so asking a service that does not answer closes the
  // channel.
  if (!waitForReply(lock, Date::now().addingTimeInterval(DMChannelOpenTimeout() + DMTransportProxyReplyMargin())))
    return false;
  return replyOpened_;  // a connection failure leaves it NO
}

// ---- synchronous transfers

bool ADMDataChannelProxy::transfer(int routine, double timeout,
                                   const std::function<void(DMTransportProxyRemote&)>& send, Dictionary* error) {
  // The shared path of synchronous reads and writes. Old results are cleared before sending so
  // that an earlier call's record or bytes cannot pass for this one's. `error` is written only on
  // failure.
  std::unique_lock lock(syncLock_);
  syncRoutineFinished_ = false;
  syncRoutine_ = routine;
  syncCommunicationError_.reset();
  replyData_.reset();
  std::unique_ptr<DMTransportProxyRemote> proxy = syncProxy();
  if (!proxy) {
    if (error) *error = channelRecord(kDMChannelNotOpen, routine);
    return false;
  }
  send(*proxy);
  if (!waitForReply(lock, Date::now().addingTimeInterval(timeout + DMTransportProxyReplyMargin()))) {
    // Replaces whatever record a late reply may have stored while waitForReply() had released the
    // lock.
    syncCommunicationError_ = channelRecord(kDMChannelTimedOut, routine);
  }
  if (error && syncCommunicationError_) *error = *syncCommunicationError_;
  // The absence of a record is the sign of success, so a read that brought both bytes and a record
  // returns false.
  return !syncCommunicationError_;
}

bool ADMDataChannelProxy::read(bool upToLength, Data* data, std::uint64_t length, double timeout, Dictionary* error) {
  // Bad arguments are refused without contacting the service. A timeout of 0 is valid: the
  // service's deadline is then now, and the client still waits for the reply margin.
  if (!data || length == 0 || timeout < 0) {
    if (error) *error = channelRecord(kDMChannelInvalidArgument, kDMChannelStateRead);
    return false;
  }
  std::weak_ptr<ADMDataChannelProxy> weak = self();
  // Holds the channel weakly, so a reply that comes after the channel has gone is dropped.
  IDMTransportProxy::ReadCompletion store = [weak](std::optional<Data> bytes, std::optional<Dictionary> record) {
    auto channel = weak.lock();
    if (!channel) return;
    std::lock_guard guard(channel->syncLock_);
    channel->replyData_ = std::move(bytes);
    channel->syncCommunicationError_ = std::move(record);
    channel->syncRoutineFinished_ = true;
    channel->syncCondition_.notify_all();
  };
  // The service gets an absolute time, so time spent in transit counts against the timeout.
  Date deadline = Date::now().addingTimeInterval(timeout);
  bool ok = transfer(
      kDMChannelStateRead, timeout,
      [&](DMTransportProxyRemote& proxy) {
        if (upToLength)
          proxy.readDataUpToLength(length, deadline, store);
        else
          proxy.readDataOfLength(length, deadline, store);
      },
      error);
  // What came is appended also when a record came with it.
  std::lock_guard guard(syncLock_);
  // The caller's existing contents are kept: 10 bytes already there and 5 received leave 15.
  if (replyData_) data->insert(data->end(), replyData_->begin(), replyData_->end());
  replyData_.reset();
  return ok;
}

bool ADMDataChannelProxy::readDataUpToLength(Data* data, std::uint64_t length, double timeout, Dictionary* error) {
  return read(true, data, length, timeout, error);
}

bool ADMDataChannelProxy::readDataOfLength(Data* data, std::uint64_t length, double timeout, Dictionary* error) {
  return read(false, data, length, timeout, error);
}

std::uint64_t ADMDataChannelProxy::readDataToBuffer(void* buffer, std::uint64_t length, double timeout,
                                                    Dictionary* error) {
  // The buffer has to be checked here, because the read below only sees the local `received`.
  if (!buffer || length == 0 || timeout < 0) {
    if (error) *error = channelRecord(kDMChannelInvalidArgument, kDMChannelStateRead);
    return 0;
  }
  Data received;
  // The result is ignored because the byte count is the answer. After a partial read the count can
  // be above 0 while `error` is also filled, so callers need to look at both.
  readDataUpToLength(&received, length, timeout, error);
  // Keeps the copy within the caller's buffer: 120 bytes received for a length of 100 copy 100.
  std::uint64_t n = std::min<std::uint64_t>(received.size(), length);
  if (received.size() > length && DMIsLoggingEnabled())
    DMFLog("errors", "TransportProxy: the service sent %lu bytes for a read of %lu; the rest is dropped",
           static_cast<unsigned long>(received.size()), static_cast<unsigned long>(length));
  if (n > 0) std::memcpy(buffer, received.data(), static_cast<std::size_t>(n));
  return n;
}

bool ADMDataChannelProxy::writeData(const Data* data, double timeout, Dictionary* error) {
  // An empty block counts as an invalid argument, not as a write that succeeds trivially.
  if (!data || data->empty() || timeout < 0) {
    if (error) *error = channelRecord(kDMChannelInvalidArgument, kDMChannelStateWrite);
    return false;
  }
  std::weak_ptr<ADMDataChannelProxy> weak = self();
  Date deadline = Date::now().addingTimeInterval(timeout);
  return transfer(
      kDMChannelStateWrite, timeout,
      [&](DMTransportProxyRemote& proxy) {
        // The reply carries only an optional record; none means that the write succeeded.
        proxy.writeData(*data, deadline, [weak](std::optional<Dictionary> r) {
          auto channel = weak.lock();
          if (!channel) return;
          std::lock_guard guard(channel->syncLock_);
          channel->syncCommunicationError_ = std::move(r);
          channel->syncRoutineFinished_ = true;
          channel->syncCondition_.notify_all();
        });
      },
      error);
}

// ---- scheduled transfers

void ADMDataChannelProxy::scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                                            const std::string& mode) {
  // Needs a successful initWithServiceInfo(), which creates the queue.
  callbackQueue_->scheduleInRunLoop(runLoop, mode);
}

void ADMDataChannelProxy::removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                                            const std::string& mode) {
  callbackQueue_->removeFromRunLoop(runLoop, mode);
}

ipc::Connection::ErrorHandler ADMDataChannelProxy::scheduledErrorHandler(int state) {
  std::weak_ptr<ADMDataChannelProxy> weak = self();
  return [weak, state](const Error& error) {
    auto channel = weak.lock();
    std::atomic<bool>* scheduled =
        channel ? (state == kDMChannelStateRead ? &channel->readScheduled_ : &channel->writeScheduled_) : nullptr;
    // Does nothing when the channel has gone or the transfer has already ended; otherwise the
    // exchange claims the failure, so processFailureOf() does not report it again.
    if (!scheduled || !scheduled->exchange(false)) return;
    Dictionary record = channelRecord(kDMChannelNotOpen, state);
    record.set(foundation::kUnderlyingErrorKey, DMErrorRecordValue(clientErrorFor(error)));
    channel->queueCallback(Delegate::kDidFailWithError, record);
  };
}

bool ADMDataChannelProxy::failScheduled(int code, int state) {
  // A refused request is announced twice: the caller gets false at once, and the delegate gets the
  // record later through the queue.
  queueCallback(Delegate::kDidFailWithError, channelRecord(code, state));
  return false;
}

bool ADMDataChannelProxy::scheduleReadDataWithTimeout(double timeout) {
  if (timeout < 0) return failScheduled(kDMChannelInvalidArgument, kDMChannelStateRead);
  std::shared_ptr<ipc::Connection> c = connection();
  if (!c) return failScheduled(kDMChannelNotOpen, kDMChannelStateRead);
  // Set before sending, because the end may be reported before the call returns. Setting it
  // afterwards could mark a finished transfer as still running.
  readScheduled_ = true;
  // No length makes this an open-ended read, unlike scheduleReadDataOfLength(), where a length of
  // 0 is refused.
  DMTransportProxyRemote(c, scheduledErrorHandler(kDMChannelStateRead))
      .scheduleReadDataOfLength(std::nullopt, Date::now().addingTimeInterval(timeout));
  return true;
}

bool ADMDataChannelProxy::scheduleReadDataOfLength(std::uint64_t length, double timeout) {
  if (length == 0 || timeout < 0) return failScheduled(kDMChannelInvalidArgument, kDMChannelStateRead);
  std::shared_ptr<ipc::Connection> c = connection();
  if (!c) return failScheduled(kDMChannelNotOpen, kDMChannelStateRead);
  readScheduled_ = true;
  DMTransportProxyRemote(c, scheduledErrorHandler(kDMChannelStateRead))
      .scheduleReadDataOfLength(length, Date::now().addingTimeInterval(timeout));
  // True says only that the request was handed over; the outcome arrives through the delegate.
  return true;
}

bool ADMDataChannelProxy::scheduleWriteData(const std::shared_ptr<const Data>& data, double timeout) {
  if (!data || data->empty() || timeout < 0) return failScheduled(kDMChannelInvalidArgument, kDMChannelStateWrite);
  std::shared_ptr<ipc::Connection> c = connection();
  if (!c) return failScheduled(kDMChannelNotOpen, kDMChannelStateWrite);
  writeScheduled_ = true;
  DMTransportProxyRemote(c, scheduledErrorHandler(kDMChannelStateWrite))
      .scheduleWriteData(*data, Date::now().addingTimeInterval(timeout));
  return true;
}

// ---- the service's reports and their delivery

void ADMDataChannelProxy::queueCallback(Delegate::Operation selector, std::any object) {
  // The object must have the exact type that callbackQueue() casts to. A length queued as int and
  // not std::uint64_t, for example, would be dropped there without a message.
  if (callbackQueue_) callbackQueue_->addObject(Callback{selector, std::move(object)});
}

void ADMDataChannelProxy::didWriteDataOfLength(std::uint64_t length) {
  // Progress only: the write stays marked as scheduled until asyncWriteFinished() or a failure.
  queueCallback(Delegate::kDidWriteDataBlockOfLength, length);
}

void ADMDataChannelProxy::asyncWriteFinished() {
  // Cleared before queuing, so a connection lost after this point does not add a failure to a
  // finished write.
  writeScheduled_ = false;
  queueCallback(Delegate::kDidFinishWriteData);
}

// The entry holds its own copy of the bytes, so the caller's block may go before delivery.
void ADMDataChannelProxy::didRetrieveData(const Data& data) { queueCallback(Delegate::kDidReadDataBlock, data); }

void ADMDataChannelProxy::asyncReadFinished() {
  readScheduled_ = false;
  queueCallback(Delegate::kDidFinishReadData);
}

void ADMDataChannelProxy::didFailWithError(const Dictionary& error) {
  // The record's state tells which direction ended. A record with another state clears neither
  // flag but is still delivered.
  std::int64_t state = error.get(kDMDataChannelState).integerValue();
  if (state == kDMChannelStateRead) readScheduled_ = false;
  if (state == kDMChannelStateWrite) writeScheduled_ = false;
  queueCallback(Delegate::kDidFailWithError, error);
}

void ADMDataChannelProxy::callbackQueue(ADMMessageQueue&, std::any& entry) {
  const Callback* callback = std::any_cast<Callback>(&entry);
  // The delegate is looked up at delivery, so entries queued before setDelegate() go to the new
  // one.
  std::shared_ptr<Delegate> d = delegate();
  // Entries are dropped silently when there is no delegate or when its operation mask lacks this
  // selector.
  if (!callback || !d || !(d->answeredOperations() & callback->selector)) return;
  switch (callback->selector) {
    case Delegate::kDidReadDataBlock:
      // The pointer form of any_cast gives null on a type mismatch and does not throw, so a
      // wrongly typed entry is skipped.
      if (const Data* data = std::any_cast<Data>(&callback->object)) d->dataChannelDidReadDataBlock(*this, *data);
      break;
    case Delegate::kDidWriteDataBlockOfLength:
      if (const std::uint64_t* n = std::any_cast<std::uint64_t>(&callback->object))
        d->dataChannelDidWriteDataBlockOfLength(*this, *n);
      break;
    case Delegate::kDidFinishReadData:
      d->dataChannelDidFinishReadData(*this);
      break;
    case Delegate::kDidFinishWriteData:
      d->dataChannelDidFinishWriteData(*this);
      break;
    case Delegate::kDidFailWithError:
      if (const Dictionary* record = std::any_cast<Dictionary>(&callback->object))
        d->dataChannelDidFailWithError(*this, *record);
      break;
    default:
      break;
  }
}
