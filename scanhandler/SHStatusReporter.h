// SHStatusReporter: status reports of a scan job as "qxeventstatus" action
// URLs ("message", "reason", "serial-number", "severity"), sent to the best
// application registered for that scheme in the desktop's application
// registry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/url.h"
#include "scanhandler/SHDictionaryAdditions.h"

inline constexpr const char* kSHStatusURLScheme = "qxeventstatus";
inline constexpr const char* kSHDefaultStatusActionID = "com.qx.dmf.action.scan.GeneralScan";

enum SHStatusSeverity : std::int64_t {
  kSHStatusSeverityError = 0,
  kSHStatusSeverityWarning = 1,
  kSHStatusSeverityInfo = 2,
};

class SHStatusReporterProtocol {
 public:
  virtual ~SHStatusReporterProtocol() = default;
  // status: the title ("message"); message: the detail text ("reason").
  virtual void reportStatus(const std::optional<std::string>& status, std::int64_t severity,
                            const std::optional<std::string>& message) = 0;
};

// Numeric comparison of version texts: runs of digits compare by their
// value, everything else by character ("10.2" > "9.8", "1.10" > "1.9").
// -1, 0 or 1.
int SHCompareVersions(const std::string& a, const std::string& b);

// Contract.
// - Main thread. A report is built and its handler chosen at once; handing
//   the URL to the handler (which may mean launching it and waiting until it
//   listens) runs on a queue of its own, and nothing waits for it.
// - A handler is the application's bundle folder, or for a registered
//   program that is no bundle, its desktop entry file; both as file URLs.
class SHStatusReporter : public SHStatusReporterProtocol {
 public:
  // Nothing without a device URL. The action ID defaults to
  // kSHDefaultStatusActionID.
  static std::shared_ptr<SHStatusReporter> statusReporterForDeviceURL(const std::optional<foundation::Url>& deviceURL,
                                                                      const std::optional<std::string>& actionID,
                                                                      const std::optional<std::string>& serialNumber);
  static std::shared_ptr<SHStatusReporter> statusReporterForDeviceURL(const std::optional<foundation::Url>& deviceURL,
                                                                      const std::optional<std::string>& actionID);
  ~SHStatusReporter() override;

  const foundation::Url& deviceURL() const { return deviceURL_; }
  const std::string& actionID() const { return actionID_; }
  const std::optional<std::string>& serialNumber() const { return serialNumber_; }
  std::string statusURLScheme() const { return kSHStatusURLScheme; }

  void reportStatus(const std::optional<std::string>& status, std::int64_t severity,
                    const std::optional<std::string>& message) override;
  // The status URL; nothing without a status or when no URL can be made.
  std::optional<foundation::Url> reportURLForStatus(const std::optional<std::string>& status, std::int64_t severity,
                                                    const std::optional<std::string>& message) const;

  // The chosen handler of "qxeventstatus://": its URL (see the contract).
  std::optional<foundation::Url> statusReporterBundle() const;
  // Every application registered for the URL's scheme, in registry order.
  static std::vector<foundation::Url> handlersForURL(const foundation::Url& url);
  // The best of them: on the system volume before elsewhere, then the higher
  // "CFBundleVersion"; ties keep the earlier one.
  std::optional<foundation::Url> handlerURLForURL(const foundation::Url& url) const;
  bool isStatusReporterRunning() const;
  // Hands the URL to the application at applicationURL, or with none to the
  // scheme's registered handler.
  void openURL(const foundation::Url& url, const std::optional<foundation::Url>& applicationURL);
  static SHValueMap severityWriteMap();

  // The bundle identifier and version of a handler URL.
  static std::optional<std::string> bundleIdentifierOfHandler(const foundation::Url& handlerURL);
  static std::string bundleVersionOfHandler(const foundation::Url& handlerURL);

  // Tests: the system-volume test (null restores sd_isFileAtSystemVolume),
  // and waiting until every URL handed over so far has been delivered.
  static void setSystemVolumeTestForTesting(std::function<bool(const foundation::Url&)> test);
  static void waitForDeliveriesForTesting();

  SHStatusReporter(foundation::Url deviceURL, std::string actionID, std::optional<std::string> serialNumber);

 private:
  foundation::Url deviceURL_;
  std::string actionID_;
  std::optional<std::string> serialNumber_;
};
