// The TLS channel: a TLS client session carried over any duplex data channel,
// read and written through the same channel interface. It is the plain
// channel's delegate and the TLS engine's transport; the handshake runs
// synchronously inside the first transfer after the open.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/device/ADMDuplexDataChannel.h"
#include "core/device/ADMSSLSession.h"
#include "core/device/ADMSecureDataTickets.h"
#include "core/runtime/ADMBaseObject.h"

// Contract.
// - At most one read and one write are under way; a scheduled request of a
//   direction that already has one is refused with code 4.
// - The channel takes no lock but for its delegate: its user calls it, and
//   schedules the plain channel, on one thread, where the plain channel's
//   delegate calls arrive too, and so do this channel's own delegate calls
//   (the cancel questions excepted, which come from where bytes move).
// - The server is always verified (trust store and the device's identity);
//   a refused server fails the first transfer before any plaintext leaves.
// - After close() the channel has no TLS session: every transfer fails with
//   code 6, also when the plain channel is opened again.
class ADMSecureDuplexDataChannel final : public ADMBaseObject,
                                         public ADMDuplexDataChannel,
                                         public ADMDuplexDataChannelDelegate,
                                         public IDMSSLSessionTransport {
 public:
  // None without a plain channel.
  static std::shared_ptr<ADMSecureDuplexDataChannel> initWithChannel(std::shared_ptr<ADMDuplexDataChannel> channel);
  ~ADMSecureDuplexDataChannel() override;

  // ADMDuplexDataChannel.
  bool open() override { return channel_->open(); }
  void close() override;
  bool isOpened() override { return channel_->isOpened(); }
  bool readDataUpToLength(foundation::Data* data, std::uint64_t length, double timeout,
                          foundation::Dictionary* error) override;
  bool readDataOfLength(foundation::Data* data, std::uint64_t length, double timeout,
                        foundation::Dictionary* error) override;
  std::uint64_t readDataToBuffer(void* buffer, std::uint64_t length, double timeout,
                                 foundation::Dictionary* error) override;
  bool writeData(const foundation::Data* data, double timeout, foundation::Dictionary* error) override;
  void scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode) override {
    channel_->scheduleInRunLoop(runLoop, mode);
  }
  void removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode) override {
    channel_->removeFromRunLoop(runLoop, mode);
  }
  bool scheduleReadDataWithTimeout(double timeout) override;
  bool scheduleReadDataOfLength(std::uint64_t length, double timeout) override;
  bool scheduleWriteData(const std::shared_ptr<const foundation::Data>& data, double timeout) override;
  const std::string& name() const override { return channel_->name(); }
  std::shared_ptr<ADMServiceInfo> serviceInfo() const override { return channel_->serviceInfo(); }
  std::shared_ptr<ADMDuplexDataChannelDelegate> delegate() const override;
  void setDelegate(std::weak_ptr<ADMDuplexDataChannelDelegate> delegate) override;

  // The plain channel's delegate operations.
  unsigned answeredOperations() const override { return 0x7f; }
  bool shouldCancelRead(ADMDuplexDataChannel&) override;
  bool shouldCancelWrite(ADMDuplexDataChannel&) override;
  void dataChannelDidReadDataBlock(ADMDuplexDataChannel&, const foundation::Data& block) override;
  void dataChannelDidWriteDataBlockOfLength(ADMDuplexDataChannel&, std::uint64_t) override {}
  void dataChannelDidFinishReadData(ADMDuplexDataChannel&) override;
  void dataChannelDidFinishWriteData(ADMDuplexDataChannel&) override;
  void dataChannelDidFailWithError(ADMDuplexDataChannel&, const foundation::Dictionary& error) override;

  // The engine's transport steps.
  std::int32_t secureWriteData(const void* data, std::uint64_t* length) override;
  std::int32_t secureReadData(void* data, std::uint64_t* length) override;
  // "HostName" and "IPAddress" of the plain channel's service.
  security::TlsPeerIdentity secureServerIdentity() override;

  // Decides which direction failed, cleans it up and answers its record.
  foundation::Dictionary processErrorWithCode(std::optional<std::int64_t> code);
  void processPendingRead();
  void processPendingWrite();
  std::shared_ptr<ADMSecureReadTicket> currentReadTicketWithData(void* buffer, std::uint64_t length);
  std::shared_ptr<ADMSecureWriteTicket> currentWriteTicketWithData(const void* bytes, std::uint64_t length);
  std::shared_ptr<ADMSecureReadTicket> currentReadTicket();
  std::shared_ptr<ADMSecureWriteTicket> currentWriteTicket();

  const std::shared_ptr<ADMDuplexDataChannel>& channel() const { return channel_; }
  const std::shared_ptr<ADMSecureReadTicket>& readTicket() const { return readTicket_; }
  void setReadTicket(std::shared_ptr<ADMSecureReadTicket> ticket) { readTicket_ = std::move(ticket); }
  const std::shared_ptr<ADMSecureWriteTicket>& writeTicket() const { return writeTicket_; }
  void setWriteTicket(std::shared_ptr<ADMSecureWriteTicket> ticket) { writeTicket_ = std::move(ticket); }
  ADMSSLSession* SSLSession() const { return SSLSession_.get(); }

 private:
  explicit ADMSecureDuplexDataChannel(std::shared_ptr<ADMDuplexDataChannel> channel) : channel_(std::move(channel)) {}
  // A refused synchronous transfer's record, or none when it may start.
  std::optional<foundation::Dictionary> refusal(bool hasArgument, double timeout, int state);
  bool refuseScheduled(int code, int state);
  bool startScheduledRead(std::uint64_t size, double timeout);
  // Session reads into the read ticket's buffer until it would block, fails
  // or the whole size arrived; session writes likewise. False when the
  // request failed (the delegate has heard of it).
  bool continueRead();
  bool continueWrite(bool fromStart);
  // A session step of a scheduled request failed: its ticket is dropped and
  // the delegate hears of it.
  void failContinuation(bool ticketStillHeld, int state);
  void dropReadTicket();
  void notifyFailure(const foundation::Dictionary& record);
  // The record a failed synchronous call hands out.
  void failSync(foundation::Dictionary* error, int state, std::uint64_t processed);

  std::shared_ptr<ADMDuplexDataChannel> channel_;
  // The cancel questions come from the thread that moves the plain bytes.
  mutable std::mutex delegateLock_;
  std::weak_ptr<ADMDuplexDataChannelDelegate> delegate_;
  std::unique_ptr<ADMSSLSession> SSLSession_;
  std::shared_ptr<ADMSecureWriteTicket> writeTicket_;
  std::shared_ptr<ADMSecureReadTicket> readTicket_;
  // Set while a transport step calls the plain channel: its immediate
  // failure reports are the step's record, not a failure of a request.
  bool inStep_ = false;
  std::optional<foundation::Dictionary> stepError_;
};
