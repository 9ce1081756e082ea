// snmpd started and stopped by a test.
#include "testsupport/snmp_agent.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace testsupport {

int freeLoopbackUDPPort() {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

SnmpAgent::SnmpAgent(const std::vector<std::string>& overrides, const std::string& community) {
  port_ = freeLoopbackUDPPort();
  logPath_ = dir_ / "snmpd.log";
  std::string config = "agentaddress udp:127.0.0.1:" + std::to_string(port_) + "\n";
  config += "rocommunity " + community + " 127.0.0.1\n";
  for (const std::string& line : overrides) config += "override " + line + "\n";
  writeFile(dir_ / "snmpd.conf", config);

  // -f: stay in the foreground; -C: only this configuration; -I -smux: no
  // SMUX listener on its fixed port; no MIB files are read (MIBS empty).
  std::vector<std::string> argv{"snmpd", "-f", "-Lo", "-C", "-c", dir_ / "snmpd.conf", "-p", dir_ / "snmpd.pid",
                                "-I", "-smux"};
  if (geteuid() == 0) argv.insert(argv.end(), {"-u", "nobody", "-g", "nogroup"});
  ChildProcess::Options options;
  options.environment = {{"SNMP_PERSISTENT_DIR", dir_.path()}, {"MIBS", ""}};
  options.stdoutPath = logPath_;
  options.stderrPath = dir_ / "snmpd.err";
  process_ = ChildProcess(argv, options);
  if (!waitUntil([&] { return readFile(logPath_).find("NET-SNMP version") != std::string::npos; },
                 std::chrono::seconds(10)))
    process_ = ChildProcess();
}

SnmpAgent::~SnmpAgent() {
  if (process_.started()) {
    process_.kill();
    process_.wait(std::chrono::seconds(5));
  }
}

}  // namespace testsupport
