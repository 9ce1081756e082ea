// SHICDeviceResolver: finds the browsed image-capture scanner for a requested
// device URL within a time limit, comparing canonical device URLs (and device
// UUIDs for network scanners on the system's driver), with a deferred
// fallback to a device of the other driver type. It answers each request
// exactly once through its delegate.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/date.h"
#include "foundation/key_value.h"
#include "foundation/url.h"
#include "foundation/value.h"
#include "imagecapture/device_browser.h"
#include "scanhandler/SHDelayedExecutionQueue.h"
#include "scanhandler/SHResolveInfo.h"

class SHICDeviceResolver;

// Option keys of a request.
inline constexpr const char* kSHResolveWithICADMType = "resolveWithICADMType";  // integer 1 (default) or 2
inline constexpr const char* kSHResolveWithFallback = "resolveWithFallback";    // boolean, default NO
inline constexpr const char* kSHResolveWithUUID = "resolveWithUUID";            // the device's UUID text

// How long a device of the other driver type is held back before it is
// reported, in case one of the wanted type turns up meanwhile.
inline constexpr double kSHFallbackReportingDelay = 2.0;

// Reports of the resolver, all on the main thread; every one is optional. The
// URL is the requested one, exactly as the caller gave it.
class SHICDeviceResolverDelegate {
 public:
  virtual ~SHICDeviceResolverDelegate() = default;
  virtual void didResolveURL(SHICDeviceResolver& resolver, const foundation::Url& url,
                             const std::shared_ptr<imagecapture::Device>& device) {
    (void)resolver, (void)url, (void)device;
  }
  virtual void didNotResolveURL(SHICDeviceResolver& resolver, const foundation::Url& url) {
    (void)resolver, (void)url;
  }
  // A browsed device of the maker came (a device of the system's driver type
  // that nobody asked for only after the deferral) or went.
  virtual void didFindDevice(SHICDeviceResolver& resolver, const std::shared_ptr<imagecapture::Device>& device) {
    (void)resolver, (void)device;
  }
  virtual void didRemoveDevice(SHICDeviceResolver& resolver, const std::shared_ptr<imagecapture::Device>& device) {
    (void)resolver, (void)device;
  }
};

// Contract.
// - Main thread only. The browser reports on the main run loop and the
//   timeout queue fires there in the common modes.
// - Exactly one report per request: resolved or not resolved, unless the
//   request is stopped. A renewed request (the same URL asked for again while
//   pending) stays one request, with the new options and date. A report may
//   come from inside resolveURL (a device already browsed), from a browser
//   callback or from a queue block.
// - The delegate is not retained; the resolver keeps itself alive until the
//   current release pool drains when it reports a resolution, since the
//   delegate may drop it. Pending blocks never keep the resolver alive, and
//   none runs after it is gone.
// - Observable: "availableDevices" (announced after each change of the
//   browser's devices).
class SHICDeviceResolver : public foundation::Object, public imagecapture::DeviceBrowserDelegate {
 public:
  using URLList = std::vector<foundation::Url>;
  using ResolveInfoMap = std::map<std::string, std::shared_ptr<SHResolveInfo>>;

  static std::shared_ptr<SHICDeviceResolver> resolver();
  ~SHICDeviceResolver() override;

  std::shared_ptr<SHICDeviceResolverDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<SHICDeviceResolverDelegate> delegate) { delegate_ = std::move(delegate); }

  // Starts the browser unless it is browsing already.
  void warmUp();

  // Starts or renews a request. The forms without a date wait without limit;
  // those with a timeout end at now plus the seconds.
  void resolveURL(const foundation::Url& url, foundation::Date beforeDate, const foundation::Dictionary& options);
  void resolveURL(const foundation::Url& url);
  void resolveURL(const foundation::Url& url, const foundation::Dictionary& options);
  void resolveURL(const foundation::Url& url, double timeout);
  void resolveURL(const foundation::Url& url, double timeout, const foundation::Dictionary& options);

  // Drops one request, or all and every pending block, without reports.
  void stopResolvingURL(const foundation::Url& url);
  void stopAllResolves();

  std::vector<std::shared_ptr<imagecapture::Device>> availableDevices() const;
  bool isResolving() const { return !pendingCanonicalToActualURLMap_.empty(); }
  // A request for exactly this URL is pending (a new one would renew it).
  bool isResolvingURL(const foundation::Url& url) const {
    return actualURLToResolveInfoMap_.count(url.absoluteString()) > 0;
  }

  // Made on first use: the browser (scanners, local and Bonjour locations,
  // this resolver its delegate) and the timeout queue (on the current run
  // loop in the common modes).
  const std::shared_ptr<imagecapture::DeviceBrowser>& browser();
  const std::shared_ptr<SHDelayedExecutionQueue>& timeoutQueue();

  // Keyed by the URLs' absolute strings: canonical URL to the requested URLs
  // pending under it (each at most once); requested URL to its state;
  // upper-case UUID to canonical URL; canonical URL to a deferred found
  // report (only its reporting date and block ID count).
  const std::map<std::string, URLList>& pendingCanonicalToActualURLMap() const {
    return pendingCanonicalToActualURLMap_;
  }
  const ResolveInfoMap& actualURLToResolveInfoMap() const { return actualURLToResolveInfoMap_; }
  const std::map<std::string, std::string>& UUIDToPendingCanonicalURLMap() const {
    return UUIDToPendingCanonicalURLMap_;
  }
  const ResolveInfoMap& canonicalURLToDeferredDeviceFoundMap() const { return canonicalURLToDeferredDeviceFoundMap_; }

  // Browser delegate.
  void didAddDevice(imagecapture::DeviceBrowser& browser, const std::shared_ptr<imagecapture::Device>& device,
                    bool moreComing) override;
  void didRemoveDevice(imagecapture::DeviceBrowser& browser, const std::shared_ptr<imagecapture::Device>& device,
                       bool moreGoing) override;
  void didEnumerateLocalDevices(imagecapture::DeviceBrowser& browser) override;

  const foundation::KeyValueClass& keyValueClass() const override;

  SHICDeviceResolver();  // use resolver()

 private:
  void URLResolutionTimedOut(const foundation::Url& url);
  void reportDeviceURL(const foundation::Url& url, const std::shared_ptr<imagecapture::Device>& device);
  void deferReportingDevice(const std::shared_ptr<imagecapture::Device>& device, const foundation::Url& url);
  void scheduleDeferredReportingOfDeviceURL(const foundation::Url& url, foundation::Date beforeDate);
  void deferReportingDeviceWasFound(const std::shared_ptr<imagecapture::Device>& device);
  void removeResolveInfoForDeviceURL(const std::string& key, ResolveInfoMap& map);
  void removeUUIDForCanonicalURL(const std::string& canonicalURL);
  void scheduleTimeout(const foundation::Url& url, SHResolveInfo& info);
  // Drops the URL from the pending list of its canonical URL, and the list
  // (with its UUIDs) once empty.
  void removePendingURL(const std::string& canonicalURL, const foundation::Url& url);

  void notifyDidResolveURL(const foundation::Url& url, const std::shared_ptr<imagecapture::Device>& device);
  void notifyDidNotResolveURL(const foundation::Url& url);
  void notifyDidFindDevice(const std::shared_ptr<imagecapture::Device>& device);
  void notifyDidRemoveDevice(const std::shared_ptr<imagecapture::Device>& device);

  std::weak_ptr<SHICDeviceResolver> weakSelf();

  std::weak_ptr<SHICDeviceResolverDelegate> delegate_;
  std::shared_ptr<imagecapture::DeviceBrowser> browser_;
  std::shared_ptr<SHDelayedExecutionQueue> timeoutQueue_;
  std::map<std::string, URLList> pendingCanonicalToActualURLMap_;
  ResolveInfoMap actualURLToResolveInfoMap_;
  std::map<std::string, std::string> UUIDToPendingCanonicalURLMap_;
  ResolveInfoMap canonicalURLToDeferredDeviceFoundMap_;
};
