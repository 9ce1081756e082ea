// A network device's IEEE 1284 device ID, read over SNMP from the standard
// printer port monitor MIB.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// ppmPrinterIEEE1284DeviceId of the first printer.
inline constexpr const char* kDMDeviceIDObject = "1.3.6.1.4.1.2699.1.2.1.2.1.1.3.1";

// Settings of the SNMP requests, from the environment; none is ever logged.
struct DMSNMPSettings {
  std::string community = "public";  // QX_DMF_SNMP_COMMUNITY
  unsigned port = 161;               // QX_DMF_SNMP_PORT
  // How long a device is asked before it counts as unreachable, in seconds
  // (QX_DMF_SNMP_TIME_LIMIT), and how long one request waits for its answer.
  double timeLimit = 5.0;
  double requestTimeout = 1.0;

  static DMSNMPSettings fromEnvironment();
};

struct snmp_pdu;

// Net-SNMP's one-time set-up for device requests: no configuration, MIB or
// persistent files, no log output.
void DMSNMPInitialize();
// The transport address Net-SNMP opens for a host at a port ("udp:HOST:PORT"
// or "udp6:[HOST]:PORT"), or none for text that is no host name or address
// (it must not be able to name another transport).
std::optional<std::string> DMSNMPPeerName(const std::string& host, unsigned port);
// A new GET request for the device-ID object, owned by the caller (the send).
snmp_pdu* DMSNMPNewDeviceIDRequest();
// The device ID of a response to that request; none without one.
std::optional<std::string> DMSNMPDeviceIDOfResponse(const snmp_pdu* response);

// One request for the device ID of the device at host (a host name, an IPv4
// or an IPv6 address, with a zone where it has one). None when the time
// passes, the device has no ID, or the host is no host name or address.
// timedOut tells the first case from the others.
std::optional<std::string> DMSNMPRequestDeviceID(const std::string& host, const DMSNMPSettings& settings,
                                                 double timeout, bool* timedOut = nullptr);

// Requests the device ID until the device answers, its answer says it has
// none, timeLimit seconds have passed, or shouldStop (asked before every
// request after the first) answers true.
std::optional<std::string> DMSNMPRetrieveDeviceID(const std::string& host, const DMSNMPSettings& settings,
                                                  double timeLimit, const std::function<bool()>& shouldStop);
