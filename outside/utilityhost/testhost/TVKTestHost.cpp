// The test host.
#include "utilityhost/testhost/TVKTestHost.h"

#include <chrono>

#include "appkit/application.h"
#include "appkit/view_tree_dump.h"
#include "foundation/bundle.h"
#include "foundation/date.h"
#include "foundation/run_loop.h"
#include "utilityhost/TVKLog.h"

// The application is reset before the scripted responder goes in, so a test begins with nothing an
// earlier one left in the shared application. The responder is shared with the application side,
// which is why it is a shared_ptr that alerts() can still read after alerts were answered.
TVKTestHost::TVKTestHost() : alerts_(std::make_shared<appkit::ScriptedAlertResponder>()) {
  appkit::Application::shared()->resetForTesting();
  appkit::setAlertResponder(alerts_);
  // The handler holds a bare this, so it must be taken out before the object dies. The level is
  // dropped and the text kept, and the lock lets a line arrive on one thread while a test reads
  // the log on another.
  TVKSetLogHandler([this](int, const std::string& message) {
    std::lock_guard guard(logLock_);
    log_.push_back(message);
  });
}

// Windows close first, while the log handler and the responder are still in place, because
// stopping a monitor may log or raise an alert.
TVKTestHost::~TVKTestHost() {
  for (auto& window : windows_)
    if (window->isWindowLoaded()) window->close();
  // Drops the last references the test host keeps, before the run loop turns once more below.
  windows_.clear();
  // What the test left queued on the main run loop runs now, harmlessly.
  runUntil([] { return false; }, 0.01);
  // Comes after the run loop has turned, since queued work may still log; later, the handler would
  // write into a destroyed log_.
  TVKSetLogHandler({});
  appkit::setAlertResponder(nullptr);
  appkit::Application::shared()->resetForTesting();
  // Undone only when useHostBundle() set the flag, so other tests leave the main bundle alone.
  if (replacedMainBundle_) foundation::Bundle::setMainBundleForTesting(nullptr);
}

void TVKTestHost::useHostBundle(const std::string& bundlePath) {
  foundation::Bundle::setMainBundleForTesting(foundation::Bundle::bundleWithPath(bundlePath));
  replacedMainBundle_ = true;
}

std::shared_ptr<TVKPlugIn> TVKTestHost::loadPlugIn(const std::string& bundlePath, foundation::Error* error) {
  return TVKPlugIn::plugInWithPath(bundlePath, error);
}

std::shared_ptr<TVKPrinterConnection> TVKTestHost::connectionForURI(const std::string& uri, bool online) {
  return TVKPrinterConnection::connectionWithServiceInfo(ADMServiceInfo::serviceInfoWithURI(uri), online);
}

std::shared_ptr<TVKPrinterConnection> TVKTestHost::connectionForSpec(const foundation::Dictionary& spec, bool online) {
  return TVKPrinterConnection::connectionWithServiceInfo(ADMServiceInfo::serviceInfoWithSpec(spec), online);
}

std::shared_ptr<TVKMonitor> TVKTestHost::makeMonitor(const std::string& className,
                                                     const std::shared_ptr<TVKPrinterConnection>& connection) {
  return TVKMonitor::newMonitorWithClassName(className, connection);
}

std::shared_ptr<TVKDeviceWindowController> TVKTestHost::openWindow(
    const std::shared_ptr<TVKPrinterConnection>& connection, const std::shared_ptr<TVKMonitor>& monitor,
    const std::optional<std::string>& deviceName) {
  // A null connection gives a null controller instead of a crash on the next line, so a test can
  // assert on the result.
  if (!connection) return nullptr;
  auto device = std::make_shared<TVKDevice>(connection->deviceAddress().value_or(""), deviceName);
  auto controller = TVKDeviceWindowController::create(connection, device);
  // The monitor is set before the window shows, because showing is what starts it.
  controller->setMonitor(monitor);
  controller->showWindow();
  // Keeps the controller alive after the test drops its own pointer, and lets the destructor close
  // the window.
  windows_.push_back(controller);
  return controller;
}

std::shared_ptr<TVKUtilityHost> TVKTestHost::makeHost(std::vector<std::shared_ptr<TVKPlugIn>> plugIns) {
  return TVKUtilityHost::create(std::move(plugIns));
}

std::vector<std::string> TVKTestHost::logLines() const {
  std::lock_guard guard(logLock_);
  // Returns a copy made under the lock, so the caller can walk it while more lines arrive.
  return log_;
}

std::size_t TVKTestHost::logLinesContaining(const std::string& text) const {
  std::lock_guard guard(logLock_);
  std::size_t n = 0;
  // Counts lines, not occurrences: a line holding the text twice adds 1. An empty text matches
  // every line.
  for (const auto& line : log_) n += line.find(text) != std::string::npos;
  return n;
}

std::string TVKTestHost::dumpViewTree(const appkit::View& view) { return appkit::describeViewTree(view); }

bool TVKTestHost::runUntil(const std::function<bool()>& done, double seconds) {
  auto loop = foundation::RunLoop::main();
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The condition is tested before the clock, so one that already holds returns true without
  // turning the loop, even with no time left.
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    // Each turn waits at most about 10 ms, so done() and the deadline are looked at again even
    // when nothing arrives.
    loop->runMode(foundation::kDefaultRunLoopMode, foundation::Date::now().addingTimeInterval(0.01), true);
  }
  return true;
}
