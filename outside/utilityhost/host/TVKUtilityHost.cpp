// The device utility host: URLs, resolution and device windows.
#include "utilityhost/host/TVKUtilityHost.h"

#include <algorithm>

#include "appkit/alert.h"
#include "foundation/percent_escape.h"
#include "foundation/user_defaults.h"
#include "utilityhost/TVKLog.h"

namespace {

// Takes device addresses from utility URLs and keeps one window per address. A request passes from
// handleURLEvent to openDeviceURI, which shows the existing window or starts resolving a
// description; the Resolution delegate reports the outcome to resolutionEnded, and openWindow
// builds connection, controller and monitor. An address is in resolutions_ while pending and moves
// to windows_ when its window is made. Failure to resolve still opens a window, only offline.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

double resolveTimeout() {
  auto& defaults = foundation::UserDefaults::standard();
  double seconds = defaults.doubleForKey(kTVKResolveTimeoutKey);
  // An unset, zero or negative setting gives the default, so resolving always gets a positive time
  // limit.
  return seconds > 0 ? seconds : kTVKDefaultResolveTimeout;
}

}  // namespace

// One description being resolved for the host.
class TVKUtilityHost::Resolution final : public ADMServiceInfoDelegate {
 public:
  Resolution(std::weak_ptr<TVKUtilityHost> host, std::string uri, std::shared_ptr<ADMServiceInfo> description)
      : host_(std::move(host)), uri_(std::move(uri)), description_(std::move(description)) {}
  const std::shared_ptr<ADMServiceInfo>& description() const { return description_; }
  void serviceInfoDidResolve(ADMServiceInfo&) override { end(true); }
  void serviceInfoDidNotResolve(ADMServiceInfo&, const std::optional<foundation::Dictionary>& error) override {
    std::string why = error ? error->get(kDMErrorDescription).stringValue("no reason given") : "not one of the maker's";
    TVKLog(4, "The device " + uri_ + " did not resolve (" + why + "): its window opens offline.");
    end(false);
  }

 private:
  void end(bool resolved) {
    // The host lets go of this object in resolutionEnded.
    if (auto host = host_.lock()) host->resolutionEnded(uri_, resolved);
  }
  // Weak because the host owns its resolutions through resolutions_; a strong pointer would keep
  // both alive for good. If the host is gone, end does nothing.
  std::weak_ptr<TVKUtilityHost> host_;
  std::string uri_;
  std::shared_ptr<ADMServiceInfo> description_;
};

std::shared_ptr<TVKUtilityHost> TVKUtilityHost::create(std::vector<std::shared_ptr<TVKPlugIn>> plugIns) {
  std::shared_ptr<TVKUtilityHost> host(new TVKUtilityHost(std::move(plugIns)));
  // The observer gets a weak pointer so that the registration does not keep the host alive. The
  // host must be owned by a shared_ptr, as openDeviceURI also needs for weak_from_this.
  std::weak_ptr<TVKUtilityHost> weak = host;
  // No object is given, so this hears of every closing window; windowClosed picks out the host's
  // own.
  host->closing_ = foundation::NotificationCenter::defaultCenter().addObserverForName(
      appkit::kWindowWillCloseNotification, nullptr, [weak](const foundation::Notification& notification) {
        if (auto self = weak.lock()) self->windowClosed(static_cast<const appkit::Window*>(notification.object()));
      });
  return host;
}

TVKUtilityHost::~TVKUtilityHost() {
  foundation::NotificationCenter::defaultCenter().removeObserver(closing_);
  // Resolutions still pending are stopped, as nobody is left to receive their outcome.
  for (auto& [uri, resolution] : resolutions_) resolution->description()->stop();
}

std::vector<std::string> TVKUtilityHost::deviceURIsOfUtilityURL(const foundation::Url& url) {
  std::vector<std::string> uris;
  if (lower(url.scheme()) != kTVKUtilityURLScheme) return uris;
  const std::string query = url.query().value_or("");
  std::size_t start = 0;
  // Walks the items between '&' signs. For "uri=usb%3A%2F%2FT500&x=1" the first item ends at 20
  // and the next starts at 21; that one ends at the size, 24, so start becomes 25 and the loop
  // ends. An empty query makes one pass with an empty item.
  while (start <= query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string item = query.substr(start, end - start);
    start = end + 1;
    if (item.empty()) continue;
    // Splits at the first '=', so later ones belong to the value. An item without '=' is all name
    // and has no value.
    const std::size_t equals = item.find('=');
    const std::string name = item.substr(0, equals);
    // Unescaping comes after splitting, so an escaped '&' or '=' inside the address does not cut
    // it apart.
    auto value = equals == std::string::npos ? std::nullopt : foundation::removePercentEscapes(item.substr(equals + 1));
    if (name == "uri" && value && !value->empty()) uris.push_back(*value);
    else TVKLog(6, "The utility URL's item \"" + item + "\" is ignored.");
  }
  return uris;
}

std::string TVKUtilityHost::utilityURLForDeviceURI(const std::string& deviceURI) {
  // Everything that could end the item or the query is escaped.
  auto escaped = foundation::addPercentEscapes(deviceURI, ";\\/?:@=&#<>{}|~^[]'\" +$,");
  // If escaping fails the value is empty, an item that deviceURIsOfUtilityURL ignores.
  return std::string(kTVKUtilityURLScheme) + "://?uri=" + escaped.value_or("");
}

void TVKUtilityHost::handleURLEvent(const desktop::GetURLEvent& event) {
  auto url = event.url();
  if (!url) {
    TVKLog(4, "A URL event without a URL is ignored.");
    return;
  }
  auto uris = deviceURIsOfUtilityURL(*url);
  if (uris.empty()) TVKLog(4, "The URL " + url->absoluteString() + " names no device.");
  for (const auto& uri : uris) openDeviceURI(uri);
}

void TVKUtilityHost::openDeviceURI(const std::string& deviceURI) {
  // Addresses are compared as exact strings: two spellings of one device's address get two
  // windows.
  if (auto open = windowForDeviceURI(deviceURI)) {
    open->showWindow();
    return;
  }
  // A second request while the first is resolving is dropped; the window opens when that one ends.
  if (resolutions_.contains(deviceURI)) return;
  auto description = ADMServiceInfo::serviceInfoWithURI(deviceURI);
  if (!description) {
    TVKLog(3, "\"" + deviceURI + "\" is no device address.");
    auto alert = appkit::Alert::create();
    alert->setMessageText("The device cannot be opened.");
    alert->setInformativeText("\"" + deviceURI + "\" is no device address.");
    alert->runModal();
    return;
  }
  auto resolution = std::make_shared<Resolution>(weak_from_this(), deviceURI, description);
  // Recorded before resolving starts, because resolutionEnded ignores an address it does not find
  // here. The delegate and run loop are likewise set first, so that no outcome is missed.
  resolutions_[deviceURI] = resolution;
  description->setDelegate(resolution);
  description->scheduleInRunLoop(foundation::RunLoop::main(), foundation::kDefaultRunLoopMode);
  description->resolveServiceWithParameters(std::nullopt, resolveTimeout());
}

void TVKUtilityHost::resolutionEnded(const std::string& deviceURI, bool resolved) {
  auto found = resolutions_.find(deviceURI);
  // A second report for the same address finds no entry and opens no second window.
  if (found == resolutions_.end()) return;
  // The deviceURI parameter refers to the Resolution's own uri_, so letting go of that object at
  // the erase could leave the reference dangling for openWindow below.
  auto resolution = found->second;  // alive until this call ends
  resolutions_.erase(found);
  resolution->description()->setDelegate({});
  openWindow(deviceURI, resolution->description(), resolved);
}

void TVKUtilityHost::openWindow(const std::string& deviceURI, const std::shared_ptr<ADMServiceInfo>& description,
                                bool resolved) {
  auto connection = TVKPrinterConnection::connectionWithServiceInfo(description, resolved);
  auto device = std::make_shared<TVKDevice>(deviceURI, connection->deviceName());
  auto controller = TVKDeviceWindowController::create(connection, device);
  std::shared_ptr<TVKMonitor> monitor;
  // Plug-ins are tried in list order and the first monitor made is taken. With none, the
  // controller gets a null monitor and the window opens all the same.
  for (const auto& plugIn : plugIns_)
    if ((monitor = plugIn->newMonitorWithPrinterConnection(connection))) break;
  if (!monitor) TVKLog(4, "No plug-in makes a monitor for " + deviceURI + ".");
  controller->setMonitor(monitor);
  // Stored before the window is shown, so that windowForDeviceURI already finds it during
  // showWindow.
  windows_[deviceURI] = controller;
  controller->showWindow();
  TVKLog(6, "The window of " + deviceURI + " is open (" + std::string(resolved ? "online" : "offline") + ").");
}

void TVKUtilityHost::windowClosed(const appkit::Window* window) {
  for (auto it = windows_.begin(); it != windows_.end(); ++it)
    if (it->second->isWindowLoaded() && it->second->window().get() == window) {
      // The window is closing from inside its own call: let go later.
      auto closed = it->second;
      windows_.erase(it);
      // The empty block does its work through its capture: it holds the controller until the main
      // run loop has run and dropped it, by which time the closing call has returned.
      foundation::RunLoop::main()->perform([closed] {});
      return;
    }
}

std::vector<std::shared_ptr<TVKDeviceWindowController>> TVKUtilityHost::deviceWindows() const {
  std::vector<std::shared_ptr<TVKDeviceWindowController>> list;
  for (const auto& [uri, controller] : windows_) list.push_back(controller);
  return list;
}

// Gives null for an address still being resolved, since windows_ holds only windows already made.
std::shared_ptr<TVKDeviceWindowController> TVKUtilityHost::windowForDeviceURI(const std::string& deviceURI) const {
  auto found = windows_.find(deviceURI);
  return found == windows_.end() ? nullptr : found->second;
}
