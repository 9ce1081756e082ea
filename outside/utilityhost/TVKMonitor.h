// The base of device monitors, the plug-in objects that show a device's
// state above the host's task pages: made by registered class name with the
// host's printer connection, asked for their view, started and stopped as
// the device window needs.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "appkit/text_field.h"
#include "appkit/view_controller.h"
#include "utilityhost/TVKInfo.h"
#include "utilityhost/TVKPrinterConnection.h"

// How a monitor class is made: its registered initializer of this name and
// signature, which may answer an object of another monitor class.
inline constexpr const char* kTVKMonitorInitializer = "initWithPrinterConnection";
using TVKMonitorInitializer = std::shared_ptr<foundation::Object>(const std::shared_ptr<TVKPrinterConnection>&);

// The Info.plist key of a monitor's bundle naming its configuration
// database, a path inside the bundle's resources ("Config/x.cdb").
inline constexpr const char* kTVKMonitorConfigurationKey = "TVKMonitorConfiguration";

// Contract.
// - Main thread only. The view is built on first request by the layout
//   named at construction (view_controller.h).
// - The base initialiser keeps the connection and reads _config: the
//   configuration that the database named by the Info.plist of the bundle
//   holding the object's registered class gives for the connection's model
//   and connection type; none when there is no such database or entry.
class TVKMonitor : public appkit::ViewController {
 public:
  explicit TVKMonitor(std::string layoutName = {});
  ~TVKMonitor() override;

  // False without a connection.
  virtual bool initWithPrinterConnection(const std::shared_ptr<TVKPrinterConnection>& connection);
  virtual void start() {}
  virtual void stop() {}
  virtual bool isStarted() const { return false; }

  // Shows the text in the field, cut at its end with "…" where it is wider
  // than the field (setStringValueWithTruncate).
  void textField(appkit::TextField& field, const std::string& text) const;
  // What joins the parts of one status line.
  static std::string statusLineSeparator();

  const std::shared_ptr<TVKInfo>& config() const { return _config; }
  const std::shared_ptr<TVKPrinterConnection>& printerConnection() const { return _printerConnection; }

  // A new monitor of the registered class of that name, made with its
  // initializer; nothing, and one log line, when no class has the name or
  // the class is no monitor (not derived from "TVKMonitor"); nothing when
  // the class makes none for the connection.
  static std::shared_ptr<TVKMonitor> newMonitorWithClassName(const std::string& className,
                                                             const std::shared_ptr<TVKPrinterConnection>& connection);

  // The registered initializer of a monitor class T: a new T given the
  // connection; nothing when its initialiser refuses.
  template <class T>
  static std::function<TVKMonitorInitializer> initializerFor() {
    return [](const std::shared_ptr<TVKPrinterConnection>& connection) -> std::shared_ptr<foundation::Object> {
      auto monitor = std::make_shared<T>();
      if (!monitor->initWithPrinterConnection(connection)) return nullptr;
      return monitor;
    };
  }

 protected:
  std::shared_ptr<TVKInfo> _config;
  std::shared_ptr<TVKPrinterConnection> _printerConnection;
};
