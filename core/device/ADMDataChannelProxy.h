// The transport proxy client: a channel whose transport runs in the separate
// transport proxy service. Each operation is a message to the service over a
// service connection; synchronous ones block on a condition until the reply,
// and the service's reports of scheduled transfers reach the delegate
// through a message queue on the run loops where the channel is scheduled.
#pragma once

#include <any>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/device/ADMDefaultIOProvider.h"
#include "core/device/ADMDuplexDataChannel.h"
#include "core/device/IDMTransportProxy.h"
#include "core/runtime/ADMMessageQueue.h"
#include "foundation/error.h"
#include "foundation/key_value.h"

// The client's own connection errors: code 0, "NSXPCConnection invalidated"
// or "NSXPCConnection interrupted".
inline constexpr const char* kDMTransportProxyErrorDomain = "com.qx.devicemodel.TransportProxy.ErrorDomain";
inline constexpr const char* kDMTransportProxyInvalidated = "NSXPCConnection invalidated";
inline constexpr const char* kDMTransportProxyInterrupted = "NSXPCConnection interrupted";

// How much longer than its own limit a synchronous call waits for the
// service: the setting QX_DMF_TRANSPORT_PROXY_MARGIN in seconds, 10 by default.
double DMTransportProxyReplyMargin();
// An error object as an error record keeps it under foundation's
// kUnderlyingErrorKey: {"Domain", "Code", "UserInfo": {LocalizedDescription}}.
foundation::Dictionary DMErrorRecordValue(const foundation::Error& error);

// Contract.
// - One synchronous call at a time per channel (callers serialise them); a
//   call waits at most for its own limit plus the margin, then fails and
//   drops the connection, so a late reply is never taken for a later call.
// - Replies, connection failures and the service's reports arrive on the
//   connection's thread: they only store values under syncLock and wake the
//   caller, or queue delegate calls. The delegate is called only on the run
//   loops where the channel is scheduled.
// - While a connection exists it keeps the channel alive; close() or a
//   connection failure ends it.
class ADMDataChannelProxy final : public foundation::Object,
                                  public IDMDuplexDataChannelBase,
                                  public IDMTransportProxyPeer {
 public:
  ADMDataChannelProxy() = default;
  ~ADMDataChannelProxy() override;

  bool initWithServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo,
                           const std::optional<std::string>& channelName) override;

  bool open() override;
  void close() override;
  bool isOpened() override;
  bool readDataUpToLength(foundation::Data* data, std::uint64_t length, double timeout,
                          foundation::Dictionary* error) override;
  bool readDataOfLength(foundation::Data* data, std::uint64_t length, double timeout,
                        foundation::Dictionary* error) override;
  // Copies at most `length` bytes, whatever the service sent.
  std::uint64_t readDataToBuffer(void* buffer, std::uint64_t length, double timeout,
                                 foundation::Dictionary* error) override;
  bool writeData(const foundation::Data* data, double timeout, foundation::Dictionary* error) override;
  void scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode) override;
  void removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode) override;
  bool scheduleReadDataWithTimeout(double timeout) override;
  bool scheduleReadDataOfLength(std::uint64_t length, double timeout) override;
  bool scheduleWriteData(const std::shared_ptr<const foundation::Data>& data, double timeout) override;
  const std::string& name() const override { return name_; }
  std::shared_ptr<ADMServiceInfo> serviceInfo() const override { return serviceInfo_; }
  std::shared_ptr<ADMDuplexDataChannelDelegate> delegate() const override;
  void setDelegate(std::weak_ptr<ADMDuplexDataChannelDelegate> delegate) override;
  std::uint64_t maxReadPacketSize() override { return maxReadPacketSize_.load(); }
  std::uint64_t maxWritePacketSize() override { return maxWritePacketSize_.load(); }

  // IDMTransportProxyPeer: each queues one delegate call.
  void didWriteDataOfLength(std::uint64_t length) override;
  void asyncWriteFinished() override;
  void didRetrieveData(const foundation::Data& data) override;
  void asyncReadFinished() override;
  void didFailWithError(const foundation::Dictionary& error) override;

  void invalidateConnection();
  // The reaction to every connection failure.
  void processSyncCommunicationError(const foundation::Error& error);
  // The delivery step of the callback queue.
  void callbackQueue(ADMMessageQueue& queue, std::any& entry);
  std::string description() const override;

  std::shared_ptr<ipc::Connection> connection() const;
  std::int32_t syncRoutine() const { return syncRoutine_; }
  std::optional<foundation::Dictionary> syncCommunicationError() const;

 private:
  struct Callback {
    ADMDuplexDataChannelDelegate::Operation selector;
    std::any object;
  };
  std::shared_ptr<ADMDataChannelProxy> self() {
    return std::static_pointer_cast<ADMDataChannelProxy>(shared_from_this());
  }
  void queueCallback(ADMDuplexDataChannelDelegate::Operation selector, std::any object = {});
  // A failure reported by a connection; with checkSource only while it is
  // still this channel's connection.
  void processFailureOf(const std::weak_ptr<ipc::Connection>& from, const foundation::Error& error, bool checkSource);
  bool failScheduled(int code, int state);
  // The error handler of a scheduled message: a failed send ends the
  // transfer of that direction.
  ipc::Connection::ErrorHandler scheduledErrorHandler(int state);
  bool read(bool upToLength, foundation::Data* data, std::uint64_t length, double timeout,
            foundation::Dictionary* error);
  // A remote proxy whose error handler is the synchronous failure reaction;
  // none without a connection.
  std::unique_ptr<DMTransportProxyRemote> syncProxy();
  // Waits (syncLock held) for the reply until the deadline; false when it
  // passed, and then the connection is dropped.
  bool waitForReply(std::unique_lock<std::mutex>& lock, foundation::Date deadline);
  // The frame of the four transfers: the call, its wait and its record.
  bool transfer(int routine, double timeout, const std::function<void(DMTransportProxyRemote&)>& send,
                foundation::Dictionary* error);

  std::string name_;
  std::shared_ptr<ADMServiceInfo> serviceInfo_;
  mutable std::mutex delegateLock_;
  std::weak_ptr<ADMDuplexDataChannelDelegate> delegate_;
  std::shared_ptr<ADMMessageQueue> callbackQueue_;

  mutable std::mutex connectionLock_;
  std::shared_ptr<ipc::Connection> connection_;

  mutable std::mutex syncLock_;
  std::condition_variable syncCondition_;
  std::int32_t syncRoutine_ = 0;
  bool syncRoutineFinished_ = false;
  std::optional<foundation::Dictionary> syncCommunicationError_;
  // The last reply's values.
  bool replyOpened_ = false;
  std::optional<foundation::Data> replyData_;

  std::atomic<std::uint64_t> maxReadPacketSize_{0};
  std::atomic<std::uint64_t> maxWritePacketSize_{0};
  // Scheduled transfers the service has not finished or failed yet: a
  // connection failure ends them too.
  std::atomic<bool> readScheduled_{false};
  std::atomic<bool> writeScheduled_{false};
};
