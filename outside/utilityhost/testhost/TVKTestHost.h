// The test host: what the device utility host does with plug-ins, driven in
// process and headless, for the plug-ins' tests and the host's own: load a
// plug-in, make a monitor by class name with a printer connection, open it
// in a device window, start and stop it, answer alerts from a script, keep
// the host library's log lines and dump view trees as text.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "appkit/alert_responder.h"
#include "appkit/view.h"
#include "utilityhost/TVKDeviceWindowController.h"
#include "utilityhost/TVKPlugIn.h"
#include "utilityhost/TVKPrinterConnection.h"
#include "utilityhost/host/TVKUtilityHost.h"

// Contract.
// - One test host at a time, on the main thread. It starts from a fresh
//   application with a scripted alert responder and takes the host
//   library's log; at its end windows close, and the responder and log
//   handler are given back.
class TVKTestHost {
 public:
  TVKTestHost();
  ~TVKTestHost();
  TVKTestHost(const TVKTestHost&) = delete;
  TVKTestHost& operator=(const TVKTestHost&) = delete;

  // The host application's bundle (its name is the windows' title's first
  // part): the main bundle while the test host lives.
  void useHostBundle(const std::string& bundlePath);

  // Loads a plug-in bundle; nothing (a failed expectation is the caller's)
  // when it does not load.
  std::shared_ptr<TVKPlugIn> loadPlugIn(const std::string& bundlePath, foundation::Error* error = nullptr);

  // A connection for a description of the device URI or spec.
  static std::shared_ptr<TVKPrinterConnection> connectionForURI(const std::string& uri, bool online = true);
  static std::shared_ptr<TVKPrinterConnection> connectionForSpec(const foundation::Dictionary& spec, bool online = true);

  // A monitor of the registered class, as the host makes it.
  std::shared_ptr<TVKMonitor> makeMonitor(const std::string& className,
                                          const std::shared_ptr<TVKPrinterConnection>& connection);
  // A device window for the connection with the monitor on top, shown (so
  // the monitor starts); the device gets the name when one is given.
  std::shared_ptr<TVKDeviceWindowController> openWindow(const std::shared_ptr<TVKPrinterConnection>& connection,
                                                        const std::shared_ptr<TVKMonitor>& monitor,
                                                        const std::optional<std::string>& deviceName = std::nullopt);
  // The host itself, with these plug-ins.
  std::shared_ptr<TVKUtilityHost> makeHost(std::vector<std::shared_ptr<TVKPlugIn>> plugIns);

  appkit::ScriptedAlertResponder& alerts() { return *alerts_; }
  std::vector<std::string> logLines() const;
  // The host library's log lines that contain the text.
  std::size_t logLinesContaining(const std::string& text) const;

  static std::string dumpViewTree(const appkit::View& view);
  // Runs the main run loop in the default mode until done() or the time is up.
  static bool runUntil(const std::function<bool()>& done, double seconds = 10);

 private:
  std::shared_ptr<appkit::ScriptedAlertResponder> alerts_;
  mutable std::mutex logLock_;
  std::vector<std::string> log_;
  std::vector<std::shared_ptr<TVKDeviceWindowController>> windows_;
  bool replacedMainBundle_ = false;
};
