// A real SNMP agent for tests: snmpd on 127.0.0.1 at a free UDP port, with a
// private folder and configuration, serving fixed values from override lines.
#pragma once

#include <string>
#include <vector>

#include "testsupport/testsupport.h"

namespace testsupport {

class SnmpAgent {
 public:
  // Each override is "OID TYPE VALUE" as snmpd's override line takes it, for
  // example `.1.3.6.1.2.1.1.5.0 octet_str "name"`. The agent answers reads
  // with the community.
  // With a port (one the test picked, say to start the agent late on it),
  // the agent binds that one and does not try others.
  explicit SnmpAgent(const std::vector<std::string>& overrides, const std::string& community = "public",
                     int port = -1);
  ~SnmpAgent();
  SnmpAgent(const SnmpAgent&) = delete;
  SnmpAgent& operator=(const SnmpAgent&) = delete;

  bool ok() const { return process_.started(); }
  int port() const { return port_; }
  const std::string& log() const { return logPath_; }

 private:
  TempDir dir_{"qx-snmpd"};
  int port_ = -1;
  std::string logPath_;
  ChildProcess process_;
};

}  // namespace testsupport
