// The printer factory and the printer maker's registration: when the library
// is loaded it observes Core's makers notification, which Core posts once,
// before its first provider lookup; a library loaded later never registers.
#include "ipp/ADMIPPServiceFactory.h"

#include <atomic>

#include "foundation/notification_center.h"
#include "ipp/ADMIPPObjectImp.h"

namespace {

// Makes printer objects and offers a maker for them to Core. Constructing kMakerRegistration at
// load time installs an observer; when the notification arrives, the observer registers the maker,
// which later asks a new factory for the printer of a service. gRegistered is set in the same
// callback and is what isRegistered() answers.
std::atomic<bool> gRegistered{false};

struct MakerRegistration {
  MakerRegistration() {
    token = foundation::NotificationCenter::defaultCenter().addObserverForName(
        kDMRegisterServiceProviderMakersNotification, nullptr, [this](const foundation::Notification&) {
          if (gRegistered.exchange(true)) return;
          // token is read through this, which stays valid because the one MakerRegistration is the
          // static kMakerRegistration.
          foundation::NotificationCenter::defaultCenter().removeObserver(token);
          ADMBaseFactory::registerProviderMaker(
              [](const std::shared_ptr<ADMServiceInfo>& serviceInfo) -> std::shared_ptr<foundation::Object> {
                return ADMIPPServiceFactory::create()->IPPPrinterObjectWithServiceInfo(serviceInfo);
              },
              IDMIPPPrinter::protocol());
        });
  }
  foundation::ObserverToken token;
};

const MakerRegistration kMakerRegistration;

}  // namespace

std::shared_ptr<ADMIPPServiceFactory> ADMIPPServiceFactory::create() { return std::make_shared<ADMIPPServiceFactoryImp>(); }

bool ADMIPPServiceFactory::isRegistered() { return gRegistered; }

std::shared_ptr<foundation::Object> ADMIPPServiceFactoryImp::IPPPrinterObjectWithServiceInfo(
    const std::shared_ptr<ADMServiceInfo>& serviceInfo) {
  if (!serviceInfo) return nullptr;
  // Asked first, so an implementation found here takes the place of ADMIPPPrinterImp.
  if (auto mock = implementerWithInterface(IDMIPPPrinter::protocol(), serviceInfo)) return mock;
  auto printer = std::make_shared<ADMIPPPrinterImp>();
  if (!printer->initWithServiceInfo(serviceInfo)) return nullptr;
  return printer;
}

std::shared_ptr<IDMIPPPrinter> ADMIPPServiceFactoryImp::IPPPrinterWithServiceInfo(
    const std::shared_ptr<ADMServiceInfo>& serviceInfo) {
  // The cast passes null through and also gives null for an object that is not an IDMIPPPrinter.
  return std::dynamic_pointer_cast<IDMIPPPrinter>(IPPPrinterObjectWithServiceInfo(serviceInfo));
}
