// The "USB" plug-in's data channel and its connection provider: bulk
// transfers on the printer interface of the service's device, claimed while
// the channel is open. A bulk request blocks for at most a short slice, so
// the cancel questions, the time limits and a close from another thread are
// seen between slices. Synchronous transfers run on the calling thread;
// scheduled transfers run on the provider's worker, which sleeps while no
// ticket is busy.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/device/ADMConnectionProvider.h"
#include "core/device/ADMDuplexDataChannelBase.h"
#include "coreplugins/Transport/DMTransportConnection.h"
#include "usb/registry.h"

// A status of a failed bulk transfer or an interface that cannot be
// claimed (code 6).
inline constexpr std::int32_t kDMUSBTransferError = -36;
// A transfer given up by the delegate's cancel question (code 6).
inline constexpr std::int32_t kDMUSBCanceled = -128;

class ADMUSBConnectionProvider final : public ADMConnectionProvider {
 public:
  static constexpr std::uint64_t kPacketSize = 16 * 1024;
  // The longest one bulk request waits.
  static constexpr unsigned kSliceMilliseconds = 100;

  ~ADMUSBConnectionProvider() override;

  std::string channelType() const override { return kDMChannelTypeUSB; }
  bool isOpen() const override;
  std::int32_t performOpen() override;
  std::int32_t performClose() override;
  std::int32_t performRead() override;
  std::int32_t performWrite() override;
  void ticketFilled(ADMConnectionProviderAsyncTicket& ticket) override;
  void signalForStop() override;
  void* run() override;

 private:
  // One bulk request for the ticket: 1 when the slice passed without the
  // ticket ending, else its final status (0 also after each block of a read
  // that takes what arrives).
  std::int32_t step(ADMConnectionProviderAsyncTicket& ticket, bool isRead, usb::PrinterPipe& pipe) const;
  std::int32_t transferOnCallingThread(ADMConnectionProviderAsyncTicket& ticket, bool isRead);
  // One step of a ticket meant for the worker, reported with the lock held.
  void serve(ADMConnectionProviderAsyncTicket& ticket, bool isRead, usb::PrinterPipe& pipe);
  bool isWorkersTicket(const ADMConnectionProviderAsyncTicket& ticket) const;
  std::int32_t cancelStatus() const;
  void wakeWorker();

  DMTransportConnection<std::shared_ptr<usb::PrinterPipe>> pipe_;
  std::mutex wakeLock_;
  std::condition_variable wake_;
  bool woken_ = false;
};

// Serves the channel name "Print"; other names answer -12 (code 2).
class ADMUSBDataChannel final : public ADMDuplexDataChannelBase {
 public:
  std::int32_t createAndOpenProviderWithTimeout(double seconds) override;
};
