// The process's client of the user's device monitor agent: it finds the
// agent by its connection name (a distant connection of the user's own),
// starts it when it cannot be reached and the operation may (its login
// item's job, then Gavrin "start"), runs every agent message on one serial
// queue (in place when the caller already runs on it), reconnects after a
// failure of the connection, keeps a 10 ms cache of the agent's settings,
// commits the pending layers of a settings proxy one feature at a time, and
// hands out pooled settings proxies.
//
// The class is registered under "com.qx.velmont.DeviceMonitorManager" (its
// factory gives the shared manager) and every operation is virtual, so that
// plug-ins can bind it at run time (DMMVelmontBinding.h).
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "devicemonitor/DMMDeviceMonitorSettingsProxy.h"
#include "devicemonitoragent/TVKDistantDeviceEventHandling.h"
#include "foundation/date.h"
#include "foundation/dispatch.h"
#include "foundation/error.h"
#include "foundation/key_value.h"
#include "foundation/notification_center.h"
#include "foundation/run_loop.h"
#include "foundation/value.h"

inline constexpr const char* kDMMAllAlertsCategory = "all";
inline constexpr const char* kDMMInformationalAlertsCategory = "information";
inline constexpr const char* kDMMNonInformationalAlertsCategory = "non-information";
inline constexpr const char* kDMMErrorAlertsCategory = "error";
inline constexpr const char* kDMMNonErrorAlertsCategory = "non-error";
inline constexpr const char* kDMMErrorDomain = "com.qx.velmont";
inline constexpr const char* kDMMDeviceAlertStatusIDKey = "ID";
inline constexpr const char* kDMMDeviceAlertLocalizationIDKey = "localizationID";
inline constexpr const char* kDMMDeviceAlertSeverityKey = "severity";
inline constexpr const char* kDMMDeviceAlertSequenceNumberKey = "sequenceNumber";
inline constexpr const char* kDMMDeviceAlertSupplyColorKey = "supplyColor";
// Eleven characters: the agent's key carries the trailing blank.
inline constexpr const char* kDMMDeviceAlertSupplyTypeKey = "supplyType ";
inline constexpr const char* kDMMDeviceAlertUserActionsKey = "userActions";

// The errors of kDMMErrorDomain.
enum : int {
  kDMMAgentCannotBeStartedError = 1,  // "DMMInstallationErrorRecoverySuggestion"
  kDMMAgentNotReachableError = 2,     // not reachable within 10 s; "DMMUnrecoverableErrorRecoverySuggestion"
};

// The run-time names other deliverables bind.
inline constexpr const char* kDMMDeviceMonitorManagerClassName = "com.qx.velmont.DeviceMonitorManager";
inline constexpr const char* kDMMDeviceMonitorSettingsProxyClassName = "com.qx.velmont.DeviceMonitorSettingsProxy";
// The label of the agent's login item and job.
inline constexpr const char* kDMMDeviceMonitorAgentLabel = "com.qx.devicemonitor";
inline constexpr const char* kDMMSerialMessageQueueLabel = "com.qx.printerutility.devicemonitorconnection.messagequeue";

class DMMDeviceMonitorManager : public foundation::Object {
 public:
  // Takes the error of a failed send, or nothing when the failure made none.
  using ErrorBlock = std::function<void(const foundation::Error*)>;
  // Sends one message to the agent; answers how it went.
  using SendBlock = std::function<ipc::PortFailure(TVKDistantDeviceEventHandling& agent)>;
  using Monitor = std::shared_ptr<TVKDistantDeviceEventHandling>;

  // The one manager of the process (nothing only when its queue cannot be
  // made).
  static std::shared_ptr<DMMDeviceMonitorManager> sharedManager();
  ~DMMDeviceMonitorManager() override;

  // ---- what plug-ins use (any thread)
  virtual std::shared_ptr<DMMDeviceMonitorSettingsProxy> settingsProxyForDevice(const std::string& serialNumber);
  virtual void resolveLegacySettingsFromDeviceURIsToSerialNumbers(const foundation::Dictionary& urisBySerialNumber,
                                                                  bool force);
  virtual void disableAllFeaturesForDevicesExcludedFromSet(const std::set<std::string>& serialNumbers);
  virtual std::optional<std::string> serialNumberForDeviceURI(const std::string& uri);
  virtual void noteSetupAssistantIsRunning(bool running);
  // The observer is told of the device's alerts on the run loops and modes
  // added with addRunLoop; the manager keeps what carries it to the agent,
  // not the observer.
  virtual void addObserver(const std::shared_ptr<TVKProductStatusAlertsObserver>& observer,
                           const std::string& serialNumber, const std::set<std::string>& alerts);
  virtual void removeAlertsObserver(const std::shared_ptr<TVKProductStatusAlertsObserver>& observer,
                                    const std::string& serialNumber);
  virtual void invalidateCaches();
  // Done later, on the serial queue.
  virtual void addRunLoop(const std::shared_ptr<foundation::RunLoop>& loop, const std::string& mode);
  virtual void removeRunLoop(const std::shared_ptr<foundation::RunLoop>& loop, const std::string& mode);
  virtual std::shared_ptr<foundation::DispatchQueue> serialMessageQueue() const { return serialMessageQueue_; }
  // Waits for the queued agent messages; never from the serial queue.
  virtual void applicationWillTerminate(const foundation::Notification& notification);

  // ---- what the settings proxies and the manager itself use
  // Runs send with the agent on the serial queue (in place when already on
  // it); true when it went without a failure of the connection.
  virtual bool launchMonitorIfNeeded(bool launchIfNeeded, bool recoveryOption, const ErrorBlock& errorBlock,
                                     const SendBlock& send);
  virtual std::optional<foundation::Value> settingForKey(const std::string& key, const std::string& feature,
                                                         const std::string& serialNumber,
                                                         const std::optional<foundation::Value>& defaultValue);
  virtual bool commitSettings(std::optional<DMMDeviceMonitorSettingsProxy::PendingSettings>& modifiedSettings,
                              const std::string& feature, const std::string& serialNumber, std::mutex& lock,
                              foundation::Error* error);
  // Takes a released proxy into the one-slot pool, or lets it go.
  virtual void reuseSettingsProxy(DMMDeviceMonitorSettingsProxy* proxy);

  // ---- the agent (on the serial queue)
  // previous: the agent the caller held (handed over), or nothing;
  // recovery: the caller asks with the recovery option.
  Monitor renewDistantMonitor(Monitor previous, bool recovery, bool activateIfNeeded,
                              std::optional<foundation::Error>* error);
  Monitor newDistantMonitor();
  bool activateMonitorWithError(std::optional<foundation::Error>* error, foundation::Date deadline);
  void distantHandlerConnectionDidDie(const foundation::Notification& notification);

  std::vector<std::shared_ptr<foundation::RunLoop>> runLoops() const;
  std::vector<std::string> runLoopModes() const;
  bool isRecoveryAttempted() const { return recoveryAttempted_.load(); }
  // Entries cached now (tests).
  std::size_t cachedSettingsCount() const;

 private:
  struct CacheKey {
    std::string serialNumber;
    std::string feature;
  };
  struct CacheKeyView {
    std::string_view serialNumber;
    std::string_view feature;
  };
  // Looks keys up without making one: the cache reads allocate nothing.
  struct CacheKeyLess {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
      std::string_view aSerial = a.serialNumber, bSerial = b.serialNumber;
      if (aSerial != bSerial) return aSerial < bSerial;
      return std::string_view(a.feature) < std::string_view(b.feature);
    }
  };
  using Cache = std::map<CacheKey, std::shared_ptr<const foundation::Dictionary>, CacheKeyLess>;

  // What carries each observer to the agent, kept while it is added for
  // some device, so that the agent sees one object for it throughout.
  struct ObserverExport {
    std::weak_ptr<TVKProductStatusAlertsObserver> observer;
    std::shared_ptr<ipc::DistantTarget> carrier;
    std::set<std::string> devices;
  };

  DMMDeviceMonitorManager();
  bool onQueue() const;
  foundation::Error makeError(int code) const;
  // The pending setup-assistant note, delivered before a message.
  ipc::PortFailure deliverSetupNote(TVKDistantDeviceEventHandling& agent);
  void attach(const std::shared_ptr<ipc::DistantConnection>& connection);
  ObserverExport& exportFor(const std::shared_ptr<TVKProductStatusAlertsObserver>& observer);

  std::shared_ptr<foundation::DispatchQueue> serialMessageQueue_;
  mutable std::mutex cachedSettingsLock_;
  std::atomic<bool> hasCachedSettings_{false};
  Cache cachedSettings_;  // guarded by cachedSettingsLock_
  std::atomic<DMMDeviceMonitorSettingsProxy*> settingsProxyPlaceholder_{nullptr};  // owns what it holds

  // On the serial queue only.
  Monitor monitor_;
  bool monitorFailed_ = false;
  foundation::ObserverToken monitorDeath_;
  std::map<foundation::RunLoop*, std::pair<std::shared_ptr<foundation::RunLoop>, int>> runLoops_;
  std::map<std::string, int> runLoopModes_;
  std::map<const TVKProductStatusAlertsObserver*, ObserverExport> observerExports_;
  // Failures of another kind than the connection's, logged once each.
  std::set<std::string> loggedFailures_;

  std::atomic<int> setupStateChange_{0};  // 0 none, 1 running, 2 not running
  std::atomic<std::uint64_t> recoveryRequestCount_{0};
  std::atomic<bool> recoveryAttempted_{false};
  foundation::ObserverToken willTerminate_;
};
