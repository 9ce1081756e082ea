// SHPSerialNumberFetchOperation: asks a scanner for its serial number with
// the image-capture vendor message "QXSN" (128 zero bytes out, at most 128
// back: UTF-8 text up to the first zero byte), opening and closing the
// device's session around it, within a time limit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/error.h"
#include "foundation/run_loop.h"
#include "foundation/value.h"
#include "imagecapture/scanner_device.h"

class SHPSerialNumberFetchOperation;

inline constexpr std::uint32_t kSHPSerialNumberMessageCode = 0x5158534E;  // "QXSN"
inline constexpr std::size_t kSHPSerialNumberMessageSize = 128;
// The user default (seconds) that limits a fetch, and its built-in value.
inline constexpr const char* kSHPSerialNumberFetchTimeLimitKey = "SerialNumberFetchTimeLimit";
inline constexpr double kSHPDefaultSerialNumberFetchTimeLimit = 10.0;

class SHPSerialNumberFetchOperationDelegate {
 public:
  virtual ~SHPSerialNumberFetchOperationDelegate() = default;
  // operation:didFetchSerialNumber:forDevice:error:
  virtual void operation(SHPSerialNumberFetchOperation& operation, const std::optional<std::string>& serialNumber,
                         const std::shared_ptr<imagecapture::Device>& device, const foundation::Error* error) {
    (void)operation, (void)serialNumber, (void)device, (void)error;
  }
};

// Contract.
// - Main thread. The operation is the device's delegate while it runs and
//   gives that up when released.
// - Each fetch tells the delegate exactly once: with the serial number, or
//   with the error of the session, the message or the device's removal; once
//   the time limit has passed it tells it at once with a time-out error and
//   ignores whatever the device answers later.
class SHPSerialNumberFetchOperation : public imagecapture::ScannerDeviceDelegate,
                                      public std::enable_shared_from_this<SHPSerialNumberFetchOperation> {
 public:
  // Nothing without a device.
  static std::shared_ptr<SHPSerialNumberFetchOperation> initWithDevice(std::shared_ptr<imagecapture::Device> device);
  ~SHPSerialNumberFetchOperation() override;

  const std::shared_ptr<imagecapture::Device>& device() const { return device_; }
  void setDelegate(std::weak_ptr<SHPSerialNumberFetchOperationDelegate> delegate) { delegate_ = std::move(delegate); }
  std::shared_ptr<SHPSerialNumberFetchOperationDelegate> delegate() const { return delegate_.lock(); }
  bool isRunning() const { return running_; }
  const std::optional<std::string>& serialNumber() const { return serialNumber_; }
  const std::optional<foundation::Error>& error() const { return error_; }

  // The limit of one fetch; the setting kSHPSerialNumberFetchTimeLimitKey
  // when positive, else the built-in value.
  double timeLimit() const { return timeLimit_; }
  void setTimeLimit(double seconds) { timeLimit_ = seconds; }

  void executeOperation();
  void requestForSerialNumber();
  void closeSessionAndNotifyDelegateWithSerialNumber(const std::optional<std::string>& serialNumber,
                                                     const foundation::Error* error);

  // The device's answers.
  void didOpenSession(imagecapture::Device& device, const foundation::Error* error) override;
  void didSelectFunctionalUnit(imagecapture::ScannerDevice& scanner, imagecapture::FunctionalUnit* unit,
                               const foundation::Error* error) override;
  void deviceDidBecomeReady(imagecapture::Device& device) override;
  void didCloseSession(imagecapture::Device& device, const foundation::Error* error) override;
  void didRemoveDevice(imagecapture::Device& device) override;
  // didSendMessage:inData:error:contextInfo:
  void didSendMessage(const foundation::Data& inData, const foundation::Error* error);

  // The serial number in a reply: the bytes up to the first zero byte (all
  // of them without one); nothing when they are no UTF-8 text.
  static std::optional<std::string> serialNumberFromReply(const foundation::Data& reply);

  explicit SHPSerialNumberFetchOperation(std::shared_ptr<imagecapture::Device> device);  // use initWithDevice

 private:
  void notifyDelegate();
  void timeLimitDidPass();

  std::shared_ptr<imagecapture::Device> device_;
  std::weak_ptr<SHPSerialNumberFetchOperationDelegate> delegate_;
  bool running_ = false;
  bool awaitingClose_ = false;
  std::uint64_t fetch_ = 0;  // the number of the fetch under way, so late answers are told apart
  std::optional<std::string> serialNumber_;
  std::optional<foundation::Error> error_;
  double timeLimit_;
  foundation::PerformHandle timer_;
};
