// Status reports as "qxeventstatus" URLs and the choice of their handler.
#include "scanhandler/SHStatusReporter.h"

#include <cctype>
#include <condition_variable>
#include <mutex>

#include "desktop/application_registry.h"
#include "desktop/launcher.h"
#include "desktop/running_applications.h"
#include "desktop/url_events.h"
#include "foundation/dispatch.h"
#include "foundation/file_manager.h"
#include "foundation/property_list.h"
#include "lumiro/pages/SSLog.h"
#include "lumiro/pages/URLAdditions.h"
#include "scanhandler/SHDeliveryQueue.h"
#include "scanhandler/SHDesktopNotification.h"

using foundation::Url;
using foundation::Value;

namespace {

std::mutex gVolumeTestMutex;
std::function<bool(const Url&)> gVolumeTest;

bool isOnSystemVolume(const Url& url) {
  std::function<bool(const Url&)> test;
  {
    std::lock_guard lock(gVolumeTestMutex);
    test = gVolumeTest;
  }
  return test ? test(url) : sd_isFileAtSystemVolume(url);
}

bool isDesktopEntry(const Url& url) { return foundation::hasSuffix(url.path(), ".desktop"); }

std::optional<desktop::ApplicationRecord> recordOfHandler(const Url& handlerURL) {
  auto& registry = desktop::ApplicationRegistry::shared();
  std::string path = handlerURL.path();
  if (!isDesktopEntry(handlerURL)) return registry.applicationForBundlePath(path);
  for (const auto& record : registry.allApplications())
    if (record.desktopFilePath == path) return record;
  return std::nullopt;
}

}  // namespace

int SHCompareVersions(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
      std::size_t si = i, sj = j;
      while (si < a.size() && a[si] == '0') ++si;
      while (sj < b.size() && b[sj] == '0') ++sj;
      std::size_t ei = si, ej = sj;
      while (ei < a.size() && std::isdigit(static_cast<unsigned char>(a[ei]))) ++ei;
      while (ej < b.size() && std::isdigit(static_cast<unsigned char>(b[ej]))) ++ej;
      // Without leading zeros the longer run is the larger number.
      if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
      int c = a.compare(si, ei - si, b, sj, ej - sj);
      if (c != 0) return c < 0 ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]) ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

SHStatusReporter::SHStatusReporter(Url deviceURL, std::string actionID, std::optional<std::string> serialNumber)
    : deviceURL_(std::move(deviceURL)), actionID_(std::move(actionID)), serialNumber_(std::move(serialNumber)) {}

std::shared_ptr<SHStatusReporter> SHStatusReporter::statusReporterForDeviceURL(
    const std::optional<Url>& deviceURL, const std::optional<std::string>& actionID,
    const std::optional<std::string>& serialNumber) {
  if (!deviceURL) {
    SSLog(4, "[%p] StatusReporter: refusing to work w/o URL", static_cast<const void*>(nullptr));
    return nullptr;
  }
  auto reporter = std::make_shared<SHStatusReporter>(*deviceURL, actionID.value_or(kSHDefaultStatusActionID),
                                                     serialNumber);
  const void* self = reporter.get();
  SSLog(7, "[%p] StatusReporter: NEW", self);
  SSLog(7, "[%p] StatusReporter: adopting device URL: %@", self, *deviceURL);
  SSLog(7, "[%p] StatusReporter: adopting actionID: %@", self,
        Value(actionID ? *actionID : std::string("none (") + kSHDefaultStatusActionID + ")"));
  SSLog(7, "[%p] StatusReporter: adopting serial number: %@", self, Value(serialNumber ? *serialNumber : "none"));
  return reporter;
}

std::shared_ptr<SHStatusReporter> SHStatusReporter::statusReporterForDeviceURL(
    const std::optional<Url>& deviceURL, const std::optional<std::string>& actionID) {
  return statusReporterForDeviceURL(deviceURL, actionID, std::nullopt);
}

SHStatusReporter::~SHStatusReporter() { SSLog(7, "[%p] StatusReporter: GONE", static_cast<const void*>(this)); }

SHValueMap SHStatusReporter::severityWriteMap() {
  return {{Value(0), Value("error")}, {Value(1), Value("warning")}, {Value(2), Value("info")}};
}

std::optional<Url> SHStatusReporter::reportURLForStatus(const std::optional<std::string>& status,
                                                        std::int64_t severity,
                                                        const std::optional<std::string>& message) const {
  if (!status) return std::nullopt;
  foundation::Dictionary parameters;
  parameters.set("message", Value(*status));
  if (message) parameters.set("reason", Value(*message));
  if (serialNumber_) parameters.set("serial-number", Value(*serialNumber_));
  setInteger(parameters, severity, "severity", kSHStatusSeverityError, severityWriteMap());
  return sd_actionURLWithScheme(statusURLScheme(), deviceURL_, actionID_, parameters);
}

void SHStatusReporter::reportStatus(const std::optional<std::string>& status, std::int64_t severity,
                                    const std::optional<std::string>& message) {
  const void* self = this;
  const SHValueMap severities = severityWriteMap();
  const Value* severityText = SHValueMapLookUp(severities, Value(static_cast<long long>(severity)));
  SSLog(7, "[%p] StatusReporter: reporting '%@' of '%@' with '%@'", self, status ? Value(*status) : Value(),
        severityText ? *severityText : Value(), message ? Value(*message) : Value());
  auto url = reportURLForStatus(status, severity, message);
  if (!url) {
    SSLog(4, "[%p] StatusReporter: unable to form status report URL", self);
    return;
  }
  auto handler = statusReporterBundle();
  if (!handler) {
    // The user still learns the outcome, from the desktop.
    foundation::Error error;
    if (SHNotifyDesktop(*status, message.value_or(std::string()), severity, &error))
      SSLog(7, "[%p] StatusReporter: no status report handler; told the desktop's notification service", self);
    else
      SSLog(4, "[%p] StatusReporter: no suitable status report handler found, and the desktop was not told: %@", self,
            error.localizedDescription());
    return;
  }
  std::optional<Url> applicationURL;
  if (!isStatusReporterRunning()) {
    SSLog(7, "[%p] StatusReporter: will explicitly launch status report handler", self);
    applicationURL = handler;
  }
  openURL(*url, applicationURL);
}

std::vector<Url> SHStatusReporter::handlersForURL(const Url& url) {
  std::vector<Url> handlers;
  for (const auto& record : desktop::ApplicationRegistry::shared().applicationsForURLScheme(url.scheme()))
    handlers.push_back(record.isBundle() ? Url::fileURL(record.bundlePath, true) : Url::fileURL(record.desktopFilePath));
  return handlers;
}

std::optional<std::string> SHStatusReporter::bundleIdentifierOfHandler(const Url& handlerURL) {
  auto record = recordOfHandler(handlerURL);
  if (record) return record->bundleIdentifier;
  return std::nullopt;
}

std::string SHStatusReporter::bundleVersionOfHandler(const Url& handlerURL) {
  if (!isDesktopEntry(handlerURL)) {
    // Read afresh: a handler may have been updated since the process began.
    auto info = foundation::readPropertyListFile(handlerURL.path() + "/Contents/Info.plist");
    if (info && info->isDictionary()) return info->dictionary()->get("CFBundleVersion").stringValue();
  }
  auto record = recordOfHandler(handlerURL);
  return record ? record->bundleVersion : std::string();
}

std::optional<Url> SHStatusReporter::handlerURLForURL(const Url& url) const {
  std::optional<Url> candidate;
  bool candidateOnSystem = false;
  std::string candidateVersion;
  for (const Url& application : handlersForURL(url)) {
    bool onSystem = isOnSystemVolume(application);
    std::string version = bundleVersionOfHandler(application);
    bool replace = !candidate || (onSystem && !candidateOnSystem) ||
                   (onSystem == candidateOnSystem && SHCompareVersions(candidateVersion, version) < 0);
    if (replace) {
      candidate = application;
      candidateOnSystem = onSystem;
      candidateVersion = version;
    }
  }
  return candidate;
}

std::optional<Url> SHStatusReporter::statusReporterBundle() const {
  auto schemeURL = Url::fromString(foundation::format("%@://", statusURLScheme()));
  return schemeURL ? handlerURLForURL(*schemeURL) : std::nullopt;
}

bool SHStatusReporter::isStatusReporterRunning() const {
  auto handler = statusReporterBundle();
  if (!handler) return false;
  auto identifier = bundleIdentifierOfHandler(*handler);
  return identifier && desktop::isApplicationRunning(*identifier);
}

void SHStatusReporter::openURL(const Url& url, const std::optional<Url>& applicationURL) {
  const void* self = this;
  SSLog(7, "[%p] StatusReporter: reporting status URL %@", self, url);
  SSLog(7, "[%p] StatusReporter: using status report handler at %@", self,
        Value(applicationURL ? applicationURL->absoluteString() : std::string("the scheme's registered one")));
  // The handler never brings itself to the front here, and a launch needs
  // no answer: the delivery runs off the main thread and its outcome is only
  // logged.
  SHDeliveryQueue::async([url, applicationURL] {
    foundation::Error error;
    bool delivered;
    if (!applicationURL) {
      delivered = desktop::openURL(url, &error);
    } else if (!isDesktopEntry(*applicationURL)) {
      delivered = desktop::openURLWithApplication(url, applicationURL->path(), &error) == desktop::kDesktopNoError;
    } else {
      auto record = recordOfHandler(*applicationURL);
      delivered = record && desktop::launchRecord(*record, {url.absoluteString()}, &error).has_value();
    }
    if (!delivered)
      SSLog(4, "StatusReporter: the status report handler did not take %@: %@", url, error.localizedDescription());
  });
}

void SHStatusReporter::setSystemVolumeTestForTesting(std::function<bool(const Url&)> test) {
  std::lock_guard lock(gVolumeTestMutex);
  gVolumeTest = std::move(test);
}

void SHStatusReporter::waitForDeliveriesForTesting() { SHDeliveryQueue::waitUntilIdle(std::chrono::hours(1)); }
