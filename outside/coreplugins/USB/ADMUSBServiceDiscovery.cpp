// The "USB" plug-in's discovery session.
#include "coreplugins/USB/ADMUSBServiceDiscovery.h"

#include <linux/netlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "core/device/ADMServiceInfo.h"
#include "core/device/DMServiceKeys.h"
#include "core/runtime/ADMLogger.h"
#include "coreplugins/USB/ADMUSBDevice.h"
#include "foundation/class_registry.h"
#include "foundation/run_loop_source.h"
#include "foundation/timer.h"
#include "usb/registry.h"

using foundation::Dictionary;

namespace {

const foundation::ClassRegistration<ADMUSBServiceDiscovery> kClass{
    {.name = "ADMUSBServiceDiscovery", .superclass = "ADMServiceDiscoveryBase", .protocols = {"IDMServiceDiscovery"}}};

// A device as one read saw it: location, IDs and serial number.
using DeviceKey = std::tuple<std::int64_t, std::int64_t, std::int64_t, std::string>;

// The reads of one session; lives on the shared discovery thread.
class USBScan final : public std::enable_shared_from_this<USBScan> {
 public:
  explicit USBScan(ADMUSBServiceDiscovery& session)
      : session_(std::static_pointer_cast<ADMUSBServiceDiscovery>(session.shared_from_this())),
        channel_(session.serviceName()),
        resolve_(session.resolveParameters()),
        skipReachabilityCheck_(session.parameters().get(kDMSkipReachabilityCheckProp).boolValue(false)) {}
  ~USBScan() { end(); }

  bool begin();
  void end();

 private:
  void read();
  void drainEvents();
  std::shared_ptr<ADMServiceInfo> describe(const usb::Registry::Node& node, DeviceKey* key) const;
  void announce(const std::shared_ptr<ADMServiceInfo>& service, bool removed) {
    if (auto session = session_.lock()) session->announceService(service, removed);
  }

  std::weak_ptr<ADMUSBServiceDiscovery> session_;
  const std::string channel_;
  const std::optional<std::vector<std::string>> resolve_;
  const bool skipReachabilityCheck_;
  std::map<DeviceKey, std::shared_ptr<ADMServiceInfo>> reported_;
  std::shared_ptr<foundation::Timer> timer_;
  int events_ = -1;
  std::shared_ptr<foundation::RunLoopSource> eventSource_;
};

bool USBScan::begin() {
  auto loop = foundation::RunLoop::current();
  std::weak_ptr<USBScan> weak = weak_from_this();
  // The kernel's device events: any of them makes the next read come now.
  events_ = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
  sockaddr_nl address{};
  address.nl_family = AF_NETLINK;
  address.nl_groups = 1;
  if (events_ >= 0 && ::bind(events_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    eventSource_ = foundation::RunLoopSource::createForDescriptor(
        events_, foundation::DescriptorEvents::Readable, [weak](foundation::DescriptorEvents) {
          if (auto scan = weak.lock()) scan->drainEvents();
        });
    loop->addSource(eventSource_, foundation::kDefaultRunLoopMode);
  } else {
    if (DMIsLoggingEnabled()) DMFLog("debug", "USB discovery: no kernel device events; reading at the interval only");
    if (events_ >= 0) ::close(events_);
    events_ = -1;
  }
  timer_ = foundation::Timer::create(foundation::Date::now(), DMUSBDiscoveryInterval(), true,
                                     [weak](foundation::Timer&) {
                                       if (auto scan = weak.lock()) scan->read();
                                     });
  loop->addTimer(timer_, foundation::kDefaultRunLoopMode);
  return true;
}

void USBScan::end() {
  if (timer_) timer_->invalidate();
  timer_.reset();
  if (eventSource_) eventSource_->invalidate();
  eventSource_.reset();
  if (events_ >= 0) ::close(events_);
  events_ = -1;
  reported_.clear();
}

void USBScan::drainEvents() {
  char buffer[8192];
  bool any = false;
  while (::recv(events_, buffer, sizeof buffer, 0) > 0) any = true;
  if (any) read();
}

std::shared_ptr<ADMServiceInfo> USBScan::describe(const usb::Registry::Node& node, DeviceKey* key) const {
  const foundation::Value& location = node.properties.get(usb::kLocationIDKey);
  if (!location.isInteger()) return nullptr;
  Dictionary params{{kUSBLocationIDParam, location}};
  if (node.properties.contains(usb::kVendorIDKey)) params.set(kUSBVendorIDParam, node.properties.get(usb::kVendorIDKey));
  if (node.properties.contains(usb::kProductIDKey))
    params.set(kUSBProductIDParam, node.properties.get(usb::kProductIDKey));
  Dictionary serviceSpec{{kConnectionTypeProp, kUSBConnectionType},
                  {kDMSkipReachabilityCheckProp, skipReachabilityCheck_},
                  {kParamsProp, params}};
  // What the device itself answers, also the strings sysfs does not show.
  auto device = std::make_shared<ADMUSBDevice>();
  if (!device->initFromInfo(serviceSpec, nullptr)) return nullptr;
  std::optional<Dictionary> answer = device->retrieveParameters(resolve_, nullptr);
  if (!answer) return nullptr;
  const std::string* vendor = answer->get(kVendorNameProp).string();
  if (!vendor || !DMIsAcceptedVendorName(*vendor)) return nullptr;
  if (!skipReachabilityCheck_ && !device->isReachable()) return nullptr;
  const Dictionary* found = answer->get(kParamsProp).dictionary();
  Dictionary foundParams = found ? *found : params;
  auto asked = [&](const char* name) {
    return !resolve_ || std::find(resolve_->begin(), resolve_->end(), name) != resolve_->end();
  };
  if (!asked(kSerialNumberParam)) foundParams.erase(kSerialNumberParam);
  serviceSpec.set(kServiceNameProp, channel_);
  serviceSpec.set(kVendorNameProp, *vendor);
  if (const std::string* model = answer->get(kModelNameProp).string()) {
    serviceSpec.set(kModelNameProp, *model);
    if (asked(kDeviceNameProp)) serviceSpec.set(kDeviceNameProp, *model);
  }
  *key = DeviceKey{location.integerValue(), foundParams.get(kUSBVendorIDParam).integerValue(-1),
                   foundParams.get(kUSBProductIDParam).integerValue(-1),
                   found ? found->get(kSerialNumberParam).stringValue() : std::string()};
  serviceSpec.set(kParamsProp, std::move(foundParams));
  return ADMServiceInfo::serviceInfoWithSpec(serviceSpec);
}

void USBScan::read() {
  auto nodes = usb::Registry::shared()->devices();
  std::map<DeviceKey, std::shared_ptr<ADMServiceInfo>> now;
  for (const usb::Registry::Node& node : nodes.value_or(std::vector<usb::Registry::Node>{})) {
    DeviceKey key;
    if (auto known = std::find_if(reported_.begin(), reported_.end(),
                                  [&](const auto& entry) {
                                    return std::get<0>(entry.first) ==
                                           node.properties.get(usb::kLocationIDKey).integerValue(-2);
                                  });
        known != reported_.end() &&
        std::get<1>(known->first) == node.properties.get(usb::kVendorIDKey).integerValue(-1) &&
        std::get<2>(known->first) == node.properties.get(usb::kProductIDKey).integerValue(-1)) {
      now.insert(*known);  // the same device as before: not asked again
      continue;
    }
    if (auto service = describe(node, &key)) now.emplace(key, std::move(service));
  }
  for (const auto& [key, service] : reported_)
    if (!now.contains(key)) announce(service, true);
  for (const auto& [key, service] : now)
    if (!reported_.contains(key)) announce(service, false);
  reported_ = std::move(now);
}

}  // namespace

bool ADMUSBServiceDiscovery::initWithServiceName(const std::string& serviceName, const std::string& connectionType,
                                                 const Dictionary& parameters) {
  return initWithProvider<DMThreadDiscoveryProvider<ADMUSBServiceDiscovery, USBScan>>(serviceName, connectionType,
                                                                                      parameters);
}
