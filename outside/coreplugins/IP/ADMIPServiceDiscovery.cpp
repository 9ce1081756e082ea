// The "IP" plug-in's discovery session.
#include "coreplugins/IP/ADMIPServiceDiscovery.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>


#include "core/device/ADMServiceInfo.h"
#include "core/device/DMDeviceID.h"
#include "core/device/DMServiceKeys.h"
#include "core/runtime/ADMLogger.h"
#include "coreplugins/IP/DMSNMPDeviceID.h"
#include "foundation/class_registry.h"
#include "foundation/run_loop_source.h"
#include "foundation/timer.h"

using foundation::Dictionary;

namespace {

const foundation::ClassRegistration<ADMIPServiceDiscovery> kClass{
    {.name = "ADMIPServiceDiscovery", .superclass = "ADMServiceDiscoveryBase", .protocols = {"IDMServiceDiscovery"}}};

std::optional<std::string> nonEmpty(std::optional<std::string> text) {
  if (text && text->empty()) return std::nullopt;
  return text;
}

class IPProbe;

// One address of the target list and its SNMP session.
struct Target {
  IPProbe* probe = nullptr;
  std::string host;
  void* session = nullptr;
  std::shared_ptr<foundation::RunLoopSource> source;
  bool awaiting = false;  // the last request is not answered yet
  int misses = 0;
  std::shared_ptr<ADMServiceInfo> found;
};

// The probes of one session; lives on the shared discovery thread.
class IPProbe final : public std::enable_shared_from_this<IPProbe> {
 public:
  explicit IPProbe(ADMIPServiceDiscovery& session)
      : session_(std::static_pointer_cast<ADMIPServiceDiscovery>(session.shared_from_this())),
        channel_(session.serviceName()),
        resolve_(session.resolveParameters()),
        skipReachabilityCheck_(session.parameters().get(kDMSkipReachabilityCheckProp).boolValue(false)),
        settings_(DMIPDiscoverySettings::fromEnvironment()),
        snmp_(DMSNMPSettings::fromEnvironment()) {}

  // Both on the discovery thread.
  bool begin();
  void end();

 private:
  void round();
  void answered(Target& target, const std::optional<std::string>& deviceID);
  std::shared_ptr<ADMServiceInfo> describe(const Target& target, const std::string& deviceID) const;
  void announce(const std::shared_ptr<ADMServiceInfo>& service, bool removed);
  static int callback(int operation, netsnmp_session*, int, netsnmp_pdu* pdu, void* magic);

  std::weak_ptr<ADMIPServiceDiscovery> session_;
  const std::string channel_;
  const std::optional<std::vector<std::string>> resolve_;
  const bool skipReachabilityCheck_;
  const DMIPDiscoverySettings settings_;
  const DMSNMPSettings snmp_;
  std::vector<std::unique_ptr<Target>> targets_;
  std::shared_ptr<foundation::Timer> timer_;
};

bool IPProbe::begin() {
  DMSNMPInitialize();
  auto loop = foundation::RunLoop::current();
  for (const std::string& host : settings_.targets) {
    auto peer = DMSNMPPeerName(host, snmp_.port);
    if (!peer) {
      if (DMIsLoggingEnabled()) DMFLog("errors", "IP discovery: '%@' is no host name or address", DMLogEscaped(host));
      continue;
    }
    netsnmp_session templ;
    snmp_sess_init(&templ);
    templ.peername = peer->data();
    templ.version = SNMP_VERSION_2c;
    std::string community = snmp_.community;
    templ.community = reinterpret_cast<u_char*>(community.data());
    templ.community_len = community.size();
    // Silence is counted by the rounds; Net-SNMP retries nothing itself.
    templ.timeout = static_cast<long>(std::min(snmp_.requestTimeout, settings_.interval) * 1e6);
    templ.retries = 0;
    void* handle = ADMSNMPUtils::openSNMPSession(&templ);
    netsnmp_transport* transport = handle ? snmp_sess_transport(handle) : nullptr;
    if (!transport || transport->sock < 0 || transport->sock >= FD_SETSIZE) {
      if (handle) snmp_sess_close(handle);
      continue;
    }
    auto target = std::make_unique<Target>();
    target->probe = this;
    target->host = host;
    target->session = handle;
    Target* raw = target.get();
    target->source = foundation::RunLoopSource::createForDescriptor(
        transport->sock, foundation::DescriptorEvents::Readable, [raw](foundation::DescriptorEvents) {
          fd_set fds;
          FD_ZERO(&fds);
          FD_SET(snmp_sess_transport(raw->session)->sock, &fds);
          snmp_sess_read(raw->session, &fds);
        });
    loop->addSource(target->source, foundation::kDefaultRunLoopMode);
    targets_.push_back(std::move(target));
  }
  if (targets_.empty()) return true;  // nothing to ask: finds nothing
  std::weak_ptr<IPProbe> weak = weak_from_this();
  timer_ = foundation::Timer::create(foundation::Date::now(), settings_.interval, true, [weak](foundation::Timer&) {
    if (auto probe = weak.lock()) probe->round();
  });
  loop->addTimer(timer_, foundation::kDefaultRunLoopMode);
  return true;
}

void IPProbe::end() {
  if (timer_) timer_->invalidate();
  timer_.reset();
  for (auto& target : targets_) {
    target->source->invalidate();
    snmp_sess_close(target->session);
  }
  targets_.clear();
}

void IPProbe::round() {
  for (auto& target : targets_) {
    snmp_sess_timeout(target->session);  // drops what the last round left unanswered
    if (target->awaiting && ++target->misses >= settings_.missedProbes && target->found) {
      announce(target->found, true);
      target->found.reset();
    }
    netsnmp_pdu* request = DMSNMPNewDeviceIDRequest();
    if (snmp_sess_async_send(target->session, request, &IPProbe::callback, target.get()) == 0) {
      snmp_free_pdu(request);
    }
    target->awaiting = true;
  }
}

int IPProbe::callback(int operation, netsnmp_session*, int, netsnmp_pdu* pdu, void* magic) {
  auto* target = static_cast<Target*>(magic);
  if (operation == NETSNMP_CALLBACK_OP_RECEIVED_MESSAGE) target->probe->answered(*target, DMSNMPDeviceIDOfResponse(pdu));
  return 1;
}

void IPProbe::answered(Target& target, const std::optional<std::string>& deviceID) {
  target.awaiting = false;
  target.misses = 0;
  if (!deviceID || target.found) return;
  std::optional<std::string> vendor;
  ParseDeviceStatusCFString(deviceID, nullptr, &vendor, nullptr);
  if (!DMIsAcceptedVendorName(vendor)) {
    if (DMIsLoggingEnabled())
      DMFLog("debug", "IP discovery: %@ is not a device of ours (device ID '%@')", DMLogEscaped(target.host),
             DMLogEscaped(*deviceID));
    return;
  }
  target.found = describe(target, *deviceID);
  if (target.found) announce(target.found, false);
}

std::shared_ptr<ADMServiceInfo> IPProbe::describe(const Target& target, const std::string& deviceID) const {
  auto asked = [&](const char* name) {
    return !resolve_ || std::find(resolve_->begin(), resolve_->end(), name) != resolve_->end();
  };
  std::optional<std::string> model, vendor, description;
  ParseDeviceStatusCFString(deviceID, &model, &vendor, &description);
  Dictionary params{{kIPAddressParam, target.host}};
  if (asked(kSerialNumberParam))
    if (auto serial = nonEmpty(DeviceIDCreateValueList(deviceID, std::string("SERN:"), std::string("SN:"))))
      params.set(kSerialNumberParam, *serial);
  Dictionary serviceSpec{{kConnectionTypeProp, kSocketConnectionType},
                  {kServiceNameProp, channel_},
                  {kDMSkipReachabilityCheckProp, skipReachabilityCheck_},
                  {kParamsProp, std::move(params)}};
  if (auto text = nonEmpty(vendor)) serviceSpec.set(kVendorNameProp, *text);
  if (auto text = nonEmpty(model)) serviceSpec.set(kModelNameProp, *text);
  if (asked(kDeviceNameProp))
    if (auto name = nonEmpty(description ? description : model)) serviceSpec.set(kDeviceNameProp, *name);
  return ADMServiceInfo::serviceInfoWithSpec(serviceSpec);
}

void IPProbe::announce(const std::shared_ptr<ADMServiceInfo>& service, bool removed) {
  if (auto session = session_.lock()) session->announceService(service, removed);
}

}  // namespace

bool ADMIPServiceDiscovery::initWithServiceName(const std::string& serviceName, const std::string& connectionType,
                                                const Dictionary& parameters) {
  return initWithProvider<DMThreadDiscoveryProvider<ADMIPServiceDiscovery, IPProbe>>(serviceName, connectionType,
                                                                                     parameters);
}
