// SNMP requests for device IDs through Net-SNMP's single-session interface,
// which is safe to use from several threads at once.
#include "coreplugins/IP/DMSNMPDeviceID.h"

#include <net-snmp/net-snmp-config.h>
#include <net-snmp/net-snmp-includes.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "foundation/strings.h"

// Net-SNMP reads no configuration files, MIB files or persistent state for
// us, and logs nothing: devices are named by numeric objects only, and a
// missing MIB is no error here.
void DMSNMPInitialize() {
  static std::once_flag once;
  std::call_once(once, [] {
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_READ_CONFIGS, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_PERSIST_STATE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_LOAD, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DISABLE_PERSISTENT_SAVE, 1);
    netsnmp_ds_set_boolean(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_DONT_LOAD_HOST_FILES, 1);
    netsnmp_ds_set_string(NETSNMP_DS_LIBRARY_ID, NETSNMP_DS_LIB_MIBDIRS, "/nonexistent");
    snmp_set_mib_errors(0);
    snmp_set_mib_warnings(0);
    netsnmp_register_loghandler(NETSNMP_LOGHANDLER_NONE, LOG_DEBUG);
    init_snmp("qxdmf");
  });
}

namespace {

bool isHostNameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_';
}

bool isIPv6Character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
}

}  // namespace

std::optional<std::string> DMSNMPPeerName(const std::string& host, unsigned port) {
  if (host.empty() || host.size() > 255) return std::nullopt;
  const std::string portText = ":" + std::to_string(port);
  if (host.find(':') == std::string::npos) {
    if (!std::all_of(host.begin(), host.end(), isHostNameCharacter)) return std::nullopt;
    return "udp:" + host + portText;
  }
  std::size_t zone = host.find('%');
  std::string_view address(host.data(), zone == std::string::npos ? host.size() : zone);
  if (!std::all_of(address.begin(), address.end(), isIPv6Character)) return std::nullopt;
  if (zone != std::string::npos &&
      (zone + 1 == host.size() || !std::all_of(host.begin() + zone + 1, host.end(), isHostNameCharacter)))
    return std::nullopt;
  return "udp6:[" + host + "]" + portText;
}

namespace {

std::optional<double> secondsFromEnvironment(const char* name) {
  const char* text = std::getenv(name);
  if (!text || !*text) return std::nullopt;
  char* end = nullptr;
  double value = std::strtod(text, &end);
  if (*end || !(value > 0) || value > 3600) return std::nullopt;
  return value;
}

}  // namespace

DMSNMPSettings DMSNMPSettings::fromEnvironment() {
  DMSNMPSettings settings;
  if (const char* community = std::getenv("QX_DMF_SNMP_COMMUNITY"); community && *community)
    settings.community = community;
  if (const char* port = std::getenv("QX_DMF_SNMP_PORT"); port && *port) {
    char* end = nullptr;
    unsigned long value = std::strtoul(port, &end, 10);
    if (!*end && value > 0 && value <= 65535) settings.port = static_cast<unsigned>(value);
  }
  if (auto limit = secondsFromEnvironment("QX_DMF_SNMP_TIME_LIMIT")) settings.timeLimit = *limit;
  settings.requestTimeout = std::min(settings.requestTimeout, settings.timeLimit);
  return settings;
}

snmp_pdu* DMSNMPNewDeviceIDRequest() {
  static const oid kObject[] = {1, 3, 6, 1, 4, 1, 2699, 1, 2, 1, 2, 1, 1, 3, 1};  // kDMDeviceIDObject
  netsnmp_pdu* request = snmp_pdu_create(SNMP_MSG_GET);
  snmp_add_null_var(request, kObject, sizeof kObject / sizeof kObject[0]);
  return request;
}

std::optional<std::string> DMSNMPDeviceIDOfResponse(const snmp_pdu* response) {
  if (!response || response->errstat != SNMP_ERR_NOERROR || !response->variables ||
      response->variables->type != ASN_OCTET_STR || !response->variables->val.string)
    return std::nullopt;
  return std::string(reinterpret_cast<const char*>(response->variables->val.string), response->variables->val_len);
}

std::optional<std::string> DMSNMPRequestDeviceID(const std::string& host, const DMSNMPSettings& settings,
                                                 double timeout, bool* timedOut) {
  if (timedOut) *timedOut = false;
  auto peer = DMSNMPPeerName(host, settings.port);
  if (!peer || timeout <= 0) return std::nullopt;
  DMSNMPInitialize();

  netsnmp_session session;
  snmp_sess_init(&session);
  session.peername = peer->data();
  session.version = SNMP_VERSION_2c;
  std::string community = settings.community;
  session.community = reinterpret_cast<u_char*>(community.data());
  session.community_len = community.size();
  session.timeout = static_cast<long>(timeout * 1e6);
  session.retries = 0;
  void* handle = snmp_sess_open(&session);
  if (!handle) return std::nullopt;

  std::optional<std::string> deviceID;
  netsnmp_pdu* response = nullptr;
  int status = snmp_sess_synch_response(handle, DMSNMPNewDeviceIDRequest(), &response);
  if (status == STAT_TIMEOUT && timedOut) *timedOut = true;
  if (status == STAT_SUCCESS) deviceID = DMSNMPDeviceIDOfResponse(response);
  if (response) snmp_free_pdu(response);
  snmp_sess_close(handle);
  return deviceID;
}

std::optional<std::string> DMSNMPRetrieveDeviceID(const std::string& host, const DMSNMPSettings& settings,
                                                  double timeLimit, const std::function<bool()>& shouldStop) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(std::max(0.0, timeLimit)));
  for (bool first = true;; first = false) {
    if (!first && shouldStop && shouldStop()) return std::nullopt;
    double left = std::chrono::duration<double>(deadline - Clock::now()).count();
    if (left <= 0) return std::nullopt;
    bool timedOut = false;
    auto deviceID = DMSNMPRequestDeviceID(host, settings, std::min(settings.requestTimeout, left), &timedOut);
    // Only silence is asked again: an answer without an ID, or a host that
    // cannot be reached at all, is final.
    if (deviceID || !timedOut) return deviceID;
  }
}
