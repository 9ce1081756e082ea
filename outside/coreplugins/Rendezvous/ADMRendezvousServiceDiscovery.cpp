// The "Rendezvous" plug-in's discovery session.
#include "coreplugins/Rendezvous/ADMRendezvousServiceDiscovery.h"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <tuple>

#include "core/device/ADMServiceInfo.h"
#include "core/device/DMServiceKeys.h"
#include "core/runtime/ADMLogger.h"
#include "coreplugins/Rendezvous/DMRunLoopAvahiPoll.h"
#include "foundation/class_registry.h"
#include "foundation/strings.h"

using foundation::Dictionary;

namespace {

// Browses DNS-SD through Avahi and reports the accepted devices it finds to the session. begin()
// opens one browser per service type of the channel. browsed() starts a resolver for each new
// service, resolved() takes that resolver's single answer, and found() checks the vendor and turns
// the answer into an ADMServiceInfo. A withdrawal drops the pending resolver or announces the
// reported service as removed. The maps that carry a service through these steps share one
// ServiceKey and have no lock, so they rely on everything running on the discovery thread.
const foundation::ClassRegistration<ADMRendezvousServiceDiscovery> kClass{{.name = "ADMRendezvousServiceDiscovery",
                                                                          .superclass = "ADMServiceDiscoveryBase",
                                                                          .protocols = {"IDMServiceDiscovery"}}};

// The check spares the formatting when logging is off, but the arguments are evaluated by the
// caller either way, DMLogEscaped() calls included.
template <class... A>
void log(std::string_view level, std::string_view format, const A&... args) {
  if (DMIsLoggingEnabled()) DMFLog(level, format, args...);
}

// A TXT record as key to value; keys in lower case (DNS-SD keys ignore case).
std::map<std::string, std::string> txtEntries(AvahiStringList* txt) {
  // Names are lowercased before the duplicate test, so the first entry wins whatever its case:
  // "TY=A" followed by "ty=B" leaves "ty" as "A". An entry without "=" has no value and is kept as
  // an empty string.
  std::map<std::string, std::string> entries;
  for (AvahiStringList* item = txt; item; item = avahi_string_list_get_next(item)) {
    char* key = nullptr;
    char* value = nullptr;
    size_t size = 0;
    if (avahi_string_list_get_pair(item, &key, &value, &size) != 0) continue;
    std::string name = foundation::lowercase(key ? key : "");
    if (!name.empty() && !entries.contains(name)) entries[name] = value ? std::string(value, size) : std::string();
    avahi_free(key);
    avahi_free(value);
  }
  return entries;
}

// The order of keys is the order of preference, and an empty value counts as absent: with "sn="
// and "serial=X1", asking for {"sn", "serial"} gives "X1". Keys must be given in lower case to
// match what txtEntries() stores.
std::optional<std::string> firstOf(const std::map<std::string, std::string>& entries,
                                   std::initializer_list<const char*> keys) {
  for (const char* key : keys)
    if (auto found = entries.find(key); found != entries.end() && !found->second.empty()) return found->second;
  return std::nullopt;
}

// A service as DNS-SD names it.
using ServiceKey = std::tuple<AvahiIfIndex, AvahiProtocol, std::string, std::string, std::string>;

class RendezvousBrowse;

// Reads the environment anew for each browse. An unknown channel gives an empty list, with which
// begin() still succeeds but opens no browser.
std::vector<std::string> typesOf(const std::string& channel) {
  DMRendezvousSettings settings = DMRendezvousSettings::fromEnvironment();
  auto found = settings.types.find(channel);
  return found == settings.types.end() ? std::vector<std::string>{} : found->second;
}

// The user data of one resolver: resolved() gets nothing else that leads back to the browse and to
// the key under which the service was found.
struct Lookup {
  RendezvousBrowse* browse;
  ServiceKey key;
};

// The browse of one session; lives on the shared discovery thread.
class RendezvousBrowse final {
 public:
  // The session must already be owned by a shared pointer, or shared_from_this() throws. types_ is
  // computed from channel_, so channel_ has to stay declared before it.
  explicit RendezvousBrowse(ADMRendezvousServiceDiscovery& session)
      : session_(std::static_pointer_cast<ADMRendezvousServiceDiscovery>(session.shared_from_this())),
        channel_(session.serviceName()),
        resolve_(session.resolveParameters()),
        skipReachabilityCheck_(session.parameters().get(kDMSkipReachabilityCheckProp).boolValue(false)),
        types_(typesOf(channel_)) {}
  // end() may already have run; a second call finds a null client and empty containers and does
  // nothing.
  ~RendezvousBrowse() { end(); }

  // Both on the discovery thread; begin answers whether the daemon answered.
  bool begin();
  void end();

 private:
  static void browsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol, AvahiBrowserEvent event,
                      const char* name, const char* type, const char* domain, AvahiLookupResultFlags, void* userdata);
  static void resolved(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol, AvahiResolverEvent event,
                       const char* name, const char* type, const char* domain, const char* host,
                       const AvahiAddress* address, uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags,
                       void* userdata);
  void found(const ServiceKey& key, const char* host, const AvahiAddress* address, uint16_t port,
             AvahiStringList* txt);
  // No list at all means that every parameter is wanted, while an empty list means none.
  bool asked(const char* parameter) const {
    return !resolve_ || std::find(resolve_->begin(), resolve_->end(), parameter) != resolve_->end();
  }
  void announce(const std::shared_ptr<ADMServiceInfo>& service, bool removed) {
    if (auto session = session_.lock()) session->announceService(service, removed);
  }

  // Weak, so that a browse does not keep its session alive; announce() drops the report once the
  // session is gone.
  std::weak_ptr<ADMRendezvousServiceDiscovery> session_;
  const std::string channel_;
  const std::optional<std::vector<std::string>> resolve_;
  const bool skipReachabilityCheck_;
  const std::vector<std::string> types_;
  std::unique_ptr<DMRunLoopAvahiPoll> poll_;
  AvahiClient* client_ = nullptr;
  std::vector<AvahiServiceBrowser*> browsers_;
  // Holds the same keys as lookups_ except while resolved() runs; a change to one map needs the
  // matching change to the other.
  std::map<ServiceKey, AvahiServiceResolver*> resolving_;
  std::map<ServiceKey, std::unique_ptr<Lookup>> lookups_;
  // Keeps the very object that was announced, so that the removal can name the same one.
  std::map<ServiceKey, std::shared_ptr<ADMServiceInfo>> reported_;
};

// The poll is bound to the current thread's run loop and must exist before the client, which
// registers its watches and timeouts through it.
bool RendezvousBrowse::begin() {
  poll_ = std::make_unique<DMRunLoopAvahiPoll>(foundation::RunLoop::current());
  int error = 0;
  client_ = avahi_client_new(poll_->poll(), static_cast<AvahiClientFlags>(0), nullptr, nullptr, &error);
  if (!client_) {
    log("errors", "Rendezvous discovery: no DNS-SD daemon to ask for '%@' services: %@", channel_,
        avahi_strerror(error));
    poll_.reset();
    return false;
  }
  // A type that cannot be browsed is logged and passed over, so the others still work and begin()
  // answers true even if none could be opened.
  for (const std::string& type : types_) {
    AvahiServiceBrowser* browser =
        avahi_service_browser_new(client_, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.c_str(), nullptr,
                                  static_cast<AvahiLookupFlags>(0), &RendezvousBrowse::browsed, this);
    if (browser) {
      browsers_.push_back(browser);
    } else {
      log("errors", "Rendezvous discovery: cannot browse '%@': %@", DMLogEscaped(type),
          avahi_strerror(avahi_client_errno(client_)));
    }
  }
  return true;
}

void RendezvousBrowse::end() {
  // Freeing the client frees its browsers, resolvers, watches and timeouts.
  if (client_) avahi_client_free(client_);
  // The containers hold pointers that the client has just freed, so they are only cleared. The
  // lookups go after the resolvers that point to them, and the poll goes last because freeing the
  // client still calls into it.
  client_ = nullptr;
  browsers_.clear();
  resolving_.clear();
  lookups_.clear();
  reported_.clear();
  poll_.reset();
}

// Interface and protocol are part of the key, so a printer seen over both IPv4 and IPv6 is
// resolved and reported as two services.
void RendezvousBrowse::browsed(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                               AvahiBrowserEvent event, const char* name, const char* type, const char* domain,
                               AvahiLookupResultFlags, void* userdata) {
  auto* self = static_cast<RendezvousBrowse*>(userdata);
  if (event == AVAHI_BROWSER_FAILURE) {
    log("errors", "Rendezvous discovery: browsing failed: %@", avahi_strerror(avahi_client_errno(self->client_)));
    return;
  }
  // The remaining events only mark the progress of the browsing and name no service.
  if (event != AVAHI_BROWSER_NEW && event != AVAHI_BROWSER_REMOVE) return;
  ServiceKey key{interface, protocol, name ? name : "", type ? type : "", domain ? domain : ""};
  if (event == AVAHI_BROWSER_NEW) {
    // A service being resolved or already reported is not resolved again. One whose resolution
    // failed or whose vendor was refused is in neither map, so a new announcement tries it once
    // more.
    if (self->resolving_.contains(key) || self->reported_.contains(key)) return;
    // Allocated on its own so that its address, handed to the resolver, stays the same when
    // ownership moves into lookups_. If no resolver is made, it is freed on return.
    auto lookup = std::make_unique<Lookup>(Lookup{self, key});
    AvahiServiceResolver* resolver =
        avahi_service_resolver_new(self->client_, interface, protocol, name, type, domain, AVAHI_PROTO_UNSPEC,
                                   static_cast<AvahiLookupFlags>(0), &RendezvousBrowse::resolved, lookup.get());
    if (!resolver) return;
    self->resolving_[key] = resolver;
    self->lookups_[key] = std::move(lookup);
    return;
  }
  // Withdrawn before it was resolved: freeing the resolver first ensures that resolved() is not
  // called with the erased lookup.
  if (auto resolver = self->resolving_.find(key); resolver != self->resolving_.end()) {
    avahi_service_resolver_free(resolver->second);
    self->resolving_.erase(resolver);
    self->lookups_.erase(key);
  }
  if (auto reported = self->reported_.find(key); reported != self->reported_.end()) {
    // This copy keeps the service alive for the announcement after its map entry is erased.
    std::shared_ptr<ADMServiceInfo> service = reported->second;
    self->reported_.erase(reported);
    self->announce(service, true);
  }
}

// Runs once per resolver, for success and failure alike, since the resolver is freed at the end;
// later changes to the TXT record are therefore not followed.
void RendezvousBrowse::resolved(AvahiServiceResolver* resolver, AvahiIfIndex, AvahiProtocol,
                                AvahiResolverEvent event, const char*, const char*, const char*, const char* host,
                                const AvahiAddress* address, uint16_t port, AvahiStringList* txt,
                                AvahiLookupResultFlags, void* userdata) {
  auto* lookup = static_cast<Lookup*>(userdata);
  RendezvousBrowse* self = lookup->browse;
  // Copied, not referenced: the last erase destroys the lookup that holds the original while the
  // key is still in use.
  const ServiceKey key = lookup->key;
  self->resolving_.erase(key);
  // Must come before the resolver is freed, because host, address and txt belong to the resolver's
  // answer.
  if (event == AVAHI_RESOLVER_FOUND) self->found(key, host, address, port, txt);
  avahi_service_resolver_free(resolver);
  self->lookups_.erase(key);  // the lookup is gone from here on
}

// Services turned away here are not stored in reported_, so their later withdrawal announces
// nothing.
void RendezvousBrowse::found(const ServiceKey& key, const char* host, const AvahiAddress* address, uint16_t port,
                             AvahiStringList* txt) {
  const auto& [interface, protocol, name, type, domain] = key;
  std::map<std::string, std::string> entries = txtEntries(txt);
  std::optional<std::string> vendor = firstOf(entries, {"usb_mfg", "mfg"});
  if (!DMIsAcceptedVendorName(vendor)) {
    log("debug", "Rendezvous discovery: '%@' is not a device of ours (vendor '%@')", DMLogEscaped(name),
        DMLogEscaped(vendor.value_or("")));
    return;
  }
  // Carries the whole TXT record under its lowercased keys, including entries that are also given
  // as parameters of their own.
  Dictionary record;
  for (const auto& [entry, value] : entries) record.set(entry, value);
  Dictionary params{{kBonjourServiceNameParam, name},
                    {kBonjourServiceTypeParam, type + "."},
                    {kBonjourServiceDomainParam, domain + "."},
                    {kIPPortParam, static_cast<std::int64_t>(port)},
                    {"BonjourServiceTXTRecord", std::move(record)}};
  if (host && *host) params.set(kHostNameParam, std::string(host));
  if (address) {
    char text[AVAHI_ADDRESS_STR_MAX];
    if (avahi_address_snprint(text, sizeof text, address)) params.set(kIPAddressParam, std::string(text));
  }
  // The serial number and the device name are the two values that the session's resolve parameters
  // can leave out.
  if (asked(kSerialNumberParam))
    if (auto serial = firstOf(entries, {"sn", "serial"})) params.set(kSerialNumberParam, *serial);
  Dictionary serviceSpec{{kConnectionTypeProp, kRendezvousConnectionType},
                  {kServiceNameProp, channel_},
                  {kVendorNameProp, *vendor},
                  {kDMSkipReachabilityCheckProp, skipReachabilityCheck_},
                  {kParamsProp, std::move(params)}};
  if (auto model = firstOf(entries, {"usb_mdl", "ty"})) serviceSpec.set(kModelNameProp, *model);
  if (asked(kDeviceNameProp)) serviceSpec.set(kDeviceNameProp, name);
  auto service = ADMServiceInfo::serviceInfoWithSpec(serviceSpec);
  if (!service) return;
  // Stored under the browser's key, which is what a later removal event looks up.
  reported_[key] = service;
  announce(service, false);
}

}  // namespace

// RendezvousBrowse is used only through this provider template, so its constructor, begin() and
// end() must keep the form the template expects.
bool ADMRendezvousServiceDiscovery::initWithServiceName(const std::string& serviceName,
                                                        const std::string& connectionType,
                                                        const Dictionary& parameters) {
  return initWithProvider<DMThreadDiscoveryProvider<ADMRendezvousServiceDiscovery, RendezvousBrowse>>(
      serviceName, connectionType, parameters);
}
