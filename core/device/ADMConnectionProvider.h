// Connection providers: the base of the device plug-ins' transports. It opens
// and closes once with the connection notifications the channel trackers
// count, refuses opens a tracker blocks, keeps one read and one write ticket
// (the transfer in progress in each direction), runs synchronous transfers on
// the calling thread or hands them to its worker, starts the worker for
// asynchronous transfers with a start-up hand-shake, and turns a ticket's
// progress into the channel's delegate calls.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/runtime/ADMPOSIXMutex.h"
#include "core/runtime/ADMWorkerThread.h"

class ADMDuplexDataChannelBase;
class IDMDevice;

// Provider statuses (signed 16-bit values; some travel in 32 bits).
enum : std::int32_t {
  kDMProviderNoError = 0,
  kDMProviderTimedOut = -14,
  kDMProviderInvalidArgument = -12,
  kDMProviderNoMemory = -21,  // also the base answer of the transport steps
  kDMProviderClosed = -25,
  kDMProviderInProgress = -52,
  kDMProviderBlocked = -53,
  kDMProviderKeepsOpen = -200,
};

// Posted on the default centre, object the provider, user information
// {"DMChannelTypeKey": channelType}.
extern const char kDMConnectionDidOpenNotification[];   // "DMConnectionDidOpenNotification"
extern const char kDMConnectionDidCloseNotification[];  // "kDMConnectionDidCloseNotification"
extern const char kDMChannelTypeKey[];                  // "DMChannelTypeKey"
extern const char kDMChannelTypeUSB[];                  // "DMChannelTypeUSB"

// A time stamp of foundation's clock: seconds and microseconds.
struct DMTimeValue {
  std::int64_t seconds = 0;
  std::int32_t microseconds = 0;
  bool operator==(const DMTimeValue&) const = default;
};
DMTimeValue DMTimeValueNow();
// Microseconds from `since` to now, computed in 64 bits and clamped to the
// signed 32-bit range.
std::int32_t DMElapsedMicroseconds(DMTimeValue since);

// One transfer in one direction. A ticket with a buffer is busy.
class ADMConnectionProviderAsyncTicket {
 public:
  ADMConnectionProviderAsyncTicket() = default;
  ~ADMConnectionProviderAsyncTicket();
  ADMConnectionProviderAsyncTicket(const ADMConnectionProviderAsyncTicket&) = delete;
  ADMConnectionProviderAsyncTicket& operator=(const ADMConnectionProviderAsyncTicket&) = delete;

  // Frees an owned buffer and clears every field but `signal`.
  void reset();
  void updateStartTime() { start_ = DMTimeValueNow(); }
  std::int32_t elapsedTime() const { return DMElapsedMicroseconds(start_); }
  // True once `timeout` (not -1) microseconds have passed since `start`.
  bool hasTimedOut() const { return timeout_ >= 0 && elapsedTime() >= timeout_; }

  void* data() const { return data_; }
  void setData(void* data) { data_ = data; }
  std::uint64_t size() const { return size_; }
  void setSize(std::uint64_t size) { size_ = size; }
  std::uint64_t offset() const { return offset_; }
  void setOffset(std::uint64_t offset) { offset_ = offset; }
  std::uint64_t reported() const { return reported_; }
  void setReported(std::uint64_t reported) { reported_ = reported; }
  std::int32_t timeout() const { return timeout_; }
  void setTimeout(std::int32_t timeout) { timeout_ = timeout; }
  DMTimeValue start() const { return start_; }
  void setStart(DMTimeValue start) { start_ = start; }
  // None: an asynchronous transfer; noWaiterSignal(): a synchronous one the
  // calling thread performs; another lock: held by the caller waiting for
  // the worker, which opens it at the end.
  const std::shared_ptr<IDMLock>& signal() const { return signal_; }
  void setSignal(std::shared_ptr<IDMLock> signal) { signal_ = std::move(signal); }
  bool started() const { return started_; }
  void setStarted(bool started) { started_ = started; }
  bool ownsData() const { return ownsData_; }
  void setOwnsData(bool ownsData) { ownsData_ = ownsData; }
  // The read mode on entry (1: the whole size is needed, 0: whatever
  // arrives); the final status when a waited transfer ends.
  std::int32_t arg() const { return arg_; }
  void setArg(std::int32_t arg) { arg_ = arg; }

  bool isBusy() const { return data_ != nullptr; }
  bool isSynchronous() const { return signal_ != nullptr; }

  // The marker of a synchronous transfer without a waiting caller.
  static const std::shared_ptr<IDMLock>& noWaiterSignal();

 private:
  void* data_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t offset_ = 0;
  std::uint64_t reported_ = 0;
  std::int32_t timeout_ = 0;
  DMTimeValue start_;
  std::shared_ptr<IDMLock> signal_;
  bool started_ = false;
  bool ownsData_ = false;
  std::int32_t arg_ = 0;
};

// A time stamp for the transport code and the worker's start-up gate.
class ADMConnectionProviderContext {
 public:
  void updateIdleTime() { idle_ = DMTimeValueNow(); }
  std::int32_t elapsedTime() const { return DMElapsedMicroseconds(idle_); }
  DMTimeValue idle() const { return idle_; }
  void setIdle(DMTimeValue idle) { idle_ = idle; }
  // While an asynchronous transfer starts the worker: the gate its run step
  // opens once it serves (after clearing it when it cannot serve).
  std::shared_ptr<IDMLock> lock() const;
  void setLock(std::shared_ptr<IDMLock> lock);

 private:
  DMTimeValue idle_;
  mutable std::mutex mutex_;  // the gate is read by the worker and the starting thread
  std::shared_ptr<IDMLock> lock_;
};

// Contract.
// - The provider's lock is its channel's recursive lock: every operation
//   touching tickets or the open state holds it, except while a synchronous
//   caller waits for the worker and while performRead/performWrite run on
//   the calling thread.
// - The worker (the subclass's run step) must open the context's gate before
//   it takes the provider's lock, and must poll shouldStop() or be woken by
//   signalForStop(); close() stops it and then ends every busy ticket with
//   -25, so no caller is left waiting.
// - The parent (the channel) is not owned; it owns the provider and closes it
//   before going away.
class ADMConnectionProvider : public ADMWorkerThread {
 public:
  ADMConnectionProvider() = default;
  ~ADMConnectionProvider() override;

  // False without a parent or a device; `info` is not used by the base.
  virtual bool initWithParent(ADMDuplexDataChannelBase* parent, void* info, std::shared_ptr<IDMDevice> device);

  ADMConnectionProviderContext& context();
  ADMConnectionProviderAsyncTicket& readTicket() { return readTicket_; }
  ADMConnectionProviderAsyncTicket& writeTicket() { return writeTicket_; }

  std::int32_t open();
  std::int32_t close();
  // Synchronous transfers: `count` is the length on entry and the bytes moved
  // on return; `mode` 1 needs the whole length, 0 takes what comes.
  std::int32_t readData(void* buffer, std::uint64_t* count, std::int32_t mode, std::int32_t timeout);
  std::int32_t writeData(const void* buffer, std::uint64_t* count, std::int32_t timeout);
  // Asynchronous transfers; a read of length 0 reports every block until it
  // ends with a status other than 0. The written bytes are neither copied nor
  // owned.
  std::int32_t readAsyncDataOfLength(std::uint64_t length, std::int32_t timeout);
  std::int32_t writeAsyncData(const void* buffer, std::uint64_t length, std::int32_t timeout);

  virtual std::string channelType() const { return {}; }
  std::uint64_t maxReadPacketSize() const { return maxReadPacketSize_; }
  std::uint64_t maxWritePacketSize() const { return maxWritePacketSize_; }
  void setMaxReadPacketSize(std::uint64_t size) { maxReadPacketSize_ = size; }
  void setMaxWritePacketSize(std::uint64_t size) { maxWritePacketSize_ = size; }

  // The transport steps of the subclasses; the base answers neutral values.
  virtual bool hasPrivateAsyncThread() const { return false; }
  virtual bool isOpen() const { return false; }
  virtual std::int32_t performOpen() { return kDMProviderNoMemory; }
  virtual std::int32_t performClose() { return kDMProviderNoMemory; }
  virtual std::int32_t performRead() { return kDMProviderNoMemory; }
  virtual std::int32_t performWrite() { return kDMProviderNoMemory; }
  // Called with the lock held once a ticket was filled for the worker (or the
  // private thread) to perform; a subclass whose worker sleeps wakes it here.
  virtual void ticketFilled(ADMConnectionProviderAsyncTicket&) {}

  // Progress or the end of a ticket, from whatever thread did the work.
  void notifyParentOnTicket(ADMConnectionProviderAsyncTicket* ticket, std::int32_t status);

  void lock();
  void unlock();
  ADMDuplexDataChannelBase* parent() const { return parent_; }
  const std::shared_ptr<IDMDevice>& device() const { return device_; }
  bool isWorkerRunning() const { return thread().has_value(); }

 private:
  std::int32_t transferSync(ADMConnectionProviderAsyncTicket& ticket, bool isRead, void* buffer,
                            std::uint64_t* count, std::int32_t mode, std::int32_t timeout);
  // With the lock held; -21 when the worker cannot start (the provider is
  // then closed).
  std::int32_t startWorkerIfNeeded(ADMConnectionProviderAsyncTicket& ticket);
  void postConnectionNotification(const char* name);

  ADMDuplexDataChannelBase* parent_ = nullptr;
  std::shared_ptr<std::recursive_mutex> lock_;
  std::shared_ptr<IDMDevice> device_;
  std::uint64_t maxReadPacketSize_ = 0;
  std::uint64_t maxWritePacketSize_ = 0;
  std::unique_ptr<ADMConnectionProviderContext> context_ = std::make_unique<ADMConnectionProviderContext>();
  ADMConnectionProviderAsyncTicket readTicket_;
  ADMConnectionProviderAsyncTicket writeTicket_;
};
