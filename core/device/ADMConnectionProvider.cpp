// The connection provider base, its tickets and context.
#include "core/device/ADMConnectionProvider.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/device/ADMChannelsTracker.h"
#include "core/device/ADMDuplexDataChannelBase.h"
#include "core/runtime/ADMLogger.h"
#include "foundation/clock.h"
#include "foundation/notification_center.h"
#include "foundation/release_pool.h"

const char kDMConnectionDidOpenNotification[] = "DMConnectionDidOpenNotification";
const char kDMConnectionDidCloseNotification[] = "kDMConnectionDidCloseNotification";
const char kDMChannelTypeKey[] = "DMChannelTypeKey";
const char kDMChannelTypeUSB[] = "DMChannelTypeUSB";

namespace {
void debug2(const char* message) {
  if (DMIsLoggingEnabled()) DMFLog("debug2", message);
}
}  // namespace

DMTimeValue DMTimeValueNow() {
  double now = foundation::currentClock().now().timeIntervalSince1970();
  double whole = std::floor(now);
  DMTimeValue value;
  value.seconds = static_cast<std::int64_t>(whole);
  value.microseconds = static_cast<std::int32_t>((now - whole) * 1000000.0);
  if (value.microseconds > 999999) value.microseconds = 999999;
  return value;
}

std::int32_t DMElapsedMicroseconds(DMTimeValue since) {
  DMTimeValue now = DMTimeValueNow();
  // 64 bits: 32-bit microseconds would overflow after about 35.8 minutes.
  std::int64_t elapsed = (now.seconds - since.seconds) * 1000000 + (now.microseconds - since.microseconds);
  if (elapsed > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (elapsed < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(elapsed);
}

// ---- tickets and context

ADMConnectionProviderAsyncTicket::~ADMConnectionProviderAsyncTicket() {
  if (ownsData_) std::free(data_);
}

void ADMConnectionProviderAsyncTicket::reset() {
  if (ownsData_) std::free(data_);
  data_ = nullptr;
  started_ = false;
  ownsData_ = false;
  start_ = {};
  arg_ = 0;
  timeout_ = 0;
  reported_ = 0;
  offset_ = 0;
  size_ = 0;
}

const std::shared_ptr<IDMLock>& ADMConnectionProviderAsyncTicket::noWaiterSignal() {
  static const std::shared_ptr<IDMLock> marker = std::make_shared<ADMBinarySemaphore>();
  return marker;
}

std::shared_ptr<IDMLock> ADMConnectionProviderContext::lock() const {
  std::lock_guard guard(mutex_);
  return lock_;
}

void ADMConnectionProviderContext::setLock(std::shared_ptr<IDMLock> lock) {
  std::lock_guard guard(mutex_);
  lock_ = std::move(lock);
}

// ---- the provider

ADMConnectionProvider::~ADMConnectionProvider() { stop(); }

bool ADMConnectionProvider::initWithParent(ADMDuplexDataChannelBase* parent, void*, std::shared_ptr<IDMDevice> device) {
  if (!parent || !device) {
    if (DMIsLoggingEnabled()) DMFLog("errors", "Invalid argument");
    return false;
  }
  debug2("Connection init");
  parent_ = parent;
  lock_ = parent->lockObject();
  device_ = std::move(device);
  return true;
}

// Made with the provider: the worker reads it before it may take the lock.
ADMConnectionProviderContext& ADMConnectionProvider::context() { return *context_; }

void ADMConnectionProvider::lock() { lock_->lock(); }
void ADMConnectionProvider::unlock() { lock_->unlock(); }

void ADMConnectionProvider::postConnectionNotification(const char* name) {
  foundation::NotificationCenter::defaultCenter().postNotificationName(
      name, this, foundation::PropertyDictionary{{kDMChannelTypeKey, channelType()}});
}

std::int32_t ADMConnectionProvider::open() {
  debug2("Open connection");
  lock();
  if (isOpen()) {
    unlock();
    debug2("Connection is already opened");
    return 0;
  }
  maxReadPacketSize_ = 0;
  maxWritePacketSize_ = 0;
  readTicket_.reset();
  writeTicket_.reset();
  if (ADMChannelsTrackerImp::shouldBlockOpenChannelWithType(channelType())) {
    unlock();
    return kDMProviderBlocked;
  }
  std::int32_t status = performOpen();
  unlock();
  if (status != 0) return status;
  postConnectionNotification(kDMConnectionDidOpenNotification);
  return 0;
}

std::int32_t ADMConnectionProvider::close() {
  debug2("Close connection");
  lock();
  if (!isOpen()) {
    unlock();
    if (DMIsLoggingEnabled()) DMFLog("errors", "Not connected");
    return 0;
  }
  if (isWorkerRunning()) {
    unlock();
    stop();
    lock();
    // No transfer is left stranded: waiting callers wake and scheduled
    // transfers report their end.
    for (ADMConnectionProviderAsyncTicket* ticket : {&readTicket_, &writeTicket_})
      if (ticket->isBusy()) notifyParentOnTicket(ticket, kDMProviderClosed);
  }
  std::int32_t status = performClose();
  // A waited synchronous read is reset by its caller, who still reads its
  // count and status.
  if (!readTicket_.isSynchronous()) readTicket_.reset();
  maxReadPacketSize_ = 0;
  maxWritePacketSize_ = 0;
  unlock();
  if (status != 0) return status;
  postConnectionNotification(kDMConnectionDidCloseNotification);
  return 0;
}

std::int32_t ADMConnectionProvider::transferSync(ADMConnectionProviderAsyncTicket& ticket, bool isRead, void* buffer,
                                                 std::uint64_t* count, std::int32_t mode, std::int32_t timeout) {
  if (DMIsLoggingEnabled())
    DMFLog("debug2", isRead ? "Read data sync (size: %lu, timeout: %d)" : "Write data sync (size: %lu, timeout: %d)",
           *count, timeout);
  lock();
  if (!isOpen()) {
    *count = 0;
    unlock();
    debug2("Connection is closed");
    return kDMProviderClosed;
  }
  if (ticket.isBusy()) {
    *count = 0;
    unlock();
    debug2(isRead ? "Read operation in progress" : "Write operation in progress");
    return kDMProviderInProgress;
  }
  ticket.setData(buffer);
  ticket.setOwnsData(false);
  ticket.setSize(*count);
  ticket.setOffset(0);
  ticket.setReported(0);
  ticket.setArg(mode);
  ticket.setSignal(ADMConnectionProviderAsyncTicket::noWaiterSignal());
  ticket.setTimeout(timeout);
  ticket.updateStartTime();
  std::int32_t status;
  if (isWorkerRunning() || hasPrivateAsyncThread()) {
    // A gate rather than a mutex: the worker opens what this thread closed.
    auto gate = std::make_shared<ADMBinarySemaphore>();
    ticket.setSignal(gate);
    gate->lock();
    ticketFilled(ticket);
    unlock();
    gate->lock();  // until the worker reports the ticket's end
    lock();
    gate->unlock();
    *count = ticket.offset();
    status = ticket.arg();
  } else {
    unlock();
    status = isRead ? performRead() : performWrite();
    lock();
    *count = ticket.offset();
    if (status != 0 && status != kDMProviderTimedOut && status != kDMProviderClosed && status != kDMProviderBlocked &&
        status != kDMProviderKeepsOpen)
      close();
  }
  ticket.reset();
  ticket.setSignal(nullptr);
  unlock();
  return status;
}

std::int32_t ADMConnectionProvider::readData(void* buffer, std::uint64_t* count, std::int32_t mode,
                                             std::int32_t timeout) {
  return transferSync(readTicket_, true, buffer, count, mode, timeout);
}

std::int32_t ADMConnectionProvider::writeData(const void* buffer, std::uint64_t* count, std::int32_t timeout) {
  return transferSync(writeTicket_, false, const_cast<void*>(buffer), count, 0, timeout);
}

std::int32_t ADMConnectionProvider::startWorkerIfNeeded(ADMConnectionProviderAsyncTicket& ticket) {
  if (hasPrivateAsyncThread()) {
    ticketFilled(ticket);
    return 0;
  }
  if (isWorkerRunning()) {
    ticketFilled(ticket);
    return 0;
  }
  auto gate = std::make_shared<ADMBinarySemaphore>();
  ADMConnectionProviderContext& ctx = context();
  ctx.setLock(gate);
  gate->lock();
  if (start() != 0) {
    ctx.setLock(nullptr);
  } else {
    gate->lock();  // until the run step signals start-up
  }
  gate->unlock();
  std::int32_t status = 0;
  if (!ctx.lock()) {
    close();
    ticket.reset();
    status = kDMProviderNoMemory;
  }
  ctx.setLock(nullptr);
  if (status == 0) ticketFilled(ticket);
  return status;
}

std::int32_t ADMConnectionProvider::readAsyncDataOfLength(std::uint64_t length, std::int32_t timeout) {
  if (DMIsLoggingEnabled()) DMFLog("debug2", "Read data async (size: %lu, timeout: %d)", length, timeout);
  lock();
  if (!isOpen()) {
    unlock();
    debug2("Connection is closed");
    return kDMProviderClosed;
  }
  if (readTicket_.isBusy()) {
    unlock();
    debug2("Read operation in progress");
    return kDMProviderInProgress;
  }
  std::uint64_t size = length ? length : maxReadPacketSize_;
  void* buffer = size ? allocator()->allocateDetachedWithSize(size) : nullptr;
  if (!buffer) {
    unlock();
    debug2("Memory allocation error");
    return kDMProviderNoMemory;
  }
  readTicket_.setData(buffer);
  readTicket_.setOwnsData(true);
  readTicket_.setSize(size);
  readTicket_.setArg(length ? 1 : 0);
  readTicket_.setOffset(0);
  readTicket_.setReported(0);
  readTicket_.setSignal(nullptr);
  readTicket_.setTimeout(timeout);
  readTicket_.updateStartTime();
  std::int32_t status = startWorkerIfNeeded(readTicket_);
  unlock();
  return status;
}

std::int32_t ADMConnectionProvider::writeAsyncData(const void* buffer, std::uint64_t length, std::int32_t timeout) {
  if (DMIsLoggingEnabled()) DMFLog("debug2", "Write data sync (size: %lu, timeout: %d)", length, timeout);
  lock();
  if (!isOpen()) {
    unlock();
    debug2("Connection is closed");
    return kDMProviderClosed;
  }
  if (writeTicket_.isBusy()) {
    unlock();
    debug2("Write operation in progress");
    return kDMProviderInProgress;
  }
  if (!buffer || length == 0) {
    unlock();
    return kDMProviderInvalidArgument;
  }
  writeTicket_.setData(const_cast<void*>(buffer));
  writeTicket_.setOwnsData(false);
  writeTicket_.setSize(length);
  writeTicket_.setArg(0);
  writeTicket_.setOffset(0);
  writeTicket_.setReported(0);
  writeTicket_.setSignal(nullptr);
  writeTicket_.setTimeout(timeout);
  writeTicket_.updateStartTime();
  std::int32_t status = startWorkerIfNeeded(writeTicket_);
  unlock();
  return status;
}

void ADMConnectionProvider::notifyParentOnTicket(ADMConnectionProviderAsyncTicket* ticket, std::int32_t status) {
  if (!ticket) return;
  if (ticket->isSynchronous()) {
    if (ticket->signal() != ADMConnectionProviderAsyncTicket::noWaiterSignal()) {
      std::shared_ptr<IDMLock> waiter = ticket->signal();
      ticket->setArg(status);
      ticket->setSignal(ADMConnectionProviderAsyncTicket::noWaiterSignal());
      waiter->unlock();  // the waiting caller wakes
    }
    return;
  }
  foundation::ReleasePool pool;
  if (ticket == &readTicket_) {
    if (ticket->offset() > ticket->reported()) {
      parent_->readData(static_cast<const std::uint8_t*>(ticket->data()) + ticket->reported(),
                        ticket->offset() - ticket->reported());
      if (ticket->arg() != 0) ticket->setReported(ticket->offset());
      else ticket->setOffset(0);  // the next block fills the buffer from its start
    }
    if (status == 0 && ticket->offset() != ticket->size()) return;
    ticket->reset();
    parent_->readDataFinished(status);
    return;
  }
  if (ticket->offset() > ticket->reported()) {
    parent_->writeDataOfSize(ticket->offset() - ticket->reported());
    ticket->setReported(ticket->offset());
  }
  if (status == 0 && ticket->offset() != ticket->size()) return;
  ticket->reset();
  parent_->writeDataFinished(status);
}
