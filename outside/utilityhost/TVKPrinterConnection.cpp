// The printer connection.
#include "utilityhost/TVKPrinterConnection.h"

#include "core/device/DMServiceKeys.h"
#include "devicemodel/ADMCoreFactory.h"

namespace {

// Holds one device's service description and answers questions about it, from the description
// first and, for model and serial number, from the device itself as a last resort. Public getters
// call one another while holding lock_, which works because the mutex is recursive. Answers from
// the device and the interfaces made for it are kept in mutable members, so const calls change
// state and need the lock as well. The private helper specText takes no lock and relies on its
// callers.
std::optional<std::string> nonEmpty(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

// A text entry of a dictionary; nothing when absent, empty or no text.
std::optional<std::string> parameterText(const foundation::Dictionary& parameters, const char* key) {
  // A value of another type has no string pointer, so a number under the key counts as absent.
  const foundation::Value& value = parameters.get(key);
  if (const std::string* text = value.string()) return nonEmpty(*text);
  return std::nullopt;
}

}  // namespace

std::shared_ptr<TVKPrinterConnection> TVKPrinterConnection::connectionWithServiceInfo(
    std::shared_ptr<ADMServiceInfo> serviceInfo, bool resolved) {
  if (!serviceInfo) return nullptr;
  auto connection = std::make_shared<TVKPrinterConnection>();
  connection->serviceInfo_ = std::move(serviceInfo);
  // An unresolved description is kept too; the connection merely starts offline.
  // resolvedServiceInfo therefore returns a description even where resolution failed.
  connection->online_ = resolved;
  return connection;
}

std::shared_ptr<ADMServiceInfo> TVKPrinterConnection::resolvedServiceInfo() const {
  std::lock_guard guard(lock_);
  return serviceInfo_;
}

std::optional<std::string> TVKPrinterConnection::deviceValue(std::optional<std::optional<std::string>>& cache,
                                                             bool serial) const {
  std::lock_guard guard(lock_);
  // The outer optional tells whether the device was asked, the inner one what it answered. A
  // device without a serial number leaves the outer set and the inner empty, so it is not asked
  // again.
  if (!cache) {
    auto status = std::dynamic_pointer_cast<ADMDeviceStatus>(statusInterfaceForProtocol(ADMDeviceStatus::protocol()));
    // Both branches have the type optional<string>, so the nullopt here fills the outer optional
    // with an empty answer. Assigning a bare nullopt to cache would clear the outer one and cause
    // a new request each time.
    cache = status ? nonEmpty(serial ? status->deviceSerialNumber() : status->humanReadableModelName()) : std::nullopt;
  }
  return *cache;
}

std::optional<std::string> TVKPrinterConnection::specText(const char* key) const {
  // Only ADMServiceInfoImp offers the dictionary; for any other implementation the callers go on
  // to their next source.
  auto* description = dynamic_cast<const ADMServiceInfoImp*>(serviceInfo_.get());
  if (!description) return std::nullopt;
  const foundation::Dictionary spec = description->serviceSpec();
  return parameterText(spec, key);
}

std::optional<std::string> TVKPrinterConnection::deviceName() const {
  std::lock_guard guard(lock_);
  return specText(kDeviceNameProp);
}

std::optional<std::string> TVKPrinterConnection::modelName() const {
  std::lock_guard guard(lock_);
  if (auto model = specText(kModelNameProp)) return model;
  return deviceValue(deviceModel_, false);
}

std::optional<std::string> TVKPrinterConnection::printerName() const {
  std::lock_guard guard(lock_);
  // Each step returns at the first non-empty text, so the device is asked only when the
  // description has no device name, service name, host name or model name.
  if (auto name = deviceName()) return name;
  const foundation::Dictionary parameters = serviceInfo_->connectionParams();
  if (auto name = parameterText(parameters, kBonjourServiceNameParam)) return name;
  if (auto host = parameterText(parameters, kHostNameParam)) return host;
  return modelName();
}

std::optional<std::string> TVKPrinterConnection::serialNumber() const {
  std::lock_guard guard(lock_);
  if (auto serial = parameterText(serviceInfo_->connectionParams(), kSerialNumberParam)) return serial;
  return deviceValue(deviceSerial_, true);
}

std::optional<std::string> TVKPrinterConnection::deviceAddress() const {
  std::lock_guard guard(lock_);
  return nonEmpty(serviceInfo_->uri());
}

foundation::Dictionary TVKPrinterConnection::deviceInfo() const {
  // Held over all four reads so that the entries belong together. The model and serial number may
  // have to come from the device, and other threads wait for the lock meanwhile.
  std::lock_guard guard(lock_);
  foundation::Dictionary info;
  if (auto model = modelName()) info.set(kTVKDeviceInfoModelNameKey, *model);
  if (auto name = printerName()) info.set(kTVKDeviceInfoNameKey, *name);
  if (auto serial = serialNumber()) info.set(kTVKDeviceInfoSerialNumberKey, *serial);
  if (auto address = deviceAddress()) info.set(kTVKDeviceInfoAddressKey, *address);
  return info;
}

int TVKPrinterConnection::connectionType() const {
  std::lock_guard guard(lock_);
  auto type = serviceInfo_->connectionType();
  if (type == std::string(kUSBConnectionType)) return kTVKConnectionTypeUSB;
  // kQXIPConnectionType is tested by itself in addition to the types isNetworkConnectionType
  // accepts. The number returned here is what configuration databases list under ConnectionTypes.
  if (ADMServiceInfo::isNetworkConnectionType(type) || type == std::string(kQXIPConnectionType))
    return kTVKConnectionTypeNetwork;
  return kTVKConnectionTypeOther;
}

bool TVKPrinterConnection::isOnline() const {
  std::lock_guard guard(lock_);
  return online_;
}

void TVKPrinterConnection::setOnline(bool online) {
  std::lock_guard guard(lock_);
  online_ = online;
}

std::shared_ptr<foundation::Object> TVKPrinterConnection::statusInterfaceForProtocol(
    const DMObjCProtocol* protocol) const {
  if (!protocol) return nullptr;
  std::lock_guard guard(lock_);
  // The cache goes by protocol name, so different pointers to a protocol of the same name share
  // one interface.
  const std::string name = DMGetObjCProtocolName(protocol);
  auto known = interfaces_.find(name);
  if (known != interfaces_.end()) return known->second;
  auto made = ADMCoreFactory::newStatusFactory()->interfaceForProtocol(protocol, serviceInfo_);
  // A device without the interface is asked again next time: a plug-in
  // installed meanwhile may serve it.
  if (made) interfaces_[name] = made;
  return made;
}

void TVKPrinterConnection::cacheFeature(const foundation::Value& feature, const std::string& key) {
  std::lock_guard guard(lock_);
  // A null feature removes the entry, so cachedFeatureForKey then reports nothing rather than a
  // null value.
  if (feature.isNull()) features_.erase(key);
  else features_.set(key, feature);
}

std::optional<foundation::Value> TVKPrinterConnection::cachedFeatureForKey(const std::string& key) const {
  std::lock_guard guard(lock_);
  // The value is copied while the lock is held, because a later cacheFeature may replace or erase
  // the stored one.
  if (const foundation::Value* feature = features_.find(key)) return *feature;
  return std::nullopt;
}

std::string TVKPrinterConnection::description() const {
  return "<TVKPrinterConnection " + deviceAddress().value_or("(no address)") + (isOnline() ? ", online>" : ", offline>");
}
