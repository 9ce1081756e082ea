// The provider registry and its once-only makers notification.
#include "core/device/ADMBaseFactory.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/runtime/ADMBaseObject.h"
#include "core/runtime/ADMInterface.h"
#include "core/runtime/ADMLogger.h"
#include "core/runtime/ADMPlugInManager.h"
#include "core/runtime/DMObjectExtension.h"
#include "foundation/notification_center.h"
#include "foundation/url.h"

namespace {

const char kRegisteredServiceProviderMakersKey[] = "RegisteredServiceProviderMakers";
using MakerMap = std::map<const DMObjCProtocol*, DMServiceProviderMaker>;

// The registry, attached to the class, made on first use.
std::shared_ptr<MakerMap> registryLocked() {
  const void* owner = DMClassOwner<ADMBaseFactory>();
  if (auto existing = com_qx_dmf_associatedObjectForKey(owner, kRegisteredServiceProviderMakersKey))
    return std::static_pointer_cast<MakerMap>(existing);
  auto made = std::make_shared<MakerMap>();
  com_qx_dmf_setStrongAssociatedObject(owner, made, kRegisteredServiceProviderMakersKey, false);
  return made;
}

// A once guard that knows its poster: a re-entrant call from the posting
// thread is told so instead of waiting on itself.
struct MakersPost {
  std::mutex lock;
  std::condition_variable done;
  enum class State { NotPosted, Posting, Posted } state = State::NotPosted;
  std::thread::id poster;

  static MakersPost& shared() {
    static MakersPost* post = new MakersPost;  // lives as long as the process
    return *post;
  }

  void ensurePosted() {
    std::unique_lock guard(lock);
    if (state == State::Posted) return;
    if (state == State::Posting) {
      if (poster == std::this_thread::get_id()) {
        if (DMIsLoggingEnabled())
          DMFLog("errors", "ServiceFactory: provider lookup from within the %@ notification answers the makers "
                           "registered so far", kDMRegisterServiceProviderMakersNotification);
        return;
      }
      done.wait(guard, [&] { return state == State::Posted; });
      return;
    }
    state = State::Posting;
    poster = std::this_thread::get_id();
    guard.unlock();
    foundation::NotificationCenter::defaultCenter().postNotificationName(kDMRegisterServiceProviderMakersNotification);
    guard.lock();
    state = State::Posted;
    done.notify_all();
  }
};

}  // namespace

std::shared_ptr<foundation::Object> ADMBaseFactory::implementerWithInterface(
    const DMObjCProtocol* protocol, const std::shared_ptr<ADMServiceInfo>& serviceInfo) const {
  if (!protocol || !serviceInfo) return nullptr;
  std::optional<std::string> uri = serviceInfo->uri();
  if (!uri) return nullptr;
  std::optional<foundation::Url> url = foundation::Url::fromString(*uri);
  if (!url || url->scheme().empty()) return nullptr;
  std::string scheme = url->scheme();
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  DMClassRef cls = ADMPlugInManager::sharedManager()->implementorForProtocol(
      protocol, foundation::Dictionary{{kDMMockScheme, scheme}});
  return DMNewInstanceWithServiceInfo(cls, serviceInfo);
}

void ADMBaseFactory::registerProviderClass(const DMClassRef&) {}

std::optional<std::string> ADMBaseFactory::providerRegisterationNameForProtocol(const DMObjCProtocol* protocol) {
  if (!protocol) return std::nullopt;
  return DMGetObjCProtocolName(protocol) + "-Provider";
}

std::map<const DMObjCProtocol*, DMServiceProviderMaker> ADMBaseFactory::registeredServiceProviderMakers() {
  std::lock_guard guard(DMClassLock(DMClassOwner<ADMBaseFactory>()));
  return *registryLocked();
}

void ADMBaseFactory::registerProviderMaker(DMServiceProviderMaker maker, const DMObjCProtocol* protocol) {
  if (!maker || !protocol) return;
  std::lock_guard guard(DMClassLock(DMClassOwner<ADMBaseFactory>()));
  (*registryLocked())[protocol] = std::move(maker);
}

std::shared_ptr<foundation::Object> ADMBaseFactory::serviceProviderForProtocol(
    const DMObjCProtocol* protocol, const std::shared_ptr<ADMServiceInfo>& serviceInfo) {
  MakersPost::shared().ensurePosted();
  if (!protocol) return nullptr;
  MakerMap snapshot = registeredServiceProviderMakers();
  auto it = snapshot.find(protocol);
  if (it == snapshot.end()) return nullptr;
  return it->second(serviceInfo);
}
