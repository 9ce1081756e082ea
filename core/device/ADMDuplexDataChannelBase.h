// The base class of the channels that the device plug-ins supply per
// connection type: the channel interface over a connection provider, which
// the subclass makes on the first open. Delegate calls of scheduled
// transfers travel through a message queue to the run loops where the
// channel is scheduled.
#pragma once

#include <any>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "core/device/ADMDuplexDataChannel.h"
#include "core/runtime/ADMAllocator.h"
#include "core/runtime/ADMMessageQueue.h"
#include "foundation/key_value.h"

class ADMConnectionProvider;

// How long an open may take, in seconds: the setting
// QX_DMF_CHANNEL_OPEN_TIMEOUT, 30 by default.
double DMChannelOpenTimeout();

// Contract.
// - lock (recursive) guards the provider, opening and closing, and is the
//   provider's own lock too; delegateLock guards the delegate and its flags.
// - close() may come from any thread: it marks the channel before it takes
//   the lock, so an open running elsewhere sees it.
// - Destroying the channel closes an open provider and drops queued
//   deliveries.
class ADMDuplexDataChannelBase : public foundation::Object, public IDMDuplexDataChannelBase {
 public:
  ADMDuplexDataChannelBase();
  ~ADMDuplexDataChannelBase() override;

  bool initWithServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo,
                           const std::optional<std::string>& channelName) override;

  // ADMDuplexDataChannel.
  bool open() override;
  void close() override;
  bool isOpened() override;
  bool readDataUpToLength(foundation::Data* data, std::uint64_t length, double timeout,
                          foundation::Dictionary* error) override;
  bool readDataOfLength(foundation::Data* data, std::uint64_t length, double timeout,
                        foundation::Dictionary* error) override;
  std::uint64_t readDataToBuffer(void* buffer, std::uint64_t length, double timeout,
                                 foundation::Dictionary* error) override;
  bool writeData(const foundation::Data* data, double timeout, foundation::Dictionary* error) override;
  void scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode) override;
  void removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode) override;
  bool scheduleReadDataWithTimeout(double timeout) override;
  bool scheduleReadDataOfLength(std::uint64_t length, double timeout) override;
  bool scheduleWriteData(const std::shared_ptr<const foundation::Data>& data, double timeout) override;
  const std::string& name() const override { return name_; }
  const std::string& channelName() const { return name_; }
  std::shared_ptr<ADMServiceInfo> serviceInfo() const override { return serviceInfo_; }
  std::shared_ptr<ADMDuplexDataChannelDelegate> delegate() const override;
  void setDelegate(std::weak_ptr<ADMDuplexDataChannelDelegate> delegate) override;
  std::uint64_t maxReadPacketSize() override;
  std::uint64_t maxWritePacketSize() override;

  bool shouldClose() const { return shouldClose_.load(); }
  const std::shared_ptr<ADMMessageQueue>& messageQueue() const { return messageQueue_; }
  const std::shared_ptr<std::recursive_mutex>& lockObject() const { return lock_; }
  std::shared_ptr<ADMConnectionProvider> provider() const;
  void setProvider(std::shared_ptr<ADMConnectionProvider> provider);

  // Made by a plug-in's subclass: its provider, stored with setProvider and
  // opened; the open status (0 success). The base answers -1.
  virtual std::int32_t createAndOpenProviderWithTimeout(double seconds);

  // Asked by the provider while a transfer runs (any thread).
  bool shouldCancelRead();
  bool shouldCancelWrite();

  // The provider's progress calls.
  void readData(const void* bytes, std::uint64_t size);
  void readDataFinished(std::int32_t status);
  void writeDataOfSize(std::uint64_t size);
  void writeDataFinished(std::int32_t status);

  // Queues one delegate call (operation and, for some, its argument).
  void invokeDelegateSelector(ADMDuplexDataChannelDelegate::Operation operation, std::any argument = {});
  // The delivery step of the message queue.
  void messageQueue(ADMMessageQueue& queue, std::any& entry);

  const std::shared_ptr<ADMAllocator>& allocator() const { return allocator_; }

 private:
  bool readSync(foundation::Data* data, void* buffer, std::uint64_t length, std::int32_t mode, double timeout,
                foundation::Dictionary* error, std::uint64_t* placed);
  // An immediate failure of a scheduled transfer: to the delegate, on this
  // thread, when it answers failures.
  bool failScheduled(int code, int state);

  std::shared_ptr<ADMConnectionProvider> provider_;
  std::shared_ptr<ADMServiceInfo> serviceInfo_;
  std::string name_;
  std::shared_ptr<std::recursive_mutex> lock_;
  std::shared_ptr<const foundation::Data> writeData_;
  std::atomic<unsigned> delegateFlags_{0};
  std::atomic<bool> shouldClose_{false};
  mutable std::recursive_mutex delegateLock_;
  std::weak_ptr<ADMDuplexDataChannelDelegate> delegate_;
  std::shared_ptr<ADMMessageQueue> messageQueue_;
  std::shared_ptr<ADMAllocator> allocator_;
  std::mutex allocatorLock_;  // the allocator serves one owner at a time
};
