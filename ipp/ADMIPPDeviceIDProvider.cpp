// The device-ID provider, and its class's registration with whoever posts
// "ADMDeviceIDAccess-Provider".
#include "ipp/ADMIPPDeviceIDProvider.h"

#include <cctype>

#include "core/device/ADMBaseFactory.h"
#include "core/device/ADMDataChannelFactory.h"
#include "core/device/DMServiceKeys.h"
#include "core/runtime/DMRunLoopExtension.h"
#include "foundation/class_registry.h"
#include "foundation/notification_center.h"
#include "ipp/ADMIPPServiceFactory.h"
#include "ipp/IPPRequest.h"

namespace {

// Registers the protocol and the provider class while the process's statics are initialized, and
// observes the provider notification so that a poster is handed the class. A provider accepts a
// service in initWithServiceInfo and then reads the device ID through an IPP printer object. The
// synchronous read makes a printer for itself, while the scheduled read uses the kept one, which
// scheduleInRunLoop puts on a run loop. Both clear lastError() at the start and leave a read
// failure there.
const DMObjCProtocol kDeviceIDAccessProtocol{
    "ADMDeviceIDAccess", {}, {"deviceID", "deviceIDWithCounter:timeout:", "scheduleRequestWithUserInfo:"}};
// Statics of one file are initialized in the order they are written, so the protocol stays above
// this registration and above kObserving, which also uses it.
const DMProtocolRegistration kDeviceIDAccessRegistration(&kDeviceIDAccessProtocol);

const foundation::ClassRegistration<ADMIPPDeviceIDProvider> kProviderClass{
    {.name = "ADMIPPDeviceIDProvider",
     .superclass = "ADMServiceInterfaceImp",
     .protocols = {"ADMDeviceIDAccess"},
     .initializers = {{kDMInitWithServiceInfo,
                       ADMInterfaceInitialization::initializerFor<ADMIPPDeviceIDProvider>()}}}};

// Sends registerProviderClass with the provider's class to the notification's
// object: a factory instance, or a registered class that answers it (an
// initializer "registerProviderClass" taking the class).
void registerWith(const foundation::Notification& notification) {
  if (auto factory = notification.objectAs<ADMBaseFactory>()) {
    factory->registerProviderClass(ADMIPPDeviceIDProvider::providerClass());
    return;
  }
  std::shared_ptr<const foundation::ClassDescription> cls;
  // An instance gives its class directly. Otherwise the notification's object may be a class
  // description itself, which the loop finds by comparing addresses; once cls is set, no later
  // candidate replaces it.
  if (auto object = notification.objectAs<foundation::Object>()) cls = foundation::ClassRegistry::classOf(*object);
  for (const auto& candidate : foundation::ClassRegistry::allClasses())
    if (!cls && candidate.get() == notification.object()) cls = candidate;
  if (!cls) return;
  using Register = void(const DMClassRef&);
  // The lookup is by name and by signature. A class without such an initializer is passed over
  // silently.
  if (const auto* registerClass = cls->initializer<Register>("registerProviderClass"))
    (*registerClass)(ADMIPPDeviceIDProvider::providerClass());
}

// Observes for the life of the process: every posting registers again.
const bool kObserving = [] {
  auto name = ADMBaseFactory::providerRegisterationNameForProtocol(ADMDeviceIDAccess::protocol());
  foundation::NotificationCenter::defaultCenter().addObserverForName(*name, nullptr, registerWith);
  return true;
}();

// With position 0, rfind tries a match only at the start: "_ipps._tcp" with the prefix "_ipp"
// gives 0, while "x_ipp" gives npos.
bool startsWith(const std::string& text, std::string_view prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

const DMObjCProtocol* ADMDeviceIDAccess::protocol() { return &kDeviceIDAccessProtocol; }

// The cast only mentions kObserving. The observer is added when that static is initialized, not by
// this call.
const DMClassRef& ADMIPPDeviceIDProvider::providerClass() {
  (void)kObserving;
  return kProviderClass.description();
}

// The base class must accept the service first. After that a URI is required, and any one of the
// three tests below is enough; a service that meets none is refused.
bool ADMIPPDeviceIDProvider::initWithServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo) {
  if (!ADMServiceInterfaceImp::initWithServiceInfo(serviceInfo)) return false;
  auto uri = serviceInfo->uri();
  if (!uri) return false;
  // Without a colon, find gives npos and the whole URI is taken as the scheme. Lowercasing lets
  // "IPPUSB:" match like "ippusb:".
  std::string scheme = uri->substr(0, uri->find(':'));
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (scheme == kDMIPPUSBScheme) return true;
  if (serviceInfo->serviceName() == std::string(kDMIPPChannelName)) return true;
  if (serviceInfo->connectionType() == std::string(kUSBConnectionType)) {
    const auto parameters = serviceInfo->connectionParams();
    const auto* type = parameters.find(kBonjourServiceTypeParam);
    if (type && type->string() && startsWith(*type->string(), "_ipp")) return true;
  }
  return false;
}

// The lock lets callers on several threads share one printer. A null result is not kept as an
// answer: the next call tries again.
std::shared_ptr<IDMIPPPrinter> ADMIPPDeviceIDProvider::printer() {
  std::lock_guard lock(printerLock_);
  if (!printer_) printer_ = ADMIPPServiceFactory::create()->IPPPrinterWithServiceInfo(serviceInfo());
  return printer_;
}

// Asking may create the kept printer, hence the const_cast in a const method.
bool ADMIPPDeviceIDProvider::isAvailable() const {
  auto printer = const_cast<ADMIPPDeviceIDProvider*>(this)->printer();
  return printer && printer->isAvailable();
}

foundation::Dictionary ADMIPPDeviceIDProvider::readParameters(double timeout) const {
  foundation::Dictionary parameters = this->parameters().value_or(foundation::Dictionary{});
  // A timeout of 0 means none was given, so a value already in the provider's parameters stays; 5
  // would replace it for this read only, since the dictionary is a copy.
  if (timeout != 0) parameters.set(kDMParameterOperationTimeoutKey, timeout);
  return parameters;
}

// Without an error this changes nothing, so callers clear lastError() before the read starts.
void ADMIPPDeviceIDProvider::setReadFailure(const std::optional<foundation::Error>& error) {
  if (!error) return;
  auto failure = std::make_shared<foundation::Error>(kDMDeviceIDErrorDomain, kDMDeviceIDErrorReadFailed);
  failure->setUnderlyingError(std::make_shared<foundation::Error>(*error));
  setLastError(foundation::PropertyDictionary{{kDMErrorObject, std::shared_ptr<const foundation::Error>(failure)}});
}

// The counter and the data channel are ignored; only the timeout affects the read.
std::optional<std::string> ADMIPPDeviceIDProvider::deviceIDWithCounter(std::int32_t, const std::shared_ptr<void>&,
                                                                       double timeout) {
  setLastError(std::nullopt);
  // A printer of its own, so a read never disturbs the kept printer's schedule.
  auto printer = ADMIPPServiceFactory::create()->IPPPrinterWithServiceInfo(serviceInfo());
  if (!printer) return std::nullopt;
  printer->setParameters(readParameters(timeout));
  auto loop = foundation::RunLoop::current();
  // The mode must be the one the wait below runs, and the removal at the end must name the same
  // loop and mode.
  printer->scheduleInRunLoop(loop, kDMDeviceIDSyncMode);
  bool done = false;
  std::optional<std::string> deviceID;
  // The callback writes to this function's locals by reference, so the function waits for done
  // before it returns. A reply delivered within this very call sets done early, and the wait is
  // skipped.
  auto request = printer->scheduleRetrieveAttributes(
      {kDMDeviceIDAttribute},
      [&](const std::optional<DMIPPAttributes>& attributes, const std::optional<foundation::Error>& error) {
        done = true;
        if (attributes)
          if (const auto* value = attributes->find(kDMDeviceIDAttribute); value && value->string()) deviceID = *value->string();
        setReadFailure(error);
      });
  // Nothing sent and nothing told: there is nothing to wait for.
  while (!done && request) com_qx_dmf_runMode(*loop, kDMDeviceIDSyncMode, 1.0);
  printer->removeFromRunLoop(loop, kDMDeviceIDSyncMode);
  return deviceID;
}

// The counter is ignored here too. The delegate hears of the request before it is handed to the
// printer, so this notice comes ahead of the reply even if the reply is immediate.
void ADMIPPDeviceIDProvider::scheduleRequestWithCounter(std::int32_t, double timeout, std::any userInfo) {
  setLastError(std::nullopt);
  if (auto delegate = delegate_.lock()) delegate->deviceIDProviderWillSendRequestWithUserInfo(*this, userInfo);
  auto printer = this->printer();
  if (!printer) return;
  printer->setParameters(readParameters(timeout));
  // The callback's shared reference keeps the provider alive until the reply. The provider must
  // already be owned by a shared_ptr for shared_from_this to work.
  auto self = std::static_pointer_cast<ADMIPPDeviceIDProvider>(shared_from_this());
  printer->scheduleRetrieveAttributes(
      {kDMDeviceIDAttribute},
      [self, userInfo](const std::optional<DMIPPAttributes>& attributes, const std::optional<foundation::Error>& error) {
        // The failure is stored before the delegate is told, so the delegate can read lastError()
        // inside its callback.
        self->setReadFailure(error);
        std::optional<std::string> deviceID;
        if (attributes)
          if (const auto* value = attributes->find(kDMDeviceIDAttribute); value && value->string()) deviceID = *value->string();
        // The delegate is looked up again at reply time: one set meanwhile gets the answer, and
        // one already destroyed is skipped. An absent or non-string attribute arrives as an empty
        // optional.
        if (auto delegate = self->delegate_.lock()) delegate->deviceIDProviderDidReceiveDeviceID(*self, deviceID, userInfo);
      });
}

void ADMIPPDeviceIDProvider::scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode) {
  // The hold is taken even when there is no printer, which keeps it paired with the removal.
  scheduleHolds_.push_back(std::static_pointer_cast<ADMIPPDeviceIDProvider>(shared_from_this()));
  if (auto printer = this->printer()) printer->scheduleInRunLoop(runLoop, mode);
}

void ADMIPPDeviceIDProvider::removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode) {
  if (auto printer = this->printer()) printer->removeFromRunLoop(runLoop, mode);
  // A removal without an earlier schedule has no hold to drop. After two schedules and one
  // removal, one hold remains and the provider stays alive.
  if (scheduleHolds_.empty()) return;
  auto hold = std::move(scheduleHolds_.back());  // may be the last reference: let go after the member is gone
  scheduleHolds_.pop_back();
}

// Unlike a read failure, this error has no underlying error, as no printer was asked.
void ADMIPPDeviceIDProvider::setUnsupported() {
  setLastError(foundation::PropertyDictionary{
      {kDMErrorObject, std::make_shared<const foundation::Error>(kDMDeviceIDErrorDomain, kDMDeviceIDErrorUnsupported)}});
}

void ADMIPPDeviceIDProvider::addObserver(const void*, const std::string&) { setUnsupported(); }
void ADMIPPDeviceIDProvider::removeObserver(const void*) { setUnsupported(); }
void ADMIPPDeviceIDProvider::setErrorObserver(const void*, const std::string&) { setUnsupported(); }
