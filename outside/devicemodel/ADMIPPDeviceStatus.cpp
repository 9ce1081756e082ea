// The status of an IPP printer, read with Get-Printer-Attributes.
#include "devicemodel/ADMIPPDeviceStatus.h"

#include <cctype>

#include "core/device/ADMBaseFactory.h"
#include "core/device/ADMDataChannelFactory.h"
#include "core/device/DMDeviceID.h"
#include "devicemodel/detail/DMStatusRead.h"
#include "foundation/url.h"

namespace {

std::string lower(std::string text) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which a plain char above 127 may have.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A text or URI attribute's value; nothing when absent or empty.
std::optional<std::string> textAttribute(const DMIPPAttributes& attributes, const char* name) {
  const auto* value = attributes.find(name);
  if (!value) return std::nullopt;
  std::string text;
  if (value->string()) text = *value->string();
  else if (value->url()) text = value->url()->absoluteString();
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace

bool ADMIPPDeviceStatus::servesServiceInfo(const ADMServiceInfo& serviceInfo) {
  // Either label is enough by itself, so a description marked as IPP is accepted without its URI
  // being looked at, even when it has none.
  if (serviceInfo.connectionType() == std::string(kIPPConnectionType)) return true;
  if (serviceInfo.serviceName() == std::string(kDMIPPChannelName)) return true;
  auto uri = serviceInfo.uri();
  if (!uri) return false;
  auto url = foundation::Url::fromString(*uri);
  if (!url) return false;
  const std::string scheme = lower(url->scheme());
  return scheme == "ipp" || scheme == "ipps" || scheme == kDMIPPUSBScheme;
}

bool ADMIPPDeviceStatus::initWithServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo) {
  // The base initializer runs first, and the description is examined only if that succeeded.
  return ADMServiceInterfaceImp::initWithServiceInfo(serviceInfo) && servesServiceInfo(*serviceInfo);
}

std::optional<DMIPPAttributes> ADMIPPDeviceStatus::readAttributes() const {
  auto printer = std::dynamic_pointer_cast<IDMIPPPrinter>(
      ADMBaseFactory::serviceProviderForProtocol(IDMIPPPrinter::protocol(), serviceInfo()));
  if (!printer) return std::nullopt;
  const double limit = DMDeviceStatusTimeLimit(parameters());
  foundation::Dictionary printerParameters = parameters().value_or(foundation::Dictionary{});
  // The resolved limit replaces whatever timeout the copied parameters held, so the request and
  // the wait below work with the same number. A given timeout of -1, for example, is sent on as
  // the setting or the default.
  printerParameters.set(kDMParameterOperationTimeoutKey, limit);
  printer->setParameters(printerParameters);
  auto loop = foundation::RunLoop::current();
  // Scheduling comes before the request because the wait turns the loop in this mode only; an
  // answer bound to another mode would not be delivered while the thread waits.
  printer->scheduleInRunLoop(loop, kDMStatusReadMode);
  bool answered = false;
  std::optional<DMIPPAttributes> answer;
  // The completion captures this function's locals by reference, so it must not run after the
  // return; cancelling an unanswered request below upholds that.
  auto request = printer->scheduleRetrieveAttributes(
      {kDMMakeAndModelAttribute, kDMUUIDAttribute, "printer-device-id"},
      [&](const std::optional<DMIPPAttributes>& attributes, const std::optional<foundation::Error>& error) {
        // Set for errors too, so a refusal ends the wait at once instead of using up the limit;
        // the answer then stays empty.
        answered = true;
        // A reply without an error counts as an answer even when it carries no attributes: the
        // empty set makes isAvailable true while serial number and model give nothing.
        if (!error) answer = attributes.value_or(DMIPPAttributes{});
      });
  // A printer without a URI answers at once; one that sent nothing has
  // nothing to wait for.
  if (request && !answered) DMWaitForDeviceAnswer([&] { return answered; }, limit);
  // The request's own timeout normally ends it first; one still open now is
  // given up, and its completion never runs.
  if (!answered) printer->cancelAllActions();
  // Undoes the scheduling above with the same loop and mode, on the answered and the timed-out
  // path alike.
  printer->removeFromRunLoop(loop, kDMStatusReadMode);
  return answer;
}

bool ADMIPPDeviceStatus::isAvailable() const { return readAttributes().has_value(); }

std::optional<std::string> ADMIPPDeviceStatus::deviceSerialNumber() {
  auto attributes = readAttributes();
  if (!attributes) return std::nullopt;
  // The device ID is preferred; if it is absent or holds no serial number, control falls through
  // to the UUID. Both come from the same reply, so no second request is sent.
  if (auto deviceID = textAttribute(*attributes, "printer-device-id"))
    if (auto serial = serialNumberOfDeviceID(*deviceID)) return serial;
  return textAttribute(*attributes, kDMUUIDAttribute);
}

std::optional<std::string> ADMIPPDeviceStatus::humanReadableModelName() {
  auto attributes = readAttributes();
  if (!attributes) return std::nullopt;
  return textAttribute(*attributes, kDMMakeAndModelAttribute);
}

std::optional<std::string> ADMIPPDeviceStatus::serialNumberOfDeviceID(const std::string& deviceID) {
  // Both spellings of the key, "SN:" and "SERN:", are looked up in the one device ID string.
  auto serial = DeviceIDCreateValueList(deviceID, std::string("SN:"), std::string("SERN:"));
  if (!serial) return std::nullopt;
  while (!serial->empty() && serial->back() == ' ') serial->pop_back();
  // Trailing blanks were stripped first, so "AB12  " gives "AB12", and a value of blanks alone
  // counts as no serial number, which lets the caller fall back to the UUID.
  if (serial->empty()) return std::nullopt;
  return serial;
}
