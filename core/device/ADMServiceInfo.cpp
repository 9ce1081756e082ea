// Service descriptions: creation, derived values, identity, archive, run-loop
// binding, resolution and the device-name refresh.
#include "core/device/ADMServiceInfo.h"

#include <algorithm>
#include <typeinfo>

#include "core/device/ADMBaseDiscovery.h"
#include "core/device/ADMDefaultIOProvider.h"
#include "core/device/ADMServiceResolver.h"
#include "core/device/ADMServiceURIGenerator.h"
#include "core/device/ADMServiceURIParser.h"
#include "core/modelinfo/ADMModelInfo.h"
#include "core/modelinfo/ADMModelInfoManager.h"
#include "core/modelinfo/DMModelInfoKeys.h"
#include "core/runtime/ADMLogger.h"
#include "core/runtime/ADMObjectCache.h"
#include "core/runtime/ADMPlugInManager.h"
#include "core/runtime/ADMUpdateQueue.h"
#include "core/runtime/DMFoundationExtensions.h"
#include "core/runtime/DMObjectExtension.h"
#include "foundation/class_registry.h"
#include "foundation/property_list.h"
#include "foundation/strings.h"

using foundation::Data;
using foundation::Dictionary;
using foundation::RunLoop;
using foundation::Value;

// Keeps the description of one service in a property dictionary, container_, and derives the rest
// from it on demand: URI, model record, I/O provider, device object and hash. Values found on the
// way are mostly kept, so a getter may parse, ask the device or write to the dictionary. A
// resolver can refresh the description: its result is merged in when the vendor is accepted, and
// the delegate is then told. When asked to, the update queue also polls the device for a new name
// and hands it to the owner's run loop. lock_ guards the dictionary and most other state,
// deviceLock_ the device object and cacheLock_ the attached cache.
const char kDMObjectCacheKey[] = "DMObjectCacheKey";

namespace {

const foundation::ClassRegistration<ADMServiceInfoImp> kClass{
    {.name = "ADMServiceInfoImp", .superclass = "ADMServiceInfo", .protocols = {"IDMCoreServiceInfo"}}};

std::string lower(std::string_view text) {
  std::string out(text);
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes above 127 would be as plain char.
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

// A missing entry and an entry that is not text both answer none, so callers need not tell them
// apart.
std::optional<std::string> textIn(const Dictionary& dictionary, const char* key) {
  const std::string* text = dictionary.get(key).string();
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

// A new instance of the mock plug-in's I/O provider for the scheme; none when
// no mock plug-in serves it.
std::shared_ptr<ADMIOProvider> mockIOProviderForScheme(const std::string& scheme) {
  // The scheme is lowered before the look-up, so the case used in a URI does not decide whether a
  // plug-in is found.
  DMClassRef cls = ADMPlugInManager::sharedManager()->implementorForProtocol(
      ADMIOProvider::protocol(), Dictionary{{kDMMockScheme, lower(scheme)}});
  return DMNewInstanceOf<ADMIOProvider>(cls);
}

std::optional<Dictionary> dictionaryFromArchive(const Data& data) {
  std::optional<Value> value = foundation::readPropertyList(data);
  // An archive whose root is not a dictionary counts as unreadable, just like bytes that are no
  // property list.
  if (!value || !value->isDictionary()) return std::nullopt;
  return *value->dictionary();
}

}  // namespace

// Compares the whole name with case folded: a name with an added suffix or a trailing blank is
// refused, and so is a missing one. Resolution results are accepted or turned down by this test.
bool DMIsAcceptedVendorName(const std::optional<std::string>& vendor) {
  if (!vendor) return false;
  std::string name = lower(*vendor);
  return name == "qx" || name == "orvan-kovash" || name == "orvan kovash";
}

// MARK: - Delegates

ADMServiceInfoDelegate::~ADMServiceInfoDelegate() = default;
void ADMServiceInfoDelegate::serviceInfoWillResolve(ADMServiceInfo&) {}
void ADMServiceInfoDelegate::serviceInfoDidResolve(ADMServiceInfo&) {}
void ADMServiceInfoDelegate::serviceInfoDidNotResolve(ADMServiceInfo&, const std::optional<Dictionary>&) {}
ADMServiceResolverDelegate::~ADMServiceResolverDelegate() = default;

// MARK: - Facade

std::shared_ptr<ADMServiceInfo> ADMServiceInfo::serviceInfoWithSpec(const Dictionary& serviceSpec,
                                                                    std::shared_ptr<ADMIOProvider> ioProvider) {
  Dictionary copy = serviceSpec;
  // The reachability check is skipped by default, but a value the caller put into the spec stays,
  // even an explicit false.
  if (!copy.find(kDMSkipReachabilityCheckProp)) copy.set(kDMSkipReachabilityCheckProp, true);
  return ADMServiceInfoImp::initWithSpec(copy, std::move(ioProvider));
}

std::shared_ptr<ADMServiceInfo> ADMServiceInfo::serviceInfoWithURI(const std::optional<std::string>& uri) {
  if (!uri) return nullptr;
  return serviceInfoWithSpec(Dictionary{{kDeviceClassProp, kPrinterDeviceClass}, {kURIProp, *uri}});
}

std::shared_ptr<ADMServiceInfo> ADMServiceInfo::serviceInfoWithURI(const std::optional<std::string>& uri,
                                                                   std::shared_ptr<ADMIOProvider> ioProvider) {
  if (!uri) return nullptr;
  return ADMServiceInfoImp::initWithSpec(
      Dictionary{{kDMSkipReachabilityCheckProp, true}, {kDeviceClassProp, kPrinterDeviceClass}, {kURIProp, *uri}},
      std::move(ioProvider));
}

std::shared_ptr<ADMServiceInfo> ADMServiceInfo::serviceInfoWithURI(const std::optional<std::string>& uri,
                                                                   const std::optional<std::string>& deviceClass) {
  if (!uri) return nullptr;
  Dictionary serviceSpec{{kURIProp, *uri}};
  // Without a class here, initWithSpec() chooses one from the service name; as this spec has no
  // service name, that gives the printer class.
  if (deviceClass) serviceSpec.set(kDeviceClassProp, *deviceClass);
  return serviceInfoWithSpec(serviceSpec);
}

std::shared_ptr<ADMServiceInfo> ADMServiceInfo::serviceInfoWithData(const std::optional<Data>& data) {
  if (!data) return nullptr;
  std::optional<Dictionary> serviceSpec = dictionaryFromArchive(*data);
  // Unreadable data gives no description here, unlike ADMServiceInfoImp::initWithData(), which
  // answers an empty one.
  if (!serviceSpec) return nullptr;
  return serviceInfoWithSpec(*serviceSpec);
}

bool ADMServiceInfo::isNetworkConnectionType(const std::optional<std::string>& type) {
  return type && (*type == kLPDConnectionType || *type == kSocketConnectionType || *type == kIPPConnectionType ||
                  *type == kRendezvousConnectionType);
}

// Either sign is enough: the marker anywhere in the URI, in any case, or a Bluetooth connection. A
// description without a connection type does not match the second test.
bool ADMServiceInfo::shouldForceLegacyDeviceIDPath() const {
  std::optional<std::string> u = uri();
  if (u && lower(*u).find("riousbprint") != std::string::npos) return true;
  return connectionType() == std::optional<std::string>(kBluetoothConnectionType);
}

bool ADMServiceInfo::isEqual(const ADMServiceInfo* other) const {
  // The dynamic types must be the same, so a description never equals one of a derived class,
  // whatever their contents; this keeps the comparison symmetric.
  return other && typeid(*other) == typeid(*this) && isEqualToServiceInfo(other);
}

// The base answers this very object, not a duplicate, so a change made through the result shows
// here too. ADMServiceInfoImp overrides this with a real copy. The object must be owned by a
// shared_ptr, or shared_from_this() throws.
std::shared_ptr<ADMServiceInfo> ADMServiceInfo::copy() const {
  return std::const_pointer_cast<ADMServiceInfo>(
      std::static_pointer_cast<const ADMServiceInfo>(shared_from_this()));
}

// MARK: - Creation

ADMServiceInfoImp::ADMServiceInfoImp() : stubPort_(foundation::Port::create()) {}

ADMServiceInfoImp::~ADMServiceInfoImp() {
  stop();
  // The registration ends here (waiting for a running refresh): none runs
  // afterwards.
  if (refreshArmed_) ADMUpdateQueueManager::sharedUpdateManager()->removeObject(this);
  std::shared_ptr<RunLoop> loop = runLoop_.lock();
  if (loop)
    for (const std::string& mode : runLoopModes_) loop->removePort(stubPort_, mode);
  stubPort_->invalidate();
  // The cache made by cache() is attached from outside rather than held in a member, so it has to
  // be detached explicitly.
  com_qx_dmf_removeAssociatedObjects(this);
}

std::shared_ptr<ADMServiceInfoImp> ADMServiceInfoImp::initWithSpec(const Dictionary& serviceSpec,
                                                                   std::shared_ptr<ADMIOProvider> ioProvider) {
  // A description needs at least one property; an empty spec, such as initWithURI() builds without
  // a URI, ends here.
  if (serviceSpec.empty()) return nullptr;
  auto info = std::make_shared<ADMServiceInfoImp>();
  info->ioProvider_ = std::move(ioProvider);
  info->container_ = serviceSpec;
  // The class is chosen from the service name in the caller's spec, before the URI is parsed; a
  // service name found in the URI plays no part in it.
  if (!serviceSpec.find(kDeviceClassProp))
    info->container_.set(kDeviceClassProp, deviceClassForServiceName(textIn(serviceSpec, kServiceNameProp)));
  std::optional<std::string> uri = textIn(serviceSpec, kURIProp);
  // Without a URI nothing needs parsing and the spec is accepted as it stands; uri() can generate
  // one later.
  if (!uri) return info;
  ADMServiceURIParser parser(*uri);
  const bool parsed = parser.parse();
  if (parsed)
    if (auto components = parser.components()) info->container_.merge(*components);
  // A mock provider is looked for only when the caller brought none and the URI is not a standard
  // one.
  if (!info->ioProvider_ && !parser.isStandardURI()) {
    if (std::optional<foundation::Url> url = foundation::Url::fromString(*uri); url && !url->scheme().empty())
      info->ioProvider_ = mockIOProviderForScheme(url->scheme());
  }
  // A provider makes up for a URI the parser cannot read, as it may serve its own scheme. Only an
  // unreadable URI with neither a given nor a mock provider is refused.
  if (info->ioProvider_ || parsed) return info;
  if (DMIsLoggingEnabled()) DMFLog("errors", "ServiceInfo: service info cannot be created with invalid URI '%@'.", *uri);
  return nullptr;
}

std::shared_ptr<ADMServiceInfoImp> ADMServiceInfoImp::initWithURI(const std::optional<std::string>& uri,
                                                                  const std::optional<std::string>& deviceClass,
                                                                  std::shared_ptr<ADMIOProvider> ioProvider) {
  Dictionary serviceSpec;
  if (uri) {
    serviceSpec.set(kURIProp, *uri);
    // A device class without a URI is dropped: the spec stays empty and initWithSpec() answers
    // none.
    if (deviceClass) serviceSpec.set(kDeviceClassProp, *deviceClass);
  }
  return initWithSpec(serviceSpec, std::move(ioProvider));
}

std::shared_ptr<ADMServiceInfoImp> ADMServiceInfoImp::initWithData(const std::optional<Data>& data) {
  if (!data) return nullptr;
  auto info = std::make_shared<ADMServiceInfoImp>();
  // The result of reading is not reported: with unreadable data the caller gets a description
  // without properties, whose uri() is none and whose hash() is 0.
  info->deserializeFromData(*data);
  return info;
}

// Copies by way of the archive, so only the property dictionary goes along. The I/O provider,
// device object, delegate and run-loop binding stay behind, and the copy builds or gets its own.
// None when the properties cannot be archived.
std::shared_ptr<ADMServiceInfo> ADMServiceInfoImp::copy() const { return initWithData(dataRepresentation()); }

std::string ADMServiceInfoImp::deviceClassForServiceName(const std::optional<std::string>& serviceName) {
  static const std::set<std::string> kScannerServices{"Scan", "QX-Plenar"};
  // The match is exact, case included: "Scan" gives the scanner class, while "scan", any other
  // name or no name gives the printer class.
  return serviceName && kScannerServices.contains(*serviceName) ? kScannerDeviceClass : kPrinterDeviceClass;
}

// The caller holds lock_. A URI that cannot be parsed leaves container_ untouched and answers
// false; true means it was parsed, even if it yielded no components to merge.
bool ADMServiceInfoImp::mergeURIComponentsLocked(const std::string& uri) {
  ADMServiceURIParser parser(uri);
  if (!parser.parse()) return false;
  if (auto components = parser.components()) container_.merge(*components);
  return true;
}

// MARK: - Key-value description

const foundation::KeyValueClass& ADMServiceInfoImp::keyValueClass() const {
  static const auto cls =
      foundation::KeyValueClass::describe<ADMServiceInfoImp>(Object::keyValueClass(), [](auto& c) {
        // Reading this key is not passive: deviceName() may locate the device, store its name and
        // start the refresh. The key has no setter in this table.
        c.property("deviceName", [](const ADMServiceInfoImp& self) {
          auto name = self.deviceName();
          return name ? foundation::PropertyValue(Value(*name)) : foundation::PropertyValue();
        });
        c.property(
            "shouldUpdateDeviceName",
            [](const ADMServiceInfoImp& self) { return foundation::PropertyValue(Value(self.shouldUpdateDeviceName())); },
            [](ADMServiceInfoImp& self, const foundation::PropertyValue& value) {
              self.setShouldUpdateDeviceName(value.boolValue());
              return true;
            });
        // Both keys are manual because the setters send the change notifications themselves;
        // setTextNotifying() leaves them out when the name stays the same.
        c.manual("deviceName");
        c.manual("shouldUpdateDeviceName");
      });
  return cls;
}

std::string ADMServiceInfoImp::description() const {
  std::lock_guard guard(lock_);
  // Reads the stored text directly rather than through uri(), so printing a description does not
  // generate and store a URI.
  return "<ADMServiceInfoImp: " + textLocked(kURIProp).value_or("(no URI)") + " " +
         textLocked(kServiceNameProp).value_or("(no service)") + ">";
}

// MARK: - Derived values

std::optional<std::string> ADMServiceInfoImp::textLocked(const char* key) const { return textIn(container_, key); }

foundation::Dictionary ADMServiceInfoImp::serviceSpec() const {
  std::lock_guard guard(lock_);
  return container_;
}

// The stored name wins, then the device's own, then the model name. lock_ is not held by this
// method while the device is asked, since that can take long.
std::optional<std::string> ADMServiceInfoImp::deviceName() const {
  std::optional<std::string> name;
  {
    std::lock_guard guard(lock_);
    name = textLocked(kDeviceNameProp);
  }
  if (!name) {
    if (std::shared_ptr<IDMDevice> dev = device()) name = dev->name();
    if (name) {
      std::lock_guard guard(lock_);
      // Stored without a change notification, as this only fills in a missing value. The stored
      // name also lets the refresh below be armed.
      container_.set(kDeviceNameProp, *name);
    } else {
      // The model name is a stand-by and is not stored, so the next call asks the device again.
      name = modelName();
    }
  }
  // Runs on each call, so a refresh that was requested before any name was known starts once a
  // name has been stored.
  updateDeviceNameIfNeeded();
  return name;
}

std::optional<std::string> ADMServiceInfoImp::deviceClass() const {
  std::lock_guard guard(lock_);
  return textLocked(kDeviceClassProp);
}

bool ADMServiceInfoImp::shouldUpdateDeviceName() const {
  std::lock_guard guard(lock_);
  return container_.get(kShouldUpdateDeviceNameProp).boolValue(false);
}

void ADMServiceInfoImp::setShouldUpdateDeviceName(bool on) {
  {
    std::lock_guard guard(lock_);
    // Observers are notified even when the flag already has this value, unlike the name setters,
    // which compare first.
    willChangeValueForKey(kShouldUpdateDeviceNameProp);
    container_.set(kShouldUpdateDeviceNameProp, on);
    didChangeValueForKey(kShouldUpdateDeviceNameProp);
  }
  // Arms or disarms the refresh after lock_ has been given up. Switching it on without a stored
  // device name arms nothing yet; a later deviceName() does so.
  updateDeviceNameIfNeeded();
}

std::vector<std::string> ADMServiceInfoImp::supportedDeviceClasses() const {
  std::vector<std::string> classes;
  std::shared_ptr<ADMCoreModelInfo> info = modelInfo();
  // A missing model record, table or node gives an empty list rather than an error, and children
  // without a name are left out.
  if (!info) return classes;
  // By name, not by path: records stored as XML answer no paths.
  std::shared_ptr<ADMInfo> tree = info->infoFromTable(kDMFTableName);
  std::shared_ptr<ADMInfo> node = tree ? tree->infoNamed("SupportedDeviceClasses") : nullptr;
  if (!node) return classes;
  for (const auto& child : node->allInfos())
    if (child)
      if (auto name = child->name()) classes.push_back(*name);
  return classes;
}

std::optional<std::string> ADMServiceInfoImp::modelName() const {
  {
    std::lock_guard guard(lock_);
    // A stored name answers at once; only without one is the model record consulted, which may
    // involve the device.
    if (auto name = textLocked(kModelNameProp)) return name;
  }
  std::shared_ptr<ADMCoreModelInfo> info = modelInfo();
  if (!info) return std::nullopt;
  std::string name = info->modelName();
  // A record with an empty name counts as having none, so callers do not have to test for empty
  // text.
  return name.empty() ? std::nullopt : std::optional<std::string>(name);
}

std::optional<std::string> ADMServiceInfoImp::vendorName() const {
  {
    std::lock_guard guard(lock_);
    if (auto name = textLocked(kVendorNameProp)) return name;
  }
  std::shared_ptr<ADMCoreModelInfo> info = modelInfo();
  return info ? info->vendorName() : std::nullopt;
}

std::optional<std::string> ADMServiceInfoImp::connectionType() const {
  std::lock_guard guard(lock_);
  return textLocked(kConnectionTypeProp);
}

Dictionary ADMServiceInfoImp::connectionParams() const {
  std::lock_guard guard(lock_);
  const Dictionary* params = container_.get(kParamsProp).dictionary();
  // Missing parameters, or an entry that is no dictionary, give an empty dictionary. The caller
  // receives a copy, so changes to it have to come back through setConnectionParams().
  return params ? *params : Dictionary{};
}

std::optional<std::string> ADMServiceInfoImp::serviceName() const {
  std::lock_guard guard(lock_);
  return textLocked(kServiceNameProp);
}

std::shared_ptr<ADMCoreModelInfo> ADMServiceInfoImp::modelInfo() const {
  std::lock_guard guard(lock_);
  // The flag, not the pointer, says whether the look-up was done, so a null record can be a
  // remembered answer.
  if (modelInfoCached_) return modelInfo_;
  std::optional<std::string> name = textLocked(kModelNameProp);
  if (!name) {
    if (std::shared_ptr<IDMDevice> dev = device()) {
      // Only the model name is requested from the device. It is stored when it arrives, so later
      // look-ups do not need the device for it.
      std::optional<Dictionary> answer = dev->retrieveParameters(std::vector<std::string>{kModelNameProp}, nullptr);
      if (answer) name = textIn(*answer, kModelNameProp);
      if (name) container_.set(kModelNameProp, *name);
    }
  }
  std::shared_ptr<IDMModelInfoManager> manager = ADMModelInfoManager::sharedManager();
  modelInfo_ = manager && name ? manager->modelInfoWithModelName(std::string_view(*name)) : nullptr;
  // Set even when no record was found, which keeps every later call from asking the device again.
  // setModelName() and setModelInfo(nullptr) clear it and so allow a new look-up.
  const_cast<ADMServiceInfoImp*>(this)->modelInfoCached_ = true;
  return modelInfo_;
}

void ADMServiceInfoImp::setModelInfo(std::shared_ptr<ADMCoreModelInfo> modelInfo) {
  std::lock_guard guard(lock_);
  modelInfo_ = std::move(modelInfo);
  // A null record is not remembered as an answer: it clears the cache, and the next modelInfo()
  // looks the record up again.
  modelInfoCached_ = modelInfo_ != nullptr;
}

int ADMServiceInfoImp::serviceState() const {
  std::lock_guard guard(lock_);
  return state_;
}

void ADMServiceInfoImp::setServiceState(int state) {
  std::lock_guard guard(lock_);
  // Wraps any number into 0 to 7. Adding 8 is needed because % keeps the sign: -1 gives -1, then
  // 7, and stays 7; 9 gives 1, then 9, then 1.
  state_ = ((state % 8) + 8) % 8;
}

std::shared_ptr<ADMIOProvider> ADMServiceInfoImp::ioProvider() const {
  std::lock_guard guard(lock_);
  // The first provider chosen is kept: a given one, else a mock one for the scheme in the
  // parameters, else the default one. Later changes to the parameters do not alter the choice;
  // setIoProvider(nullptr) makes the next call choose again.
  if (ioProvider_) return ioProvider_;
  auto* self = const_cast<ADMServiceInfoImp*>(this);
  if (const std::string* scheme = container_.get(kParamsProp)[kURISchemeParam].string())
    self->ioProvider_ = mockIOProviderForScheme(*scheme);
  if (!ioProvider_) self->ioProvider_ = std::make_shared<ADMDefaultIOProvider>(container_);
  return ioProvider_;
}

void ADMServiceInfoImp::setIoProvider(std::shared_ptr<ADMIOProvider> ioProvider) {
  std::lock_guard guard(lock_);
  ioProvider_ = std::move(ioProvider);
}

std::optional<std::string> ADMServiceInfoImp::uri() const {
  std::lock_guard guard(lock_);
  if (auto text = textLocked(kURIProp)) return text;
  // With no properties at all there is nothing to generate a URI from.
  if (container_.empty()) return std::nullopt;
  std::optional<std::string> generated = ADMServiceURIGenerator().generateURIForServiceInfo(this);
  // The generated URI is stored and from then on answered as it is, so parameters that are merged
  // in later do not change it.
  if (generated) container_.set(kURIProp, *generated);
  return generated;
}

std::optional<std::string> ADMServiceInfoImp::universalURIWithScheme(const std::optional<std::string>& scheme) const {
  if (!scheme) return std::nullopt;
  std::lock_guard guard(lock_);
  // The parameters are filled in from the stored URI if they are absent, because the generator
  // works from the description. A URI that cannot be parsed is passed over here. Unlike uri(), the
  // result is not stored.
  if (!container_.find(kParamsProp))
    if (auto text = textLocked(kURIProp)) const_cast<ADMServiceInfoImp*>(this)->mergeURIComponentsLocked(*text);
  return ADMServiceURIGenerator().generateUniversalURIForServiceInfo(this, *scheme);
}

// Goes through uri(), so a generated URI counts too. The text is parsed afresh because the
// parser's verdict is not kept in the description.
bool ADMServiceInfoImp::hasStandardURI() const {
  std::optional<std::string> text = uri();
  if (!text) return false;
  ADMServiceURIParser parser(*text);
  return parser.parse() && parser.isStandardURI();
}

void ADMServiceInfoImp::setDeviceName(const std::optional<std::string>& name) { setTextNotifying(kDeviceNameProp, name, true); }
void ADMServiceInfoImp::setVendorName(const std::optional<std::string>& name) { setTextNotifying(kVendorNameProp, name, false); }

void ADMServiceInfoImp::setModelName(const std::optional<std::string>& name) {
  std::lock_guard guard(lock_);
  // setTextNotifying() takes lock_ again, which works only because the lock is recursive.
  setTextNotifying(kModelNameProp, name, false);
  // The cached record belongs to the old name, so it goes. This happens even when the name is the
  // same or none is given, so either call forces a new look-up.
  modelInfo_ = nullptr;
  modelInfoCached_ = false;
}

void ADMServiceInfoImp::setTextNotifying(const char* key, const std::optional<std::string>& value, bool notify) {
  // None means "leave as is": this setter cannot remove a stored value.
  if (!value) return;
  std::lock_guard guard(lock_);
  // An unchanged value ends here, so observers are not woken for it, for example when a refresh
  // and a resolution bring the same name.
  if (textLocked(key) == value) return;
  if (notify) willChangeValueForKey(key);
  container_.set(key, *value);
  if (notify) didChangeValueForKey(key);
}

void ADMServiceInfoImp::setConnectionParams(const std::optional<Dictionary>& params) {
  if (!params) return;
  std::lock_guard guard(lock_);
  // New parameters are merged into the old ones instead of replacing them: with A and B stored,
  // setting only B keeps A.
  Dictionary merged = connectionParams();
  merged.merge(*params);
  container_.set(kParamsProp, std::move(merged));
}

// MARK: - Device object

std::shared_ptr<IDMDevice> ADMServiceInfoImp::locateDeviceWithHandler(IDMDeviceHandler* handler) const {
  return locateDeviceWithHandler(handler, serviceSpec());
}

std::shared_ptr<IDMDevice> ADMServiceInfoImp::locateDeviceWithHandler(IDMDeviceHandler* handler,
                                                                      const Dictionary& deviceSpec) const {
  // The provider decides which device class is used, so a mock provider can put its own device
  // behind the same description. The new device goes to the caller and is not stored here.
  std::shared_ptr<ADMIOProvider> provider = ioProvider();
  if (!provider) return nullptr;
  return IDMDevice::newDevice(provider->implementorClassForProtocolWithName(IDMDevice::protocol()->name), deviceSpec,
                              handler);
}

bool ADMServiceInfoImp::isReachable() const {
  {
    std::lock_guard guard(deviceLock_);
    if (device_) return device_->isReachable();
  }
  // Without a stored device, one is made for the test and dropped again: that it could be made
  // counts as reachable. Neither device_ nor the service state changes.
  return locateDeviceWithHandler(nullptr) != nullptr;
}

void ADMServiceInfoImp::setDevice(std::shared_ptr<IDMDevice> device) {
  std::lock_guard guard(deviceLock_);
  // Null drops the stored device, and the next device() locates a new one.
  device_ = std::move(device);
}

std::shared_ptr<IDMDevice> ADMServiceInfoImp::device() const {
  Dictionary snapshot = serviceSpec();  // lock_ is released before deviceLock_ is taken
  bool located = false;
  std::shared_ptr<IDMDevice> found;
  {
    std::lock_guard guard(deviceLock_);
    if (!device_) {
      // A failed attempt is not remembered, so each call tries again until a device is found. Once
      // stored, the same object is handed to all callers.
      device_ = locateDeviceWithHandler(nullptr, snapshot);
      located = device_ != nullptr;
    }
    found = device_;
  }
  // Only the call that located the device marks the service available; a device found earlier or
  // put in by setDevice() leaves the state alone.
  if (located) {
    std::lock_guard guard(lock_);
    state_ = kDMServiceStateAvailable;
  }
  return found;
}

// MARK: - Identity

std::uint64_t ADMServiceInfoImp::hash() const {
  std::lock_guard guard(lock_);
  // Zero stands for "not computed yet"; deserializeFromData() sets it back to that.
  if (hash_ != 0) return hash_;
  std::optional<std::string> text = uri();
  // The 0 for a missing URI is not kept as a result, so the hash is worked out once a URI exists.
  if (!text) return 0;
  // Built from what isEqualToServiceInfo() compares, the URI without case and the service name
  // with it, so equal descriptions get equal hashes. A change to one of the two methods needs the
  // matching change in the other.
  hash_ = com_qx_dmf_MD5Hash(lower(*text) + textLocked(kServiceNameProp).value_or(""));
  return hash_;
}

bool ADMServiceInfoImp::isEqualToServiceInfo(const ADMServiceInfo* other) const {
  if (other == this) return true;
  if (!other) return false;
  std::optional<std::string> mine = uri(), theirs = other->uri();
  // Two descriptions without a URI can still be equal, by service name; one with and one without
  // never are.
  if (mine.has_value() != theirs.has_value()) return false;
  if (mine && lower(*mine) != lower(*theirs)) return false;
  return serviceName() == other->serviceName();
}

// Asks whether two descriptions mean the same physical device, even over different services. It is
// looser than isEqualToServiceInfo(): the URIs are not compared, and a serial number or MAC
// address counts only when both sides have one.
bool ADMServiceInfoImp::isEqualToDeviceInfo(const ADMServiceInfo* other) const {
  if (other == this) return true;
  if (!other) return false;
  std::optional<std::string> a = modelName(), b = other->modelName();
  // One model name has to contain the other, so "X100" matches "X100 Series" while "X100" and
  // "X200" differ. A side without a model name matches nothing but itself.
  if (!a || !b || (a->find(*b) == std::string::npos && b->find(*a) == std::string::npos)) return false;
  if (connectionType() != other->connectionType()) return false;
  Dictionary p = connectionParams(), q = other->connectionParams();
  if (p.find(kSerialNumberParam) && q.find(kSerialNumberParam) && p.get(kSerialNumberParam) != q.get(kSerialNumberParam))
    return false;
  // Stricter than the serial number: as soon as one side lists addresses, both must, with at least
  // one in common. Lists [a, b] and [b, c] meet in b; [a] against no list fails.
  if (p.find(kAllIPAddressesParam) || q.find(kAllIPAddressesParam)) {
    const foundation::Array* x = p.get(kAllIPAddressesParam).array();
    const foundation::Array* y = q.get(kAllIPAddressesParam).array();
    bool meet = false;
    if (x && y)
      for (const Value& address : *x)
        meet = meet || std::find(y->begin(), y->end(), address) != y->end();
    if (!meet) return false;
  }
  if (p.find(kMACAddressParam) && q.find(kMACAddressParam) && p.get(kMACAddressParam) != q.get(kMACAddressParam))
    return false;
  return true;
}

// MARK: - Archive

bool ADMServiceInfoImp::serializeToData(Data& data) const {
  std::lock_guard guard(lock_);
  std::optional<Data> bytes = foundation::writePropertyList(Value(container_), foundation::PropertyListFormat::Binary);
  if (!bytes) return false;
  // Appends to what the caller's buffer already holds; when writing fails, the buffer is left as
  // it was.
  data.insert(data.end(), bytes->begin(), bytes->end());
  return true;
}

void ADMServiceInfoImp::deserializeFromData(const Data& data) {
  std::optional<Dictionary> serviceSpec = dictionaryFromArchive(data);
  // Unreadable data changes nothing; readable data replaces the whole dictionary instead of
  // merging into it.
  if (!serviceSpec) return;
  std::lock_guard guard(lock_);
  container_ = std::move(*serviceSpec);
  // The hash depends on the URI and service name that were just replaced.
  hash_ = 0;
  // The components are taken from the archived URI again, so an archive that holds little more
  // than a URI still yields them.
  if (auto text = textLocked(kURIProp)) mergeURIComponentsLocked(*text);
}

std::optional<Data> ADMServiceInfoImp::dataRepresentation() const {
  Data data;
  data.reserve(256);
  if (!serializeToData(data) || data.empty()) return std::nullopt;
  return data;
}

// MARK: - Delegate and run-loop binding

std::shared_ptr<ADMServiceInfoDelegate> ADMServiceInfoImp::delegate() const {
  std::lock_guard guard(lock_);
  return delegate_.lock();
}

void ADMServiceInfoImp::setDelegate(std::weak_ptr<ADMServiceInfoDelegate> delegate) {
  std::lock_guard guard(lock_);
  delegate_ = std::move(delegate);
}

std::shared_ptr<RunLoop> ADMServiceInfoImp::runLoop() const {
  std::lock_guard guard(lock_);
  return runLoop_.lock();
}

std::set<std::string> ADMServiceInfoImp::runLoopModes() const {
  std::lock_guard guard(lock_);
  return runLoopModes_;
}

void ADMServiceInfoImp::addRunLoopMode(const std::string& mode) {
  std::lock_guard guard(lock_);
  runLoopModes_.insert(mode);
}

void ADMServiceInfoImp::scheduleInRunLoop(std::shared_ptr<RunLoop> runLoop, std::optional<std::string> mode) {
  // Without a loop the calling thread's own is used, so the thread matters in that case.
  if (!runLoop) runLoop = RunLoop::current();
  const std::string name = mode.value_or(foundation::kDefaultRunLoopMode);
  std::lock_guard guard(lock_);
  std::shared_ptr<RunLoop> bound = runLoop_.lock();
  // One loop is bound at a time. The same loop with another mode adds that mode; a different loop
  // takes the port off the old one and starts with an empty set. The modes are cleared even when
  // the old loop is already gone, since they were registered there.
  if (bound != runLoop) {
    if (bound)
      for (const std::string& m : runLoopModes_) bound->removePort(stubPort_, m);
    runLoopModes_.clear();
  }
  runLoop_ = runLoop;
  addRunLoopMode(name);
  runLoop->addPort(stubPort_, name);
}

void ADMServiceInfoImp::removeFromRunLoop(const std::shared_ptr<RunLoop>& runLoop, const std::string& mode) {
  std::lock_guard guard(lock_);
  std::shared_ptr<RunLoop> bound = runLoop_.lock();
  // A loop other than the bound one, or a mode that was not registered, is ignored.
  if (!bound || bound != runLoop || !runLoopModes_.contains(mode)) return;
  bound->removePort(stubPort_, mode);
  runLoopModes_.erase(mode);
  // Taking away the last mode ends the binding, so the next resolution binds to its caller's run
  // loop.
  if (runLoopModes_.empty()) runLoop_.reset();
}

// MARK: - Resolution

void ADMServiceInfoImp::resolveWithTimeout(double seconds) {
  std::optional<std::string> type = connectionType();
  const auto& map = ADMBaseDiscovery::connectionTypeToParametersMap();
  auto it = type ? map.find(*type) : map.end();
  // A missing or unlisted connection type passes no parameter list on, which is different from
  // passing an empty one.
  resolveServiceWithParameters(it == map.end() ? std::optional<std::vector<std::string>>() : it->second, seconds);
}

void ADMServiceInfoImp::resolveServiceWithParameters(const std::optional<std::vector<std::string>>& parameters,
                                                     double seconds) {
  std::lock_guard guard(lock_);
  // One resolution at a time: a request made while another is under way is ignored, together with
  // its parameters and timeout.
  if (resolver_) return;
  // The outcome needs a run loop to be reported on, so an unbound description is bound to the
  // caller's.
  if (!runLoop_.lock()) scheduleInRunLoop(RunLoop::current(), foundation::kDefaultRunLoopMode);
  if (std::shared_ptr<ADMServiceInfoDelegate> d = delegate_.lock()) d->serviceInfoWillResolve(*this);
  std::optional<std::string> type = textLocked(kConnectionTypeProp);
  std::shared_ptr<ADMServiceResolverProtocol> resolver =
      ADMServiceResolver::sharedFactory()->newServiceResolverWithConnectionType(type);
  std::shared_ptr<RunLoop> loop = runLoop_.lock();
  if (!resolver) {
    // Without a connection type there is nobody to ask: the description is
    // unavailable, and its delegate hears so on the bound run loop.
    state_ = kDMServiceStateUnavailable;
    // The queued report holds only a weak reference, so it does not keep the description alive and
    // does nothing if it has gone by then.
    std::weak_ptr<Object> weakSelf = weak_from_this();
    Dictionary error = ADMBaseServiceResolver::errorRecord("Cannot resolve device under specified URI.");
    loop->perform(
        [weakSelf, error] {
          auto self = std::static_pointer_cast<ADMServiceInfoImp>(weakSelf.lock());
          if (!self) return;
          if (std::shared_ptr<ADMServiceInfoDelegate> d = self->delegate()) d->serviceInfoDidNotResolve(*self, error);
        },
        foundation::RunLoopModes(runLoopModes_.begin(), runLoopModes_.end()));
    return;
  }
  // Stored before the resolver starts: if it finishes during the call below,
  // serviceResolverDidFinish() can still clear it. Stored later, a finished resolver would remain
  // here and block further requests.
  resolver_ = resolver;
  // The pointer addresses the resolver-delegate base but shares ownership with this object, which
  // therefore has to be held by a shared_ptr.
  resolver->setDelegate(std::shared_ptr<ADMServiceResolverDelegate>(
      shared_from_this(), static_cast<ADMServiceResolverDelegate*>(this)));
  resolver->resolveService(std::static_pointer_cast<ADMServiceInfo>(shared_from_this()), seconds, parameters, loop,
                           runLoopModes_);
}

void ADMServiceInfoImp::stop() {
  // Declared outside the locked block, so the reference taken from resolver_ is released only
  // after lock_ is free.
  std::shared_ptr<ADMServiceResolverProtocol> resolver;
  {
    std::lock_guard guard(lock_);
    resolver = std::move(resolver_);
    resolver_.reset();
    // Nothing under way means nothing to do, so repeated calls, as from the destructor after a
    // finished resolution, have no effect.
    if (!resolver) return;
    // Detached before it is stopped, so that stopping is not reported back here as a finished
    // resolution.
    resolver->setDelegate({});
    resolver->stop();
  }
}

void ADMServiceInfoImp::serviceResolverDidFinish(ADMServiceResolverProtocol& resolver) {
  // Clears resolver_ first, so the delegate can start a new resolution from its callback.
  stop();
  std::optional<Dictionary> error = resolver.lastError();
  std::optional<Dictionary> info = resolver.resolvedInfo();
  std::shared_ptr<IDMDevice> resolvedDevice = resolver.resolvedDevice();
  // An answer without an error is still refused if its vendor is missing or not accepted; the
  // delegate then hears "did not resolve" with no error record.
  const bool accepted = !error && info && DMIsAcceptedVendorName(textIn(*info, kVendorNameProp));
  std::shared_ptr<ADMServiceInfoDelegate> d;
  std::string uriText;
  {
    std::lock_guard guard(lock_);
    if (accepted) {
      setResolvedSpec(info);
      setDevice(resolvedDevice);
    } else {
      state_ = kDMServiceStateUnavailable;
      // A device from an earlier success is dropped as well, so it is not used for a service that
      // is now unavailable.
      setDevice(nullptr);
    }
    // Fetched under the lock but called after this block, so this method does not hold lock_ while
    // the delegate runs.
    d = delegate_.lock();
    uriText = textLocked(kURIProp).value_or("(null)");
  }
  if (!accepted) removeFromUpdate();  // without lock_, as the manager may wait for a refresh
  if (accepted) {
    if (DMIsLoggingEnabled()) DMFLog("debug", "ServiceInfo: resolved service info for device '%@' device", uriText);
    if (d) d->serviceInfoDidResolve(*this);
  } else {
    if (DMIsLoggingEnabled())
      DMFLog("debug", "ServiceInfo: cannot resolve service info for device '%@' (error %@)", uriText,
             error ? Value(*error).description() : std::string("(null)"));
    if (d) d->serviceInfoDidNotResolve(*this, error);
  }
}

void ADMServiceInfoImp::setResolvedSpec(const std::optional<Dictionary>& resolvedInfo) {
  std::lock_guard guard(lock_);
  // A refused result takes over nothing: the old properties stay and only the state changes.
  if (!resolvedInfo || !DMIsAcceptedVendorName(textIn(*resolvedInfo, kVendorNameProp))) {
    state_ = kDMServiceStateUnavailable;
    return;
  }
  // Entries the answer lacks keep their old values. The setters do the side work: a model name
  // drops the cached record, parameters are merged, and a changed device name is announced.
  if (auto model = textIn(*resolvedInfo, kModelNameProp)) setModelName(model);
  if (auto vendor = textIn(*resolvedInfo, kVendorNameProp)) setVendorName(vendor);
  if (const Dictionary* params = resolvedInfo->get(kParamsProp).dictionary()) setConnectionParams(*params);
  if (auto name = textIn(*resolvedInfo, kDeviceNameProp)) setDeviceName(name);
  state_ = kDMServiceStateAvailable;
}

// MARK: - Device-name refresh

void ADMServiceInfoImp::updateDeviceNameIfNeeded() const {
  // The manager is called without lock_: a removal waits for a running
  // refresh, which itself takes lock_.
  auto* self = const_cast<ADMServiceInfoImp*>(this);
  // The decision is made and recorded under lock_, and the manager is called afterwards. As
  // refreshArmed_ changes in the same step, two threads arriving together cannot both register the
  // object.
  bool arm = false, disarm = false;
  {
    std::lock_guard guard(lock_);
    const bool wanted =
        container_.get(kShouldUpdateDeviceNameProp).boolValue(false) && container_.find(kDeviceNameProp);
    if (wanted && !refreshArmed_) {
      // Remembered as the place to report a new name if the description is not bound to a run
      // loop.
      refreshRunLoop_ = RunLoop::current();
      refreshArmed_ = arm = true;
    } else if (!wanted && refreshArmed_) {
      refreshArmed_ = false;
      disarm = true;
    }
  }
  if (arm)
    ADMUpdateQueueManager::sharedUpdateManager()->addObject(self, &ADMServiceInfoImp::updateDeviceName,
                                                            kDMDefaultUpdateTimerInterval);
  if (disarm) ADMUpdateQueueManager::sharedUpdateManager()->removeObject(self, &ADMServiceInfoImp::updateDeviceName);
}

void ADMServiceInfoImp::updateDeviceName() {
  // On the update queue's thread. The destructor removes the registration
  // (waiting for a running call) before the object goes, so `this` is alive.
  // A thread that holds lock_ may be waiting for this call to end (a removal
  // waits for a running refresh): never block on lock_ here, skip the round.
  Dictionary snapshot;
  std::optional<std::string> old;
  std::shared_ptr<ADMIOProvider> provider;
  std::shared_ptr<RunLoop> owner;
  foundation::RunLoopModes modes{foundation::kCommonRunLoopModes};
  {
    // The properties are copied here so that the slow work below, making the device and asking its
    // name, runs without lock_.
    std::unique_lock guard(lock_, std::try_to_lock);
    if (!guard.owns_lock()) return;
    snapshot = container_;
    old = textLocked(kDeviceNameProp);
    provider = ioProvider();
    owner = runLoop_.lock();
    // The bound loop comes first; the one noted when the refresh was armed serves only without it.
    if (!owner) owner = refreshRunLoop_.lock();
    modes.insert(modes.end(), runLoopModes_.begin(), runLoopModes_.end());
  }
  std::shared_ptr<IDMDevice> dev;
  {
    std::lock_guard guard(deviceLock_);
    if (!device_ && provider)
      device_ = IDMDevice::newDevice(provider->implementorClassForProtocolWithName(IDMDevice::protocol()->name),
                                     snapshot, nullptr);
    dev = device_;
  }
  std::optional<std::string> name = dev ? dev->name() : std::nullopt;
  // No answer is not taken as a change: the old name stays and the next round asks again.
  if (!name || name == old) return;
  if (DMIsLoggingEnabled())
    DMFLog("debug2", "The name of device %@ changed to %@", old.value_or("(null)"), *name);
  if (!owner || owner->hasEnded()) return;  // nobody owns the observations any more
  std::weak_ptr<Object> weakSelf = weak_from_this();
  owner->perform(
      [weakSelf, name] {
        // The name is set on the owner's loop, not on the update thread, so observers are notified
        // there. setDeviceName() compares once more, as the name may have changed while this was
        // queued.
        if (auto self = std::static_pointer_cast<ADMServiceInfoImp>(weakSelf.lock())) self->setDeviceName(name);
      },
      modes);
}

void ADMServiceInfoImp::removeFromUpdate() const {
  {
    std::lock_guard guard(lock_);
    if (!container_.get(kShouldUpdateDeviceNameProp).boolValue(false)) return;
    // Only the registration ends; the property stays on. A later deviceName() therefore arms the
    // refresh again if a name is stored.
    refreshArmed_ = false;
  }
  ADMUpdateQueueManager::sharedUpdateManager()->removeObject(const_cast<ADMServiceInfoImp*>(this));
}

std::shared_ptr<ADMObjectCache> ADMServiceInfoImp::cache() const {
  // Covers both look-up and attachment, so two threads asking first at the same time get the same
  // cache.
  std::lock_guard guard(cacheLock_);
  if (auto existing = com_qx_dmf_associatedObjectForKey(this, kDMObjectCacheKey))
    return std::static_pointer_cast<ADMObjectCache>(existing);
  std::shared_ptr<ADMObjectCache> made = ADMObjectCache::objectCache();
  // Attached under the key that is looked up above; the cast there relies on nothing but an
  // ADMObjectCache being stored under it.
  com_qx_dmf_setStrongAssociatedObject(this, made, kDMObjectCacheKey, true);
  return made;
}
