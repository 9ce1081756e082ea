// The "QXSN" serial-number fetch.
#include "scanhandler/SHPSerialNumberFetchOperation.h"

#include "foundation/bundle.h"
#include "foundation/strings.h"
#include "foundation/user_defaults.h"
#include "imagecapture/errors.h"
#include "lumiro/pages/SSLog.h"
#include "scanhandler/SHErrorAdditions.h"

namespace {

// Fetches a scanner's serial number with a message to the device, opening a session first if none
// is open. executeOperation makes itself the device's delegate and starts a time limit; the
// device's callbacks then lead to the request, the reply and the close. The flags running_ and
// awaitingClose_ and the number fetch_ decide which callbacks still count, since a reply, a
// removal and the time limit can cross. These endings meet in notifyDelegate, which passes on the
// stored serial number and error.
double configuredTimeLimit() {
  double seconds = foundation::UserDefaults::standard().objectForKey(kSHPSerialNumberFetchTimeLimitKey).doubleValue();
  return seconds > 0 ? seconds : kSHPDefaultSerialNumberFetchTimeLimit;
}

foundation::Value orNull(const std::optional<std::string>& text) {
  return text ? foundation::Value(*text) : foundation::Value();
}
foundation::Value orNull(const foundation::Error* error) {
  return error ? foundation::Value(error->description()) : foundation::Value();
}

}  // namespace

// The time limit is read once, here, so a changed user default reaches only operations made
// afterwards.
SHPSerialNumberFetchOperation::SHPSerialNumberFetchOperation(std::shared_ptr<imagecapture::Device> device)
    : device_(std::move(device)), timeLimit_(configuredTimeLimit()) {}

std::shared_ptr<SHPSerialNumberFetchOperation> SHPSerialNumberFetchOperation::initWithDevice(
    std::shared_ptr<imagecapture::Device> device) {
  // The other methods use the device without testing it, so a null one is refused here.
  if (!device) return nullptr;
  return std::make_shared<SHPSerialNumberFetchOperation>(std::move(device));
}

SHPSerialNumberFetchOperation::~SHPSerialNumberFetchOperation() {
  timer_.cancel();
  if (device_ && device_->delegate().get() == this) device_->setDelegate({});
}

std::optional<std::string> SHPSerialNumberFetchOperation::serialNumberFromReply(const foundation::Data& reply) {
  // The reply is a fixed-size buffer padded with zero bytes: "AB1" followed by zeros gives "AB1".
  // Without a zero byte the whole reply is taken, and a leading zero gives an empty text, not an
  // absent one.
  std::size_t length = 0;
  while (length < reply.size() && reply[length] != 0) ++length;
  std::string text(reinterpret_cast<const char*>(reply.data()), length);
  if (!foundation::isValidUTF8(text)) return std::nullopt;
  return text;
}

void SHPSerialNumberFetchOperation::executeOperation() {
  if (running_) return;
  running_ = true;
  awaitingClose_ = false;
  serialNumber_.reset();
  error_.reset();
  // Callbacks carry this number to show which run they belong to. If run 1 times out, the number
  // becomes 2 and the next run is 3, so a late reply that carries 1 is ignored.
  std::uint64_t fetch = ++fetch_;
  device_->setDelegate(weak_from_this());
  // A scanner that never answers must not hold the scan (and the program)
  // for ever: past the limit the fetch ends without a serial number.
  std::weak_ptr<SHPSerialNumberFetchOperation> weak = weak_from_this();
  timer_ = foundation::RunLoop::main()->performAfterDelay(
      timeLimit_,
      [weak, fetch] {
        if (auto self = weak.lock(); self && self->running_ && self->fetch_ == fetch) self->timeLimitDidPass();
      },
      {foundation::kCommonRunLoopModes});
  // With a session already open the message can go out now. Otherwise it waits for
  // deviceDidBecomeReady.
  if (device_->hasOpenSession()) {
    requestForSerialNumber();
  } else {
    SSLog(7, "SerialNumberFetchOperation: Requesting open session");
    device_->requestOpenSession();
  }
}

void SHPSerialNumberFetchOperation::requestForSerialNumber() {
  SSLog(7, "SerialNumberFetchOperation: Requesting serial number");
  std::weak_ptr<SHPSerialNumberFetchOperation> weak = weak_from_this();
  std::uint64_t fetch = fetch_;
  device_->requestSendMessage(kSHPSerialNumberMessageCode, foundation::Data(kSHPSerialNumberMessageSize, 0),
                              kSHPSerialNumberMessageSize,
                              [weak, fetch](const foundation::Data& reply, const foundation::Error* error) {
                                auto self = weak.lock();
                                if (self && self->running_ && !self->awaitingClose_ && self->fetch_ == fetch)
                                  self->didSendMessage(reply, error);
                              });
}

void SHPSerialNumberFetchOperation::didSendMessage(const foundation::Data& inData, const foundation::Error* error) {
  std::optional<std::string> serial;
  // An error or an empty reply leaves the serial number absent, and the session is closed in the
  // same way.
  if (!error && !inData.empty()) serial = serialNumberFromReply(inData);
  SSLog(7, "SerialNumberFetchOperation: Did retrieve serial number: %@ with error: %@", orNull(serial), orNull(error));
  closeSessionAndNotifyDelegateWithSerialNumber(serial, error);
}

void SHPSerialNumberFetchOperation::closeSessionAndNotifyDelegateWithSerialNumber(
    const std::optional<std::string>& serialNumber, const foundation::Error* error) {
  if (!running_ || awaitingClose_) return;
  serialNumber_ = serialNumber;
  if (error) error_ = *error;
  if (device_->hasOpenSession()) {
    SSLog(7, "SerialNumberFetchOperation: Requesting close session");
    // Set before the request, because didCloseSession ignores a close that is not awaited and the
    // fetch would then last until the time limit.
    awaitingClose_ = true;
    device_->requestCloseSession();
    return;
  }
  notifyDelegate();
}

void SHPSerialNumberFetchOperation::notifyDelegate() {
  timer_.cancel();
  awaitingClose_ = false;
  auto self = shared_from_this();  // the delegate may let go of the operation
  if (auto d = delegate()) d->operation(*this, serialNumber_, device_, error_ ? &*error_ : nullptr);
  // Still true during the delegate's call, so an executeOperation made from inside it returns at
  // once; another fetch has to start after this.
  running_ = false;
}

void SHPSerialNumberFetchOperation::timeLimitDidPass() {
  SSLog(4, "SerialNumberFetchOperation: No serial number within %g s", timeLimit_);
  // An error stored before a close that hangs is kept, as it tells more than the timeout. A serial
  // number already received is still passed on.
  if (!error_)
    error_ = imagecapture::icError(imagecapture::kErrorCommunicationTimedOut,
                                   "The scanner did not tell its serial number in time.");
  // The delegate hears now; a close requested here is not waited for.
  if (device_->hasOpenSession() && !awaitingClose_) device_->requestCloseSession();
  ++fetch_;
  notifyDelegate();
}

void SHPSerialNumberFetchOperation::didOpenSession(imagecapture::Device&, const foundation::Error* error) {
  if (!running_ || awaitingClose_) return;
  // A successful open sends nothing yet; the request waits until the device reports that it is
  // ready.
  if (error) closeSessionAndNotifyDelegateWithSerialNumber(std::nullopt, error);
}

void SHPSerialNumberFetchOperation::didSelectFunctionalUnit(imagecapture::ScannerDevice&, imagecapture::FunctionalUnit*,
                                                            const foundation::Error* error) {
  if (!running_ || awaitingClose_) return;
  if (error) closeSessionAndNotifyDelegateWithSerialNumber(std::nullopt, error);
}

void SHPSerialNumberFetchOperation::deviceDidBecomeReady(imagecapture::Device&) {
  if (!running_ || awaitingClose_) return;
  requestForSerialNumber();
}

void SHPSerialNumberFetchOperation::didCloseSession(imagecapture::Device&, const foundation::Error* error) {
  if (!running_ || !awaitingClose_) return;
  // The first error wins, so a failed close does not hide why the fetch itself failed.
  if (error && !error_) error_ = *error;
  notifyDelegate();
}

void SHPSerialNumberFetchOperation::didRemoveDevice(imagecapture::Device& device) {
  if (&device != device_.get() || !running_) return;
  auto removed = sd_errorWithCode(kSHErrorScannerOffline,
                                  foundation::Bundle::mainBundle()->localizedString(
                                      "An error occurred while communicating with the device."));
  // Unlike at the time limit, a serial number that had already arrived is dropped when the device
  // goes away.
  serialNumber_.reset();
  if (!error_) error_ = removed;
  ++fetch_;  // nothing more comes from a device that is gone
  notifyDelegate();
}
