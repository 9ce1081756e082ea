// The device resolver: requests, the browser's reports, timeouts and the
// deferred fallback and found reports.
#include "scanhandler/SHICDeviceResolver.h"

#include <algorithm>

#include "foundation/release_pool.h"
#include "foundation/run_loop.h"
#include "foundation/strings.h"
#include "lumiro/pages/SSLog.h"
#include "lumiro/pages/URLAdditions.h"
#include "scanhandler/ICDeviceAdditions.h"

using foundation::Date;
using foundation::Url;
using imagecapture::Device;

namespace {

constexpr int kLogDebug = 7;

// The canonical form by which requests are grouped and matched; a URL whose
// canonical form cannot be built stands for itself.
std::string canonicalString(const Url& url) {
  auto canonical = sd_canonicalDeviceURL(url);
  return canonical ? canonical->absoluteString() : url.absoluteString();
}

// A device's URL and canonical URL as text; empty when the device has none.
struct DeviceKeys {
  // Both texts are filled or both are empty. Callers test the canonical text for emptiness before
  // using it as a map key, because otherwise all devices without a URL would share one entry.
  std::string url;
  std::string canonical;
};
DeviceKeys keysOf(const Device& device) {
  auto url = sd_deviceURL(device);
  if (!url) return {};
  return {url->absoluteString(), canonicalString(*url)};
}

// Compares absolute strings, the same identity that keys actualURLToResolveInfoMap_, so a pending
// list and the request states agree on what counts as the same request.
bool contains(const std::vector<Url>& list, const Url& url) {
  return std::any_of(list.begin(), list.end(), [&](const Url& u) { return u.absoluteString() == url.absoluteString(); });
}

}  // namespace

// The object must be owned by a shared_ptr, since browser(), weakSelf() and the resolution reports
// call shared_from_this(). For the same reason the browser and the queue are made on first use and
// not in the constructor, where no owner exists yet.
std::shared_ptr<SHICDeviceResolver> SHICDeviceResolver::resolver() { return std::make_shared<SHICDeviceResolver>(); }

SHICDeviceResolver::SHICDeviceResolver() { SSLog(kLogDebug, "[%p] DeviceResolver: NEW", this); }

SHICDeviceResolver::~SHICDeviceResolver() {
  // The members are tested directly, because the accessors would create a queue or a browser just
  // to tear it down. The delegate is detached before the browser stops, so that stopping cannot
  // report into an object under destruction.
  if (timeoutQueue_) timeoutQueue_->invalidate();
  if (browser_) {
    browser_->setDelegate({});
    browser_->stop();
  }
  SSLog(kLogDebug, "[%p] DeviceResolver: GONE", this);
}

// Queue blocks capture this weak form. A strong one would close a cycle from resolver to queue to
// block and back, and the resolver would live until its last block ran or was cancelled.
std::weak_ptr<SHICDeviceResolver> SHICDeviceResolver::weakSelf() {
  return std::static_pointer_cast<SHICDeviceResolver>(shared_from_this());
}

const std::shared_ptr<imagecapture::DeviceBrowser>& SHICDeviceResolver::browser() {
  if (!browser_) {
    browser_ = imagecapture::DeviceBrowser::create();
    browser_->setBrowsedDeviceTypeMask(imagecapture::kDeviceTypeMaskScanner | imagecapture::kDeviceLocationTypeMaskLocal |
                                       imagecapture::kDeviceLocationTypeMaskBonjour);  // 0x502
    // The browser holds its delegate weakly: an alias of this object's owner.
    auto self = std::static_pointer_cast<SHICDeviceResolver>(shared_from_this());
    browser_->setDelegate(std::shared_ptr<imagecapture::DeviceBrowserDelegate>(self, this));
  }
  return browser_;
}

const std::shared_ptr<SHDelayedExecutionQueue>& SHICDeviceResolver::timeoutQueue() {
  // The queue is tied to the run loop of whichever thread gets here first, so the first call has
  // to come from the main thread.
  if (!timeoutQueue_) {
    timeoutQueue_ = SHDelayedExecutionQueue::queue();
    timeoutQueue_->scheduleInRunLoop(foundation::RunLoop::current(), foundation::kCommonRunLoopModes);
  }
  return timeoutQueue_;
}

// Reads browser_ directly and so never creates one: before warmUp() or a first request the list is
// simply empty.
std::vector<std::shared_ptr<Device>> SHICDeviceResolver::availableDevices() const {
  return browser_ ? browser_->devices() : std::vector<std::shared_ptr<Device>>{};
}

void SHICDeviceResolver::warmUp() {
  if (!browser()->isBrowsing()) browser()->start();
}

// ---- requests

void SHICDeviceResolver::resolveURL(const Url& url) { resolveURL(url, Date::distantFuture(), {}); }

void SHICDeviceResolver::resolveURL(const Url& url, const foundation::Dictionary& options) {
  resolveURL(url, Date::distantFuture(), options);
}

void SHICDeviceResolver::resolveURL(const Url& url, double timeout) {
  // The seconds become an absolute date once, at the call. A timeout of 30 given at 12:00:00 means
  // 12:00:30, however often blocks are scheduled again for the request later.
  resolveURL(url, Date::now().addingTimeInterval(timeout), {});
}

void SHICDeviceResolver::resolveURL(const Url& url, double timeout, const foundation::Dictionary& options) {
  resolveURL(url, Date::now().addingTimeInterval(timeout), options);
}

// All other forms end here. The request's state is created or renewed and its URL entered as
// pending; then the devices already browsed are searched. A device of the wanted type is reported
// at once; otherwise the request is left with one armed block, either the deferred report of a
// fallback device or the timeout.
void SHICDeviceResolver::resolveURL(const Url& url, Date beforeDate, const foundation::Dictionary& options) {
  const std::string canonical = canonicalString(url);
  SSLog(kLogDebug, "[%p] DeviceResolver: resolving URL %@ (%@) before %@", this, url, canonical, beforeDate);
  warmUp();

  auto& slot = actualURLToResolveInfoMap_[url.absoluteString()];
  if (!slot) slot = SHResolveInfo::resolveInfo();
  // A shared copy keeps the state alive even if a report further down removes its map entry. A
  // renewed request keeps the same state object, so the object alone cannot show a renewal; the
  // later checks compare generation() for that and depend on renew() changing it.
  auto info = slot;
  info->renew();

  const foundation::Value* type = options.find(kSHResolveWithICADMType);
  // A missing type, or one that is not a number, means the vendor type.
  info->setType(type && type->isNumber() ? static_cast<unsigned>(type->integerValue(1)) : kSHICADMTypeVendor);
  const foundation::Value* fallback = options.find(kSHResolveWithFallback);
  info->setResolveWithFallback(fallback && fallback->boolValue(false));
  info->setTimeoutDate(beforeDate);
  // The old timeout block belongs to the old limit. If a request limited to 5 seconds is renewed
  // with 30, that block would still report a failure after 5. The new date is stored before this
  // point because the deferred report scheduled below is capped by it.
  if (info->resolutionTimeoutBlockID()) {
    timeoutQueue()->cancelBlockWithID(info->resolutionTimeoutBlockID());
    info->setResolutionTimeoutBlockID(std::nullopt);
  }

  if (info->resolveWithFallback()) {
    // A retained fallback device is now due at the new limit.
    if (info->resolutionReportingBlockID()) scheduleDeferredReportingOfDeviceURL(url, beforeDate);
  } else if (info->resolutionReportingBlockID()) {
    // The renewed request no longer accepts a fallback, so the device retained under the earlier
    // options is dropped together with its report.
    timeoutQueue()->cancelBlockWithID(info->resolutionReportingBlockID());
    info->setResolutionReportingBlockID(std::nullopt);
    info->setDevice(nullptr);
  }

  // Different spellings of a device's URL can share one canonical form. They then share this list,
  // but each keeps its own state, options and limit. The check keeps a renewed URL from being
  // listed, and so reported, twice.
  auto& pending = pendingCanonicalToActualURLMap_[canonical];
  if (!contains(pending, url)) pending.push_back(url);

  std::optional<std::string> uuid;
  if (const foundation::Value* given = options.find(kSHResolveWithUUID); given && given->string() && !given->string()->empty())
    uuid = foundation::uppercase(*given->string());
  // UUIDs are stored in upper case, as didAddDevice() looks them up: "ab12" is found under "AB12".
  // Each UUID leads to one canonical URL, so a later request naming the same UUID under another
  // URL takes the entry over.
  if (uuid && (info->type() == kSHICADMTypeSystem || info->resolveWithFallback()))
    UUIDToPendingCanonicalURLMap_[*uuid] = canonical;

  // Remembered so that the check after the loop can tell whether the request was renewed in the
  // meantime.
  const std::uint64_t generation = info->generation();
  for (const auto& device : browser()->devices()) {
    if (!sd_isQXDevice(*device)) continue;
    const unsigned deviceType = ICADMType(*device);
    const DeviceKeys keys = keysOf(*device);
    // The canonical URL is enough for a device of either type. The UUID counts only for a device
    // on the system's driver, which may be browsed under a URL whose canonical form differs from
    // the requested one.
    const bool matches = (!keys.canonical.empty() && keys.canonical == canonical) ||
                         (deviceType == kSHICADMTypeSystem && uuid && foundation::uppercase(device->UUIDString()) == *uuid);
    if (!matches) continue;
    // The wanted type ends the search at once. A fallback retained earlier in this loop does not
    // get reported as well, because reportDeviceURL() removes the request's state and cancels its
    // blocks.
    if (deviceType == info->type()) {
      SSLog(kLogDebug, "[%p] DeviceResolver: cached device (%p) found for URL %@ (%@)", this, device.get(), url,
            canonical);
      reportDeviceURL(url, device);
      return;
    }
    if (info->resolveWithFallback()) {
      SSLog(kLogDebug,
            "[%p] DeviceResolver: potentially appropriate device: %@ (%@) found among cached devices and retained", this,
            keys.url, canonical);
      // The loop goes on after this, since a device of the wanted type may still follow in the
      // list and takes precedence.
      deferReportingDevice(device, url);
    }
  }
  // Defensive: the request may have ended (or been renewed) from inside a
  // report above; then it is not ours to arm any more.
  auto current = actualURLToResolveInfoMap_.find(url.absoluteString());
  if (current == actualURLToResolveInfoMap_.end() || current->second != info || info->generation() != generation)
    return;

  // The retained device is reported at its reporting date, never later than
  // the limit.
  if (info->resolveWithFallback() && info->resolutionReportingBlockID()) return;
  scheduleTimeout(url, *info);
}

void SHICDeviceResolver::scheduleTimeout(const Url& url, SHResolveInfo& info) {
  SSLog(kLogDebug, "[%p] DeviceResolver: scheduling timeout block for device: %@", this, url);
  std::weak_ptr<SHICDeviceResolver> weak = weakSelf();
  // An ID already held is overwritten, not cancelled, so callers must have cancelled any earlier
  // timeout block first. The URL is captured by value because the block outlives this call.
  info.setResolutionTimeoutBlockID(timeoutQueue()->schedulePerformBlockAfterDate(
      [weak, url] {
        if (auto self = weak.lock()) self->URLResolutionTimedOut(url);
      },
      info.timeoutDate().value_or(Date::distantFuture())));
}

void SHICDeviceResolver::URLResolutionTimedOut(const Url& url) {
  const std::string canonical = canonicalString(url);
  auto pending = pendingCanonicalToActualURLMap_.find(canonical);
  // A request that has been stopped or answered is no longer listed, and the block then ends
  // without a report.
  if (pending == pendingCanonicalToActualURLMap_.end()) return;
  SSLog(kLogDebug, "[%p] DeviceResolver: timed out resolution of %@ (%@)", this, url, canonical);
  if (!contains(pending->second, url)) return;

  auto info = actualURLToResolveInfoMap_[url.absoluteString()];
  if (info) info->setResolutionTimeoutBlockID(std::nullopt);  // this block, already off the queue
  const std::uint64_t generation = info ? info->generation() : 0;
  // The report goes out while the request is still registered: inside the delegate
  // isResolvingURL() is true for this URL, and asking for it again renews the same state object.
  // If the delegate stops the request instead, the removals below find nothing to do.
  notifyDidNotResolveURL(url);
  // A delegate that asked for the URL again from inside the report started a
  // new request: leave that one alone.
  auto current = actualURLToResolveInfoMap_.find(url.absoluteString());
  if (current != actualURLToResolveInfoMap_.end() && current->second == info && info && info->generation() != generation)
    return;
  removePendingURL(canonical, url);
  removeResolveInfoForDeviceURL(url.absoluteString(), actualURLToResolveInfoMap_);
}

// Reached from resolveURL() for a device already browsed and from the deferred block for a
// retained fallback. A null device or a URL that is no longer pending gives no report.
void SHICDeviceResolver::reportDeviceURL(const Url& url, const std::shared_ptr<Device>& device) {
  const std::string canonical = canonicalString(url);
  auto pending = pendingCanonicalToActualURLMap_.find(canonical);
  if (pending == pendingCanonicalToActualURLMap_.end() || !device) return;
  SSLog(kLogDebug, "[%p] DeviceResolver: resolved device %@ (%@)", this, url, canonical);
  if (!contains(pending->second, url)) return;

  auto info = actualURLToResolveInfoMap_[url.absoluteString()];
  const std::uint64_t generation = info ? info->generation() : 0;
  // The delegate hears of the outcome before the bookkeeping is done.
  notifyDidResolveURL(url, device);
  auto current = actualURLToResolveInfoMap_.find(url.absoluteString());
  if (current != actualURLToResolveInfoMap_.end() && current->second == info && info && info->generation() != generation)
    return;
  removePendingURL(canonical, url);
  removeResolveInfoForDeviceURL(url.absoluteString(), actualURLToResolveInfoMap_);
}

void SHICDeviceResolver::removePendingURL(const std::string& canonicalURL, const Url& url) {
  auto pending = pendingCanonicalToActualURLMap_.find(canonicalURL);
  if (pending == pendingCanonicalToActualURLMap_.end()) return;
  auto& list = pending->second;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [&](const Url& u) { return u.absoluteString() == url.absoluteString(); }),
             list.end());
  // An empty list must not stay behind: isResolving() only asks whether the map has entries, and
  // didAddDevice() takes an entry as a sign of a waiting request.
  if (list.empty()) {
    // This ends the life of both the list and its key. The canonicalURL argument is still read
    // afterwards, so callers must pass a string of their own and not a reference to the map's key.
    pendingCanonicalToActualURLMap_.erase(pending);
    // A UUID left behind would let a later device match a request that
    // never named it.
    removeUUIDForCanonicalURL(canonicalURL);
  }
}

void SHICDeviceResolver::deferReportingDevice(const std::shared_ptr<Device>& device, const Url& url) {
  auto found = actualURLToResolveInfoMap_.find(url.absoluteString());
  if (found == actualURLToResolveInfoMap_.end()) return;
  auto info = found->second;
  // The first fallback device found is the one reported.
  if (info->resolutionReportingBlockID() || !info->resolveWithFallback()) return;
  // From here the reporting block replaces the timeout block as the one that ends the request.
  // With 10 seconds left the device is reported after 2, unless one of the wanted type comes
  // first; with 1.5 left it is reported after 1.5, since the scheduling caps the date at the
  // limit.
  info->setDevice(device);
  scheduleDeferredReportingOfDeviceURL(url, Date::now().addingTimeInterval(kSHFallbackReportingDelay));
  SSLog(kLogDebug, "[%p] DeviceResolver: cancelling timeout block for device: %@", this, url);
  if (info->resolutionTimeoutBlockID()) timeoutQueue()->cancelBlockWithID(info->resolutionTimeoutBlockID());
  info->setResolutionTimeoutBlockID(std::nullopt);
}

void SHICDeviceResolver::scheduleDeferredReportingOfDeviceURL(const Url& url, Date beforeDate) {
  auto found = actualURLToResolveInfoMap_.find(url.absoluteString());
  if (found == actualURLToResolveInfoMap_.end()) return;
  auto info = found->second;
  Date date = beforeDate;
  // The report may not come later than the request's limit: with a limit 1.5 seconds away, a date
  // 2 seconds away is pulled forward to 1.5.
  if (info->timeoutDate() && date > *info->timeoutDate()) date = *info->timeoutDate();
  info->setReportingDate(date);

  SSLog(kLogDebug, "[%p] DeviceResolver: cancelling previously scheduled reporting block for device: %@", this, url);
  if (info->resolutionReportingBlockID()) timeoutQueue()->cancelBlockWithID(info->resolutionReportingBlockID());
  std::weak_ptr<SHICDeviceResolver> weak = weakSelf();
  // The state is held weakly so that a block whose request has been dropped finds nothing and
  // ends. The device is read from the state only when the block fires, not when it is scheduled.
  std::weak_ptr<SHResolveInfo> weakInfo = info;
  info->setResolutionReportingBlockID(timeoutQueue()->schedulePerformBlockAfterDate(
      [weak, weakInfo, url] {
        auto self = weak.lock();
        auto info = weakInfo.lock();
        if (!self || !info) return;
        info->setResolutionReportingBlockID(std::nullopt);  // this block, already off the queue
        self->reportDeviceURL(url, info->device());
      },
      date));
}

void SHICDeviceResolver::deferReportingDeviceWasFound(const std::shared_ptr<Device>& device) {
  const DeviceKeys keys = keysOf(*device);
  SSLog(kLogDebug, "[%p] DeviceResolver: defer reporting fallback device: %@ (%@)", this, keys.url, keys.canonical);
  // One deferred found report per canonical URL: an earlier one still
  // pending there would otherwise run as a second report.
  if (!keys.canonical.empty()) removeResolveInfoForDeviceURL(keys.canonical, canonicalURLToDeferredDeviceFoundMap_);

  // This state belongs to no request. It only carries the block's ID, so that the report can be
  // cancelled when the device goes or another one is announced under the same canonical URL.
  auto info = SHResolveInfo::resolveInfo();
  info->setReportingDate(Date::now().addingTimeInterval(kSHFallbackReportingDelay));
  std::weak_ptr<SHICDeviceResolver> weak = weakSelf();
  std::weak_ptr<SHResolveInfo> weakInfo = info;
  const std::string canonical = keys.canonical;
  info->setResolutionReportingBlockID(timeoutQueue()->schedulePerformBlockAfterDate(
      [weak, weakInfo, device, canonical] {
        auto self = weak.lock();
        if (!self) return;
        auto stored = self->canonicalURLToDeferredDeviceFoundMap_.find(canonical);
        // The entry is erased only if it is still this block's own, as a newer deferral may have
        // taken its place. For a device without a URL nothing was stored, so the lookup fails and
        // only the report remains.
        if (stored != self->canonicalURLToDeferredDeviceFoundMap_.end() && stored->second == weakInfo.lock())
          self->canonicalURLToDeferredDeviceFoundMap_.erase(stored);
        self->notifyDidFindDevice(device);
      },
      info->reportingDate()));
  // The bookkeeping is keyed by the canonical URL: a device without a URL
  // gets its report, but nothing can cancel it.
  if (!keys.canonical.empty()) canonicalURLToDeferredDeviceFoundMap_[keys.canonical] = info;
}

void SHICDeviceResolver::removeResolveInfoForDeviceURL(const std::string& key, ResolveInfoMap& map) {
  auto found = map.find(key);
  if (found == map.end()) return;
  // Serves both the request states and the deferred found reports. The copy keeps the state alive
  // past the erase, because its block IDs are still needed for cancelling.
  auto info = found->second;
  map.erase(found);
  // Block IDs come only from the queue, so without a queue there is nothing to cancel, and the
  // accessor would needlessly create one.
  if (!timeoutQueue_) return;
  if (info->resolutionTimeoutBlockID()) timeoutQueue_->cancelBlockWithID(info->resolutionTimeoutBlockID());
  if (info->resolutionReportingBlockID()) timeoutQueue_->cancelBlockWithID(info->resolutionReportingBlockID());
  info->setResolutionTimeoutBlockID(std::nullopt);
  info->setResolutionReportingBlockID(std::nullopt);
}

void SHICDeviceResolver::removeUUIDForCanonicalURL(const std::string& canonicalURL) {
  // The map is keyed by UUID, so the values have to be searched; several UUIDs may lead to the
  // same canonical URL.
  std::erase_if(UUIDToPendingCanonicalURLMap_, [&](const auto& entry) { return entry.second == canonicalURL; });
}

void SHICDeviceResolver::stopResolvingURL(const Url& url) {
  const std::string canonical = canonicalString(url);
  SSLog(kLogDebug, "[%p] DeviceResolvers: stopping resolution of %@ (%@)", this, url, canonical);
  // Only this request goes. Other spellings of the URL stay pending under the same canonical form,
  // and a deferred found report for the device is left alone.
  removePendingURL(canonical, url);
  removeResolveInfoForDeviceURL(url.absoluteString(), actualURLToResolveInfoMap_);
}

void SHICDeviceResolver::stopAllResolves() {
  SSLog(kLogDebug, "[%p] DeviceResolver: stopping all resolves", this);
  pendingCanonicalToActualURLMap_.clear();
  UUIDToPendingCanonicalURLMap_.clear();
  actualURLToResolveInfoMap_.clear();
  canonicalURLToDeferredDeviceFoundMap_.clear();
  // This also cancels the found reports still held back, not just the blocks of requests.
  if (timeoutQueue_) timeoutQueue_->cancelPreviouslyScheduledBlocks();
}

// ---- the browser's reports

void SHICDeviceResolver::didAddDevice(imagecapture::DeviceBrowser&, const std::shared_ptr<Device>& device, bool) {
  willChangeValueForKey("availableDevices");
  didChangeValueForKey("availableDevices");

  const DeviceKeys keys = keysOf(*device);
  const std::string uuid = foundation::uppercase(device->UUIDString());
  SSLog(kLogDebug, "[%p] DeviceResolver: device  %@ (%@) found at %@ (%@)", this, device->name(),
        device->serialNumberString(), keys.url, keys.canonical);
  // The change of "availableDevices" is announced for any browsed device, but requests and
  // delegate reports concern only those that pass this test.
  if (!sd_isQXDevice(*device)) return;
  const unsigned deviceType = ICADMType(*device);

  std::string canonical = keys.canonical;
  auto pending = canonical.empty() ? pendingCanonicalToActualURLMap_.end() : pendingCanonicalToActualURLMap_.find(canonical);
  // The UUID is tried only when the device's own canonical URL has no request. The local canonical
  // then switches to the request's form, which the removals below need, while keys.canonical
  // remains the device's own and keys the deferred found reports.
  if (pending == pendingCanonicalToActualURLMap_.end() && !uuid.empty()) {
    auto byUUID = UUIDToPendingCanonicalURLMap_.find(uuid);
    if (byUUID != UUIDToPendingCanonicalURLMap_.end()) {
      canonical = byUUID->second;
      pending = pendingCanonicalToActualURLMap_.find(canonical);
    }
  }

  // Settled before any report, because the removals and the delegate can invalidate the iterator.
  const bool hadPending = pending != pendingCanonicalToActualURLMap_.end();
  bool resolvedSomething = false;
  if (hadPending) {
    const URLList requested = pending->second;  // reports may change the map
    for (const Url& url : requested) {
      auto found = actualURLToResolveInfoMap_.find(url.absoluteString());
      // The delegate may have stopped this request during the report for an earlier URL in the
      // list.
      if (found == actualURLToResolveInfoMap_.end()) continue;
      auto info = found->second;
      if (info->type() == deviceType) {
        // Here the bookkeeping is cleared before the report, unlike in reportDeviceURL(). The
        // timeout and any retained fallback are cancelled with it, and a delegate that asks for
        // the URL again starts a fresh request that nothing below removes.
        removeUUIDForCanonicalURL(canonical);
        removePendingURL(canonical, url);
        removeResolveInfoForDeviceURL(url.absoluteString(), actualURLToResolveInfoMap_);
        notifyDidResolveURL(url, device);
        resolvedSomething = true;
      } else if (info->resolveWithFallback()) {
        SSLog(kLogDebug, "[%p] DeviceResolver: potentially appropriate device: %@ (%@) found and retained", this,
              keys.url, canonical);
        deferReportingDevice(device, url);
      }
    }
  }

  // A device is announced at once if it answered a request, or if it is of the vendor type and
  // nobody was waiting for it. A system-type device without a request, or a device that did not
  // have the type a request wanted, is held back first.
  if (resolvedSomething || (!hadPending && deviceType == kSHICADMTypeVendor)) {
    // Prevents a second announcement. If a system-type device appears at second 0, its report is
    // due at second 2; a vendor device at the same canonical URL at second 1 is announced
    // immediately and cancels it.
    if (!keys.canonical.empty()) removeResolveInfoForDeviceURL(keys.canonical, canonicalURLToDeferredDeviceFoundMap_);
    notifyDidFindDevice(device);
  } else {
    deferReportingDeviceWasFound(device);
  }
}

void SHICDeviceResolver::didRemoveDevice(imagecapture::DeviceBrowser&, const std::shared_ptr<Device>& device, bool) {
  willChangeValueForKey("availableDevices");
  didChangeValueForKey("availableDevices");

  const DeviceKeys keys = keysOf(*device);
  SSLog(kLogDebug, "[%p] DeviceResolver: device  %@ (%@) removed at %@ (%@)", this, device->name(),
        device->serialNumberString(), keys.url, keys.canonical);

  // Every request holding the lost device as its fallback goes back to
  // waiting for its limit. The device is looked for in every request, also
  // in those it was matched to by UUID under another canonical URL.
  const ResolveInfoMap infos = actualURLToResolveInfoMap_;
  for (const auto& [key, info] : infos) {
    const auto& retained = info->device();
    if (!retained) continue;
    // Besides the same object, the same URL text counts, but not the canonical URL, which devices
    // of both driver types can share. Empty URLs are left out so that two devices without one are
    // not taken for the same.
    const bool same = retained == device || (!keys.url.empty() && keysOf(*retained).url == keys.url);
    if (!same) continue;
    info->setDevice(nullptr);
    if (info->resolutionReportingBlockID()) timeoutQueue()->cancelBlockWithID(info->resolutionReportingBlockID());
    info->setResolutionReportingBlockID(std::nullopt);
    // The map's key is the requested URL's absolute string, so the URL can be rebuilt from it.
    auto url = Url::fromString(key);
    if (!url) continue;
    SSLog(kLogDebug, "[%p] DeviceResolver: scheduling timeout block for device: %@", this, keys.url);
    // Retaining the fallback had cancelled the timeout, so without a new one the request could
    // wait forever. The original limit still holds: with a limit at second 10, a fallback retained
    // at 3 and lost at 4 leaves the request waiting until 10.
    scheduleTimeout(*url, *info);
  }

  if (sd_isQXDevice(*device)) {
    // A device that goes while its found report is still held back must not be announced as found
    // after its removal.
    if (!keys.canonical.empty()) removeResolveInfoForDeviceURL(keys.canonical, canonicalURLToDeferredDeviceFoundMap_);
    notifyDidRemoveDevice(device);
  }
}

void SHICDeviceResolver::didEnumerateLocalDevices(imagecapture::DeviceBrowser&) {
  // The end of the enumeration settles no request: a scanner may still appear later, so each one
  // waits for its own limit.
  SSLog(kLogDebug, "[%p] DeviceResolver: local devices enumerated", this);
}

// ---- reports to the delegate

void SHICDeviceResolver::notifyDidResolveURL(const Url& url, const std::shared_ptr<Device>& device) {
  SSLog(kLogDebug, "[%p] DeviceResolver: reporting %@ (%@) is online", this, url, canonicalString(url));
  // The delegate may let go of the resolver while it hears the report.
  foundation::ReleasePool::autorelease(shared_from_this());
  // The local shared pointer keeps the delegate alive during the call. If it is already gone, the
  // report is lost, but the caller's bookkeeping goes on as usual.
  if (auto d = delegate()) d->didResolveURL(*this, url, device);
}

void SHICDeviceResolver::notifyDidNotResolveURL(const Url& url) {
  SSLog(kLogDebug, "[%p] DeviceResolver: reporting %@ (%@) is offline", this, url, canonicalString(url));
  // Needed as for a resolution: URLResolutionTimedOut() still works on the maps after the delegate
  // returns.
  foundation::ReleasePool::autorelease(shared_from_this());
  if (auto d = delegate()) d->didNotResolveURL(*this, url);
}

void SHICDeviceResolver::notifyDidFindDevice(const std::shared_ptr<Device>& device) {
  const DeviceKeys keys = keysOf(*device);
  SSLog(kLogDebug, "[%p] DeviceResolver: reporting found %@ (%@)", this, keys.url, keys.canonical);
  // Unlike the two resolution reports, this one does not prolong the resolver's life. Callers
  // therefore make it their last step and touch no member after it; the same holds for the removal
  // report.
  if (auto d = delegate()) d->didFindDevice(*this, device);
}

void SHICDeviceResolver::notifyDidRemoveDevice(const std::shared_ptr<Device>& device) {
  const DeviceKeys keys = keysOf(*device);
  SSLog(kLogDebug, "[%p] DeviceResolver: reporting removed %@ (%@)", this, keys.url, keys.canonical);
  if (auto d = delegate()) d->didRemoveDevice(*this, device);
}

const foundation::KeyValueClass& SHICDeviceResolver::keyValueClass() const {
  static const auto cls = foundation::KeyValueClass::describe<SHICDeviceResolver>(Object::keyValueClass(), [](auto& c) {
    c.property("availableDevices",
               [](const SHICDeviceResolver& r) { return foundation::PropertyValue(r.availableDevices()); });
    c.property("resolving", [](const SHICDeviceResolver& r) { return foundation::PropertyValue(r.isResolving()); });
    // Marks the property as announced by hand. Its value is read from the browser each time, so
    // the paired calls in didAddDevice() and didRemoveDevice() are what tell observers of a
    // change.
    c.manual("availableDevices");
  });
  return cls;
}
