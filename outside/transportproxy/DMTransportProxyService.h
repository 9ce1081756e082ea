// The stand-in transport proxy service: per client connection one data
// channel, made through Core's channel factory for the service description
// and channel name the client sends, carrying out the client's transfers
// (deadlines back to time limits) and reporting scheduled ones back.
#pragma once

#include <memory>
#include <mutex>

#include "core/device/ADMDuplexDataChannel.h"
#include "core/device/IDMTransportProxy.h"

// Contract.
// - The connection's queue calls the IDMTransportProxy operations one after
//   another; the channel's delegate calls arrive on the main run loop, where
//   the channel is scheduled. channelLock guards the channel.
// - Error records go back unchanged; the client's end closes the channel.
// - A read takes at most what one answer frame carries (QX_IPC_MAX_FRAME_BYTES
//   less a little): a read "up to" more reads that much, a read of a whole
//   length beyond it is refused (kDMChannelInvalidArgument) before any byte
//   is read from the device.
class DMTransportProxySession final : public IDMTransportProxy,
                                      public ADMDuplexDataChannelDelegate,
                                      public std::enable_shared_from_this<DMTransportProxySession> {
 public:
  // Sets the connection up (exported object, end handler) and resumes it.
  static void serve(const std::shared_ptr<ipc::Connection>& connection);
  ~DMTransportProxySession() override;
  // Sessions alive now (one per client connection).
  static int liveSessions();

  void createAndOpenDataChannelWithServiceInfoData(const foundation::Data& serviceInfoData,
                                                   const std::string& channelName, OpenCompletion completion) override;
  void closeWithCompletion(std::function<void()> completion) override;
  void checkIsOpenedWithCompletion(std::function<void(bool opened)> completion) override;
  void readDataUpToLength(std::uint64_t length, foundation::Date deadline, ReadCompletion completion) override;
  void readDataOfLength(std::uint64_t length, foundation::Date deadline, ReadCompletion completion) override;
  void writeData(const foundation::Data& data, foundation::Date deadline, WriteCompletion completion) override;
  void scheduleReadDataOfLength(std::optional<std::uint64_t> length, foundation::Date deadline) override;
  void scheduleWriteData(const foundation::Data& data, foundation::Date deadline) override;

  unsigned answeredOperations() const override;
  void dataChannelDidReadDataBlock(ADMDuplexDataChannel&, const foundation::Data& block) override;
  void dataChannelDidWriteDataBlockOfLength(ADMDuplexDataChannel&, std::uint64_t length) override;
  void dataChannelDidFinishReadData(ADMDuplexDataChannel&) override;
  void dataChannelDidFinishWriteData(ADMDuplexDataChannel&) override;
  void dataChannelDidFailWithError(ADMDuplexDataChannel&, const foundation::Dictionary& error) override;

 private:
  explicit DMTransportProxySession(std::weak_ptr<ipc::Connection> connection) : peer_(std::move(connection)) {}
  std::shared_ptr<ADMDuplexDataChannel> channel();
  void closeChannel();

  DMTransportProxyPeerRemote peer_;
  std::mutex channelLock_;
  std::shared_ptr<IDMDuplexDataChannelBase> channel_;
};
