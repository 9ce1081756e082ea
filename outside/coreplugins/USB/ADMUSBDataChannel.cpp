// The "USB" plug-in's channel over the bulk pipes of a printer interface.
#include "coreplugins/USB/ADMUSBDataChannel.h"

#include <algorithm>
#include <cerrno>

#include "core/device/ADMDataChannelFactory.h"
#include "core/device/ADMServiceInfo.h"
#include "coreplugins/USB/ADMUSBDevice.h"
#include "foundation/class_registry.h"
#include "foundation/clock.h"

namespace {

const foundation::ClassRegistration<ADMUSBDataChannel> kClass{
    {.name = "ADMUSBDataChannel", .superclass = "ADMDuplexDataChannelBase", .protocols = {"IDMDuplexDataChannelBase"}}};

// The wait of the next bulk request: a slice, or what is left of the
// ticket's time limit when that is less (at least 1 ms).
unsigned sliceFor(const ADMConnectionProviderAsyncTicket& ticket) {
  if (ticket.timeout() < 0) return ADMUSBConnectionProvider::kSliceMilliseconds;
  std::int64_t left = static_cast<std::int64_t>(ticket.timeout()) - ticket.elapsedTime();
  if (left <= 0) return 1;
  constexpr std::int64_t kSlice = ADMUSBConnectionProvider::kSliceMilliseconds;
  return static_cast<unsigned>(std::min<std::int64_t>(kSlice, (left + 999) / 1000));
}

std::int32_t statusOfError(int error) {
  // A device unplugged or reset: the connection is gone.
  return error == ENODEV || error == ENOENT || error == ESHUTDOWN ? kDMProviderClosed : kDMUSBTransferError;
}

}  // namespace

// ---- the channel

std::int32_t ADMUSBDataChannel::createAndOpenProviderWithTimeout(double) {
  // Only print data travels on a printer interface.
  if (name() != kDMPrintChannelName) return kDMProviderInvalidArgument;
  auto provider = std::make_shared<ADMUSBConnectionProvider>();
  if (!provider->initWithParent(this, nullptr, serviceInfo()->device())) return kDMProviderInvalidArgument;
  setProvider(provider);
  // Claiming an interface does not wait for the device: the limit has no use.
  return provider->open();
}

// ---- the provider

ADMUSBConnectionProvider::~ADMUSBConnectionProvider() { stop(); }

bool ADMUSBConnectionProvider::isOpen() const { return pipe_.isOpen(); }

std::int32_t ADMUSBConnectionProvider::performOpen() {
  auto device = std::dynamic_pointer_cast<ADMUSBDevice>(this->device());
  std::shared_ptr<usb::PrinterPipe> pipe = device ? device->newPrinterPipe() : nullptr;
  if (!pipe) return kDMUSBTransferError;
  pipe_.open(std::move(pipe));
  setMaxReadPacketSize(kPacketSize);
  setMaxWritePacketSize(kPacketSize);
  return 0;
}

std::int32_t ADMUSBConnectionProvider::performClose() {
  // A transfer on a calling thread sees the close after its current slice;
  // the interface is let go once none uses it.
  pipe_.close([](const std::shared_ptr<usb::PrinterPipe>&) {});
  return 0;
}

std::int32_t ADMUSBConnectionProvider::cancelStatus() const {
  return parent()->shouldClose() ? kDMProviderClosed : kDMUSBCanceled;
}

std::int32_t ADMUSBConnectionProvider::step(ADMConnectionProviderAsyncTicket& ticket, bool isRead,
                                            usb::PrinterPipe& pipe) const {
  // A one-way printer has nothing to read; the channel stays open.
  if (isRead && !pipe.canRead()) return kDMProviderKeepsOpen;
  auto* bytes = static_cast<std::uint8_t*>(ticket.data());
  while (ticket.offset() < ticket.size()) {
    auto length = static_cast<std::size_t>(std::min<std::uint64_t>(ticket.size() - ticket.offset(), kPacketSize));
    unsigned wait = sliceFor(ticket);
    usb::BulkTransfer moved = isRead ? pipe.read(bytes + ticket.offset(), length, wait)
                                     : pipe.write(bytes + ticket.offset(), length, wait);
    moved.count = std::min(moved.count, length);
    ticket.setOffset(ticket.offset() + moved.count);
    if (moved.error != 0 && moved.error != ETIMEDOUT) return statusOfError(moved.error);
    if (isRead && ticket.arg() == 0 && moved.count > 0) return 0;  // takes what arrives
    if (moved.error == ETIMEDOUT || moved.count == 0) return 1;
  }
  return 0;
}

std::int32_t ADMUSBConnectionProvider::transferOnCallingThread(ADMConnectionProviderAsyncTicket& ticket,
                                                               bool isRead) {
  std::shared_ptr<usb::PrinterPipe> pipe = pipe_.enter();
  if (!pipe) return kDMProviderClosed;
  std::int32_t status;
  for (;;) {
    status = step(ticket, isRead, *pipe);
    if (status != 1) break;
    if (pipe_.isClosing()) {
      status = kDMProviderClosed;
      break;
    }
    if (isRead ? parent()->shouldCancelRead() : parent()->shouldCancelWrite()) {
      status = cancelStatus();
      break;
    }
    if (ticket.hasTimedOut()) {
      status = kDMProviderTimedOut;
      break;
    }
  }
  pipe_.leave();
  return status;
}

std::int32_t ADMUSBConnectionProvider::performRead() { return transferOnCallingThread(readTicket(), true); }
std::int32_t ADMUSBConnectionProvider::performWrite() { return transferOnCallingThread(writeTicket(), false); }

void ADMUSBConnectionProvider::wakeWorker() {
  {
    std::lock_guard guard(wakeLock_);
    woken_ = true;
  }
  wake_.notify_all();
}

void ADMUSBConnectionProvider::ticketFilled(ADMConnectionProviderAsyncTicket&) { wakeWorker(); }

void ADMUSBConnectionProvider::signalForStop() {
  ADMConnectionProvider::signalForStop();
  wakeWorker();
}

bool ADMUSBConnectionProvider::isWorkersTicket(const ADMConnectionProviderAsyncTicket& ticket) const {
  // Tickets of synchronous transfers on calling threads are theirs.
  return ticket.isBusy() && ticket.signal() != ADMConnectionProviderAsyncTicket::noWaiterSignal();
}

void ADMUSBConnectionProvider::serve(ADMConnectionProviderAsyncTicket& ticket, bool isRead, usb::PrinterPipe& pipe) {
  // Only this thread moves a busy ticket of the worker, and close() stops it
  // before touching the tickets: the bytes move without the lock.
  if (isRead ? parent()->shouldCancelRead() : parent()->shouldCancelWrite()) {
    lock();
    notifyParentOnTicket(&ticket, cancelStatus());
    unlock();
    return;
  }
  std::int32_t status = step(ticket, isRead, pipe);
  lock();
  if (status == 1) {
    if (!ticket.isSynchronous() && ticket.offset() > ticket.reported()) notifyParentOnTicket(&ticket, 0);  // progress
    if (ticket.hasTimedOut()) notifyParentOnTicket(&ticket, kDMProviderTimedOut);
  } else {
    notifyParentOnTicket(&ticket, status);  // a block, or the end
  }
  unlock();
}

void* ADMUSBConnectionProvider::run() {
  std::shared_ptr<usb::PrinterPipe> pipe = pipe_.current();
  // Start-up first: the starting thread holds the provider's lock meanwhile.
  if (std::shared_ptr<IDMLock> gate = context().lock()) {
    if (!pipe) context().setLock(nullptr);
    gate->unlock();
  }
  if (!pipe) return nullptr;
  while (!shouldStop()) {
    {
      std::lock_guard guard(wakeLock_);
      woken_ = false;
    }
    lock();
    const bool reading = isWorkersTicket(readTicket());
    const bool writing = isWorkersTicket(writeTicket());
    unlock();
    if (!reading && !writing) {
      std::unique_lock guard(wakeLock_);
      wake_.wait(guard, [this] { return woken_ || shouldStop(); });
      continue;
    }
    if (writing) serve(writeTicket(), false, *pipe);
    if (reading && !shouldStop()) serve(readTicket(), true, *pipe);
  }
  return nullptr;
}
