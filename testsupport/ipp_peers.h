// Real IPP peers for tests: the IPP printer emulator ippeveprinter on a free
// loopback port, with its own D-Bus bus and spool folder.
#pragma once

#include <string>

#include "testsupport/testsupport.h"

namespace testsupport {

// ippeveprinter with a private D-Bus bus (its DNS-SD client needs one, as
// DBUS_SYSTEM_BUS_ADDRESS), "-n localhost", registration off and its spool
// in a temporary folder; ready once its port takes connections.
class IppEvePrinter {
 public:
  struct Options {
    std::string name = "TestPrinter";
    std::string make = "Acme";
    std::string model = "Model X";
    std::string formats = "application/pdf,image/jpeg";
    // Run for each job, so that jobs finish at once instead of printing for
    // seconds at the emulated speed.
    std::string command = "/bin/true";
  };
  IppEvePrinter() : IppEvePrinter(Options{}) {}
  explicit IppEvePrinter(const Options& options);
  ~IppEvePrinter();

  bool ok() const { return child_.started(); }
  int port() const { return port_; }
  // "ipp://127.0.0.1:<port>/ipp/print"
  std::string uri() const;
  std::string httpURL() const;  // the same resource over http
  const std::string& spoolDir() const { return spool_; }
  const std::string& logPath() const { return log_; }

 private:
  DBusBus bus_;
  TempDir dir_{"qx-ippeve"};
  std::string spool_;
  std::string log_;
  int port_ = -1;
  ChildProcess child_;
};

}  // namespace testsupport
