// The description of one service of one device (a printer or scanner over
// USB, Bonjour, IP or Bluetooth): its service dictionary and what is derived from
// it on demand (URI, I/O provider, device object, model information), its
// identity and archive, its run-loop binding and its side of resolution.
// ADMServiceInfo is the facade; ADMServiceInfoImp the one implementation.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/device/ADMDeviceInfo.h"
#include "core/device/DMServiceKeys.h"
#include "core/runtime/ADMIOProvider.h"
#include "foundation/key_value.h"
#include "foundation/port.h"
#include "foundation/run_loop.h"
#include "foundation/value.h"

class ADMCoreModelInfo;
class ADMObjectCache;
class ADMServiceInfo;
class ADMServiceResolverProtocol;
class IDMDevice;
class IDMDeviceHandler;

// The receiver of a description's resolution callbacks; each is optional.
// Warning: serviceInfoWillResolve runs on the thread that starts the
// resolution with the description's lock held. A delegate must not wait there
// for another thread that uses the description.
class ADMServiceInfoDelegate {
 public:
  virtual ~ADMServiceInfoDelegate();
  virtual void serviceInfoWillResolve(ADMServiceInfo& serviceInfo);
  virtual void serviceInfoDidResolve(ADMServiceInfo& serviceInfo);
  // The error record {"DMErrorCode", "DMErrorDescription"}, or none when the
  // device was found but is not one of the maker's.
  virtual void serviceInfoDidNotResolve(ADMServiceInfo& serviceInfo,
                                        const std::optional<foundation::Dictionary>& error);
};

// The description's side of a resolver: where its result goes.
class ADMServiceResolverDelegate {
 public:
  virtual ~ADMServiceResolverDelegate();
  virtual void serviceResolverDidFinish(ADMServiceResolverProtocol& resolver) = 0;
};

// Service states.
enum : int { kDMServiceStateUnknown = 0, kDMServiceStateAvailable = 1, kDMServiceStateUnavailable = 2 };

// The facade. Its constructors hand out ADMServiceInfoImp; every operation
// of its own answers none, false or 0.
class ADMServiceInfo : public foundation::Object, public ADMDeviceInfo {
 public:
  // Each answers none for no service dictionary or URI, or when the description cannot be
  // made. The service dictionary is copied and gets "DMSkipReachabilityCheckKey" = YES when
  // it lacks the key.
  static std::shared_ptr<ADMServiceInfo> serviceInfoWithSpec(const foundation::Dictionary& serviceSpec,
                                                             std::shared_ptr<ADMIOProvider> ioProvider = nullptr);
  // {"deviceClass": "com.qx.printer", "URI": uri}.
  static std::shared_ptr<ADMServiceInfo> serviceInfoWithURI(const std::optional<std::string>& uri);
  static std::shared_ptr<ADMServiceInfo> serviceInfoWithURI(const std::optional<std::string>& uri,
                                                            std::shared_ptr<ADMIOProvider> ioProvider);
  // No class: derived from the service name.
  static std::shared_ptr<ADMServiceInfo> serviceInfoWithURI(const std::optional<std::string>& uri,
                                                            const std::optional<std::string>& deviceClass);
  // None for no data and for bytes that are no archive of a dictionary.
  static std::shared_ptr<ADMServiceInfo> serviceInfoWithData(const std::optional<foundation::Data>& data);
  // "LPD", "IP", "IPP" and "Rendezvous".
  static bool isNetworkConnectionType(const std::optional<std::string>& connectionType);

  // URI contains "riousbprint" (any case), or connection type "Bluetooth".
  bool shouldForceLegacyDeviceIDPath() const;

  // ADMDeviceInfo.
  std::optional<std::string> deviceName() const override { return std::nullopt; }
  std::optional<std::string> connectionType() const override { return std::nullopt; }
  foundation::Dictionary connectionParams() const override { return {}; }
  std::optional<std::string> vendorName() const override { return std::nullopt; }
  std::optional<std::string> modelName() const override { return std::nullopt; }
  virtual std::optional<std::string> deviceClass() const { return std::nullopt; }
  virtual std::vector<std::string> supportedDeviceClasses() const { return {}; }
  virtual std::shared_ptr<ADMCoreModelInfo> modelInfo() const { return nullptr; }
  virtual bool isEqualToDeviceInfo(const ADMServiceInfo*) const { return false; }
  virtual bool isReachable() const { return false; }
  virtual bool shouldUpdateDeviceName() const { return false; }
  virtual void setShouldUpdateDeviceName(bool) {}

  // ADMServiceInfo.
  // Run loop none: the current one; mode none: the default mode.
  virtual void scheduleInRunLoop(std::shared_ptr<foundation::RunLoop>, std::optional<std::string>) {}
  virtual void removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>&, const std::string&) {}
  virtual void resolveWithTimeout(double) {}
  virtual void resolveServiceWithParameters(const std::optional<std::vector<std::string>>&, double) {}
  virtual void stop() {}
  virtual std::optional<std::string> universalURIWithScheme(const std::optional<std::string>&) const {
    return std::nullopt;
  }
  virtual bool isEqualToServiceInfo(const ADMServiceInfo*) const { return false; }
  // The binary property list of the service dictionary; none when it cannot be written.
  virtual std::optional<foundation::Data> dataRepresentation() const { return std::nullopt; }
  virtual std::optional<std::string> uri() const { return std::nullopt; }
  virtual std::optional<std::string> serviceName() const { return std::nullopt; }
  virtual int serviceState() const { return 0; }
  virtual std::shared_ptr<ADMIOProvider> ioProvider() const { return nullptr; }
  virtual std::shared_ptr<ADMServiceInfoDelegate> delegate() const { return nullptr; }
  virtual void setDelegate(std::weak_ptr<ADMServiceInfoDelegate>) {}
  virtual std::uint64_t hash() const { return 0; }
  // True only for an object of exactly this class that isEqualToServiceInfo
  // answers true for.
  bool isEqual(const ADMServiceInfo* other) const;
  // The facade's copy is the object itself.
  virtual std::shared_ptr<ADMServiceInfo> copy() const;

  // IDMCoreServiceInfo, for Core's own use.
  virtual void setDevice(std::shared_ptr<IDMDevice>) {}
  virtual std::shared_ptr<IDMDevice> device() const { return nullptr; }
  virtual void setResolvedSpec(const std::optional<foundation::Dictionary>&) {}
};

// Contract.
// - lock_ (recursive) guards the service dictionary and everything but the device object,
//   which deviceLock_ (recursive) guards; lock_ is taken first when both are
//   held, and device() reads the service dictionary under lock_ and releases it before it
//   takes deviceLock_.
// - Observing ("deviceName", "shouldUpdateDeviceName") belongs to the thread
//   that owns the description: the thread of its bound run loop, else the
//   thread that armed the name refresh. Changes are announced on the thread
//   that makes them; the name refresh reads the device on the update queue's
//   thread and hands the change to the owner's run loop (in the bound modes
//   and the common modes), so its notices arrive there, never on the update
//   queue. The update manager is never called with lock_ held (a removal
//   waits for a running refresh), and a refresh that finds lock_ taken skips
//   its round.
// - The resolution callbacks arrive on the bound run loop in a bound mode,
//   except serviceInfoWillResolve (the caller's thread, lock held).
// The key of the description's object cache among its associated objects.
extern const char kDMObjectCacheKey[];

class ADMServiceInfoImp final : public ADMServiceInfo, public ADMServiceResolverDelegate {
 public:
  // The designated initialiser: none for an empty serviceSpec, and for a URI that
  // does not parse when there is neither a provider nor a mock plug-in for
  // its scheme.
  static std::shared_ptr<ADMServiceInfoImp> initWithSpec(const foundation::Dictionary& serviceSpec,
                                                         std::shared_ptr<ADMIOProvider> ioProvider = nullptr);
  static std::shared_ptr<ADMServiceInfoImp> initWithURI(const std::optional<std::string>& uri,
                                                        const std::optional<std::string>& deviceClass,
                                                        std::shared_ptr<ADMIOProvider> ioProvider = nullptr);
  // An empty description filled from the archive; none for no data.
  static std::shared_ptr<ADMServiceInfoImp> initWithData(const std::optional<foundation::Data>& data);

  ADMServiceInfoImp();  // empty serviceSpec, state 0; use the initialisers
  ~ADMServiceInfoImp() override;

  const foundation::KeyValueClass& keyValueClass() const override;
  std::string description() const override;

  std::shared_ptr<ADMServiceInfo> copy() const override;

  std::optional<std::string> deviceName() const override;
  std::optional<std::string> deviceClass() const override;
  bool shouldUpdateDeviceName() const override;
  void setShouldUpdateDeviceName(bool on) override;
  std::vector<std::string> supportedDeviceClasses() const override;
  std::optional<std::string> modelName() const override;
  std::optional<std::string> vendorName() const override;
  std::optional<std::string> connectionType() const override;
  foundation::Dictionary connectionParams() const override;
  bool isEqualToDeviceInfo(const ADMServiceInfo* other) const override;
  bool isReachable() const override;
  std::shared_ptr<IDMDevice> locateDeviceWithHandler(IDMDeviceHandler* handler) const;
  std::shared_ptr<IDMDevice> locateDeviceWithHandler(IDMDeviceHandler* handler,
                                                     const foundation::Dictionary& deviceSpec) const;
  std::shared_ptr<ADMIOProvider> ioProvider() const override;
  void setIoProvider(std::shared_ptr<ADMIOProvider> ioProvider);
  std::optional<std::string> uri() const override;
  std::optional<std::string> universalURIWithScheme(const std::optional<std::string>& scheme) const override;
  std::optional<std::string> serviceName() const override;
  std::shared_ptr<ADMCoreModelInfo> modelInfo() const override;
  int serviceState() const override;
  std::uint64_t hash() const override;
  bool isEqualToServiceInfo(const ADMServiceInfo* other) const override;
  std::optional<foundation::Data> dataRepresentation() const override;
  std::shared_ptr<ADMServiceInfoDelegate> delegate() const override;
  void setDelegate(std::weak_ptr<ADMServiceInfoDelegate> delegate) override;

  void scheduleInRunLoop(std::shared_ptr<foundation::RunLoop> runLoop, std::optional<std::string> mode) override;
  void removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode) override;
  void resolveWithTimeout(double seconds) override;
  void resolveServiceWithParameters(const std::optional<std::vector<std::string>>& parameters,
                                    double seconds) override;
  void stop() override;
  void serviceResolverDidFinish(ADMServiceResolverProtocol& resolver) override;

  void setDevice(std::shared_ptr<IDMDevice> device) override;
  std::shared_ptr<IDMDevice> device() const override;
  void setResolvedSpec(const std::optional<foundation::Dictionary>& resolvedInfo) override;

  // The service dictionary as it stands (a copy).
  foundation::Dictionary serviceSpec() const;
  bool serializeToData(foundation::Data& data) const;
  void deserializeFromData(const foundation::Data& data);

  void setDeviceName(const std::optional<std::string>& name);
  void setModelName(const std::optional<std::string>& name);
  void setVendorName(const std::optional<std::string>& name);
  void setModelInfo(std::shared_ptr<ADMCoreModelInfo> modelInfo);
  void setServiceState(int state);
  void setConnectionParams(const std::optional<foundation::Dictionary>& params);
  void addRunLoopMode(const std::string& mode);
  // The bound run loop and modes.
  std::shared_ptr<foundation::RunLoop> runLoop() const;
  std::set<std::string> runLoopModes() const;

  void updateDeviceNameIfNeeded() const;
  void updateDeviceName();
  void removeFromUpdate() const;
  bool hasStandardURI() const;
  // The description's own object cache, made on first request.
  std::shared_ptr<ADMObjectCache> cache() const;

  // "Scan" and "QX-Plenar" give "com.qx.scanner"; everything else
  // "com.qx.printer".
  static std::string deviceClassForServiceName(const std::optional<std::string>& serviceName);

 private:
  // Parses the URI and merges its components into the service dictionary; false when it
  // does not parse.
  bool mergeURIComponentsLocked(const std::string& uri);
  std::optional<std::string> textLocked(const char* key) const;
  void setTextNotifying(const char* key, const std::optional<std::string>& value, bool notify);

  std::shared_ptr<ADMIOProvider> ioProvider_;
  mutable foundation::Dictionary container_;
  std::shared_ptr<foundation::Port> stubPort_;
  mutable std::recursive_mutex lock_;
  mutable std::recursive_mutex deviceLock_;
  std::weak_ptr<ADMServiceInfoDelegate> delegate_;
  std::weak_ptr<foundation::RunLoop> runLoop_;
  std::set<std::string> runLoopModes_;
  mutable std::shared_ptr<ADMCoreModelInfo> modelInfo_;
  bool modelInfoCached_ = false;
  mutable std::shared_ptr<IDMDevice> device_;
  mutable int state_ = kDMServiceStateUnknown;
  mutable std::uint64_t hash_ = 0;
  std::shared_ptr<ADMServiceResolverProtocol> resolver_;
  // The name refresh: whether it is registered, and the run loop of the
  // thread that owns the description's observations when nothing is bound.
  mutable bool refreshArmed_ = false;
  mutable std::weak_ptr<foundation::RunLoop> refreshRunLoop_;
  mutable std::mutex cacheLock_;  // the lock on the description object that cache() takes
};

// Hashing and equality for sets and maps of descriptions: equal descriptions
// (URIs equal ignoring case, same service name) hash alike.
struct ADMServiceInfoHash {
  std::size_t operator()(const std::shared_ptr<ADMServiceInfo>& info) const {
    return info ? static_cast<std::size_t>(info->hash()) : 0;
  }
};
struct ADMServiceInfoEqual {
  bool operator()(const std::shared_ptr<ADMServiceInfo>& a, const std::shared_ptr<ADMServiceInfo>& b) const {
    return a == b || (a && b && a->isEqual(b.get()));
  }
};

// The vendor names a resolved device must report (compared ignoring case).
bool DMIsAcceptedVendorName(const std::optional<std::string>& vendor);
