// The "USB" plug-in's device, over usb::Registry::shared().
#include "coreplugins/USB/ADMUSBDevice.h"

#include "core/device/DMServiceKeys.h"
#include "foundation/class_registry.h"
#include "foundation/strings.h"

using foundation::Dictionary;

namespace {

const foundation::ClassRegistration<ADMUSBDevice> kClass{
    {.name = "ADMUSBDevice", .superclass = "ADMDeviceBase", .protocols = {"IDMDevice"}}};

// A USB identifier of the service dictionary: an integer in range (or its decimal text).
template <class T>
std::optional<T> identifier(const Dictionary& params, const char* key) {
  const foundation::Value& value = params.get(key);
  if (!value.isInteger() && !value.isString()) return std::nullopt;
  if (value.isString() && (value.string()->empty() ||
                           value.string()->find_first_not_of("0123456789") != std::string::npos))
    return std::nullopt;
  std::int64_t number = value.integerValue(-1);
  if (number < 0 || static_cast<std::uint64_t>(number) > std::numeric_limits<T>::max()) return std::nullopt;
  return static_cast<T>(number);
}

std::optional<std::string> text(const Dictionary& properties, const char* key) {
  const std::string* s = properties.get(key).string();
  if (!s || s->empty()) return std::nullopt;
  return *s;
}

}  // namespace

bool ADMUSBDevice::initFromInfo(const std::optional<Dictionary>& serviceInfo, IDMDeviceHandler* handler) {
  if (!serviceInfo) return false;
  const Dictionary* params = serviceInfo->get(kParamsProp).dictionary();
  if (!params) return false;
  auto location = identifier<std::uint32_t>(*params, kUSBLocationIDParam);
  if (!location) return false;
  locationID_ = *location;
  vendorID_ = identifier<std::uint16_t>(*params, kUSBVendorIDParam);
  productID_ = identifier<std::uint16_t>(*params, kUSBProductIDParam);
  return ADMDeviceBase::initFromInfo(serviceInfo, handler);
}

std::optional<usb::Registry::Node> ADMUSBDevice::findNode() const {
  auto registry = usb::Registry::shared();
  auto nodes = registry->devices();
  if (!nodes) return std::nullopt;
  for (usb::Registry::Node& node : *nodes) {
    if (node.properties.get(usb::kLocationIDKey).integerValue(-1) != static_cast<std::int64_t>(locationID_)) continue;
    // A device of other IDs took the place of the one asked for.
    if (vendorID_ && node.properties.contains(usb::kVendorIDKey) &&
        node.properties.get(usb::kVendorIDKey).integerValue() != *vendorID_)
      return std::nullopt;
    if (productID_ && node.properties.contains(usb::kProductIDKey) &&
        node.properties.get(usb::kProductIDKey).integerValue() != *productID_)
      return std::nullopt;
    return std::move(node);
  }
  return std::nullopt;
}

std::optional<Dictionary> ADMUSBDevice::retrieveParameters(const std::optional<std::vector<std::string>>&,
                                                           IDMDeviceHandler*) {
  auto node = findNode();
  if (!node) return std::nullopt;
  // The registry fills in from the device the strings sysfs does not show.
  auto properties = usb::Registry::shared()->propertiesForLocationID(locationID_);
  if (!properties) return std::nullopt;
  Dictionary answer;
  Dictionary params{{kUSBLocationIDParam, static_cast<std::int64_t>(locationID_)}};
  if (properties->contains(usb::kVendorIDKey)) params.set(kUSBVendorIDParam, properties->get(usb::kVendorIDKey));
  if (properties->contains(usb::kProductIDKey)) params.set(kUSBProductIDParam, properties->get(usb::kProductIDKey));
  if (auto serial = text(*properties, usb::kSerialNumberKey)) params.set(kSerialNumberParam, *serial);
  if (auto product = text(*properties, usb::kProductNameKey)) {
    answer.set(kModelNameProp, *product);
    if (!hasModel()) setModel(*product);
  }
  if (auto vendor = text(*properties, usb::kVendorNameKey)) answer.set(kVendorNameProp, *vendor);
  answer.set(kParamsProp, std::move(params));
  return answer;
}

bool ADMUSBDevice::isReachable() { return findNode().has_value(); }

std::optional<std::string> ADMUSBDevice::newRetrievedDeviceIDWithTimeout(double seconds) {
  if (seconds <= 0) return std::nullopt;
  auto node = findNode();
  if (!node) return std::nullopt;
  return usb::Registry::shared()->printerDeviceID(*node);
}

std::optional<std::string> ADMUSBDevice::name() { return model(); }

std::optional<std::string> ADMUSBDevice::model() {
  if (hasModel()) return ADMDeviceBase::model();
  if (auto node = findNode())
    if (auto product = text(node->properties, usb::kProductNameKey)) {
      setModel(*product);
      return product;
    }
  return std::nullopt;
}

std::unique_ptr<usb::PrinterPipe> ADMUSBDevice::newPrinterPipe() const {
  auto node = findNode();
  if (!node) return nullptr;
  return usb::Registry::shared()->openPrinterPipe(*node);
}

std::string ADMUSBDevice::description() const {
  return foundation::format("<ADMUSBDevice location 0x%08x>", static_cast<unsigned>(locationID_));
}
