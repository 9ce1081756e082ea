// snmpd started and stopped by a test.
#include "testsupport/snmp_agent.h"

#include <unistd.h>

#include <chrono>

namespace testsupport {

SnmpAgent::SnmpAgent(const std::vector<std::string>& overrides, const std::string& community, int port) {
  logPath_ = dir_ / "snmpd.log";
  // snmpd keeps its state in a file named like its configuration, inside
  // the persistent folder: that folder must not be the configuration's.
  const std::string persistent = dir_ / "state";
  makeDirectories(persistent, 0700);
  // -f: stay in the foreground; -C: only this configuration; -I -smux: no
  // SMUX listener on its fixed port; no MIB files are read (MIBS empty).
  std::vector<std::string> argv{"snmpd", "-f", "-Lo", "-C", "-c", dir_ / "snmpd.conf", "-p", dir_ / "snmpd.pid",
                                "-I", "-smux"};
  if (geteuid() == 0) argv.insert(argv.end(), {"-u", "nobody", "-g", "nogroup"});
  ChildProcess::Options options;
  options.environment = {{"SNMP_PERSISTENT_DIR", persistent}, {"MIBS", ""}};
  options.stdoutPath = logPath_;
  options.stderrPath = dir_ / "snmpd.err";
  // A port that was free may be taken before snmpd binds it: try another.
  for (int attempt = 0; attempt < (port > 0 ? 1 : 3) && !process_.started(); ++attempt) {
    port_ = port > 0 ? port : freeLoopbackUDPPort();
    std::string config = "agentaddress udp:127.0.0.1:" + std::to_string(port_) + "\n";
    config += "rocommunity " + community + " 127.0.0.1\n";
    for (const std::string& line : overrides) config += "override " + line + "\n";
    writeFile(dir_ / "snmpd.conf", config);
    writeFile(logPath_, "");
    process_ = ChildProcess(argv, options);
    if (!waitUntil([&] { return readFile(logPath_).find("NET-SNMP version") != std::string::npos || !process_.running(); },
                   std::chrono::seconds(10)) ||
        !process_.running())
      process_ = ChildProcess();
  }
}

SnmpAgent::~SnmpAgent() {
  if (process_.started()) {
    process_.kill();
    process_.wait(std::chrono::seconds(5));
  }
}

}  // namespace testsupport
