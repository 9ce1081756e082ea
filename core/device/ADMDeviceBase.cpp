// The device base of the device plug-ins.
#include "core/device/ADMDeviceBase.h"

#include "core/device/DMDeviceID.h"
#include "core/device/DMServiceKeys.h"
#include "core/modelinfo/ADMModelInfoManager.h"

using foundation::Dictionary;

namespace {
// Keeps a device's identity strings and model info, filled from the service spec, by setters, or
// lazily from the device ID. The lazy getters share one pattern: look under lock_, release it for
// the slow lookup, then lock again and store only if the field is still empty. Text getters reach
// the device through cachedDeviceID, and modelInfo builds on model.
std::optional<std::string> textOf(const Dictionary& serviceSpec, const char* key) {
  const std::string* text = serviceSpec.get(key).string();
  return text ? std::optional<std::string>(*text) : std::nullopt;
}
}  // namespace

bool ADMDeviceBase::initFromInfo(const std::optional<Dictionary>& serviceSpec, IDMDeviceHandler*) {
  if (!serviceSpec) return false;
  std::lock_guard guard(lock_);
  model_ = textOf(*serviceSpec, kModelNameProp);
  vendor_ = textOf(*serviceSpec, kVendorNameProp);
  // The default applies only beside a known model: a spec with a model but no vendor gives "QX",
  // and vendor() then never consults the device ID. With neither, both stay empty and are looked
  // up later.
  if (model_ && !vendor_) vendor_ = "QX";
  return true;
}

std::optional<Dictionary> ADMDeviceBase::retrieveParameters(const std::optional<std::vector<std::string>>&,
                                                            IDMDeviceHandler*) {
  return std::nullopt;
}

// Asks for the ID anew instead of using the cached one, so an ID read earlier cannot make an
// absent device look reachable.
bool ADMDeviceBase::isReachable() { return newRetrievedDeviceIDWithTimeout(reachabilityTimeout()).has_value(); }

std::optional<std::string> ADMDeviceBase::newRetrievedDeviceIDWithTimeout(double) { return std::nullopt; }

std::optional<std::string> ADMDeviceBase::cachedDeviceID() {
  {
    std::lock_guard guard(lock_);
    if (deviceID_) return deviceID_;
  }
  // Runs without lock_, so a slow retrieval does not block the other accessors. Two callers may
  // both retrieve; the first stored ID wins and both return it. A failure is not stored, so the
  // next call tries again.
  std::optional<std::string> id = newRetrievedDeviceIDWithTimeout(kDMDefaultDeviceIDTimeout);
  std::lock_guard guard(lock_);
  if (id && !deviceID_) deviceID_ = id;
  return deviceID_;
}

std::shared_ptr<ADMCoreModelInfo> ADMDeviceBase::modelInfo() {
  {
    std::lock_guard guard(lock_);
    if (modelInfo_) return modelInfo_;
  }
  // Must stay outside the locked blocks, because model() takes lock_ itself and may go on to fetch
  // the device ID.
  std::optional<std::string> name = model();
  std::shared_ptr<IDMModelInfoManager> manager = ADMModelInfoManager::sharedManager();
  std::shared_ptr<ADMCoreModelInfo> info =
      manager ? manager->modelInfoWithModelName(name ? std::optional<std::string_view>(*name) : std::nullopt)
              : nullptr;
  std::lock_guard guard(lock_);
  if (!modelInfo_) modelInfo_ = std::move(info);
  return modelInfo_;
}

std::optional<std::string> ADMDeviceBase::storedOrFromDeviceID(std::optional<std::string> ADMDeviceBase::*field,
                                                               const char* key, const char* secondKey) {
  {
    std::lock_guard guard(lock_);
    if (this->*field) return this->*field;
  }
  std::optional<std::string> value = DeviceIDCreateValueList(cachedDeviceID(), std::string(key), std::string(secondKey));
  std::lock_guard guard(lock_);
  // A value set by a setter during the lookup is kept and returned in place of the one found.
  if (value && !(this->*field)) this->*field = value;
  return this->*field;
}

std::optional<std::string> ADMDeviceBase::model() {
  return storedOrFromDeviceID(&ADMDeviceBase::model_, "MODEL:", "MDL:");
}

std::optional<std::string> ADMDeviceBase::vendor() {
  return storedOrFromDeviceID(&ADMDeviceBase::vendor_, "MANUFACTURER:", "MFG:");
}

std::optional<std::string> ADMDeviceBase::serialNumber() {
  return storedOrFromDeviceID(&ADMDeviceBase::serialNumber_, "SERN:", "SN:");
}

std::optional<std::string> ADMDeviceBase::name() {
  {
    std::lock_guard guard(lock_);
    if (name_) return name_;
  }
  std::optional<std::string> value =
      DeviceIDCreateValueList(cachedDeviceID(), std::string("DESCRIPTION:"), std::string("DES:"));
  std::lock_guard guard(lock_);
  // The fallback reads model_ directly because lock_ is held, so only an already stored model
  // counts. Without one name_ stays empty and the next call looks again; with one, the model
  // becomes the stored name.
  if (!name_) name_ = value ? value : model_;
  return name_;
}

// The has methods report stored values only and never start a lookup, so this can be false before
// model() is called and true after.
bool ADMDeviceBase::hasModel() const {
  std::lock_guard guard(lock_);
  return model_.has_value();
}
bool ADMDeviceBase::hasVendor() const {
  std::lock_guard guard(lock_);
  return vendor_.has_value();
}
bool ADMDeviceBase::hasName() const {
  std::lock_guard guard(lock_);
  return name_.has_value();
}
bool ADMDeviceBase::hasSerialNumber() const {
  std::lock_guard guard(lock_);
  return serialNumber_.has_value();
}

// Setting none reopens the lazy lookup: the next model() call consults the device ID again.
void ADMDeviceBase::setModel(std::optional<std::string> model) {
  std::lock_guard guard(lock_);
  model_ = std::move(model);
}
void ADMDeviceBase::setVendor(std::optional<std::string> vendor) {
  std::lock_guard guard(lock_);
  vendor_ = std::move(vendor);
}
void ADMDeviceBase::setName(std::optional<std::string> name) {
  std::lock_guard guard(lock_);
  name_ = std::move(name);
}
void ADMDeviceBase::setSerialNumber(std::optional<std::string> serialNumber) {
  std::lock_guard guard(lock_);
  serialNumber_ = std::move(serialNumber);
}
std::optional<std::string> ADMDeviceBase::deviceID() const {
  std::lock_guard guard(lock_);
  return deviceID_;
}
void ADMDeviceBase::setDeviceID(std::optional<std::string> deviceID) {
  std::lock_guard guard(lock_);
  deviceID_ = std::move(deviceID);
}
double ADMDeviceBase::reachabilityTimeout() const {
  std::lock_guard guard(lock_);
  return reachabilityTimeout_;
}
void ADMDeviceBase::setReachabilityTimeout(double seconds) {
  std::lock_guard guard(lock_);
  reachabilityTimeout_ = seconds;
}
