// Discovery: the engine that runs one session of the device plug-ins per
// connection type and channel name, filters what they report and hands each
// event to its delegate on the run loop it is scheduled on; its interface
// (ADMDiscovery), filter and delegate; the names of its notifications and
// parameters and its fixed tables.
#pragma once

#include <any>
#include <cstdint>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/device/ADMServiceInfo.h"
#include "core/device/IDMServiceDiscovery.h"
#include "foundation/key_value.h"
#include "foundation/run_loop.h"
#include "foundation/value.h"

class ADMMessageQueue;
class ADMServiceInfo;

inline constexpr const char* kDMDiscoveryWillStartNotification = "DMDiscoveryWillStartNotification";
inline constexpr const char* kDMDiscoveryDidStopNotification = "DMDiscoveryDidStopNotification";
inline constexpr const char* kDMDiscoveryDidFindServiceNotification = "DMDiscoveryDidFindServiceNotification";
inline constexpr const char* kDMDiscoveryDidRemoveServiceNotification = "DMDiscoveryDidRemoveServiceNotification";
inline constexpr const char* kDMDiscoveryDidNotDiscoverNotification = "DMDiscoveryDidNotDiscoverNotification";
inline constexpr const char* kDMDiscoveryFilterDidChangeNotification = "DMDiscoveryFilterDidChangeNotification";
inline constexpr const char* kDMSyncDiscoveryKey = "DMSyncDiscoveryKey";
inline constexpr const char* kDMDiscoveryEWSProtocolName = "EWS";
inline constexpr const char* kDMDiscoveryHDTProtocolName = "HDT";
inline constexpr const char* kDMDiscoveryZTNProtocolName = "ZTN";
inline constexpr const char* kDMDiscoveryPrintProtocolName = "PRINT";
inline constexpr const char* kDMDiscoveryVstatusProtocolName = "VSTATUS";
// The key of a found or removed service's description in a notification.
inline constexpr const char* kDMServiceInfoKey = "DMServiceInfoKey";
// The private run-loop mode of a synchronous discovery.
inline constexpr const char* kDMDiscoveryMode = "DMDiscoveryMode";

using DMServiceInfoList = std::vector<std::shared_ptr<ADMServiceInfo>>;
using DMConnectionTypes = std::optional<std::vector<std::string>>;

class ADMDiscovery;

// Decides which services a discovery reports; a refused service is reported
// neither as found nor as removed. Called on the reporting session's thread.
class ADMDiscoveryFilter {
 public:
  virtual ~ADMDiscoveryFilter();
  virtual bool isAcceptedService(const ADMServiceInfo& service) = 0;
};

// A filter made of a function.
class DMBlockDiscoveryFilter final : public ADMDiscoveryFilter {
 public:
  explicit DMBlockDiscoveryFilter(std::function<bool(const ADMServiceInfo&)> accept) : accept_(std::move(accept)) {}
  bool isAcceptedService(const ADMServiceInfo& service) override { return accept_ && accept_(service); }

 private:
  std::function<bool(const ADMServiceInfo&)> accept_;
};

// The receiver of a discovery's events; each method does nothing unless
// overridden. The first argument is the discovery (a factory passes itself).
class ADMDiscoveryDelegate {
 public:
  virtual ~ADMDiscoveryDelegate();
  virtual void discoveryWillStart(ADMDiscovery&) {}
  virtual void discoveryDidStop(ADMDiscovery&) {}
  virtual void discoveryDidFindService(ADMDiscovery&, const std::shared_ptr<ADMServiceInfo>&) {}
  virtual void discoveryDidRemoveService(ADMDiscovery&, const std::shared_ptr<ADMServiceInfo>&) {}
  // The error record: {"DMErrorDescription": why}.
  virtual void discoveryDidNotDiscover(ADMDiscovery&, const foundation::Dictionary&) {}
  virtual void discoveryFilterDidChange(ADMDiscovery&) {}
};

// What the engine and the discovering factories offer their owners.
class ADMDiscovery {
 public:
  virtual ~ADMDiscovery();
  // Where events are delivered: a run loop and the modes to deliver in.
  virtual void scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                                 const std::optional<std::string>& mode) = 0;
  virtual void removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                                 const std::optional<std::string>& mode) = 0;
  // Replaces (none: removes) the parameters that sessions of a connection
  // type are asked to resolve.
  virtual void setParametersToResolve(const std::optional<std::vector<std::string>>& parameters,
                                      const std::string& connectionType) = 0;
  // Asynchronous start, for all available connection types or the given ones
  // (none: all).
  virtual void scheduleDiscovery() = 0;
  virtual void scheduleDiscoveryForConnectionTypes(const DMConnectionTypes& types) = 0;
  virtual void stop() = 0;
  // Synchronous discovery: the services found and not removed again, none
  // when a start was running.
  virtual std::optional<DMServiceInfoList> performDiscoveryWithTimeout(double seconds) = 0;
  virtual std::optional<DMServiceInfoList> performDiscoveryForConnectionTypes(const DMConnectionTypes& types,
                                                                              double seconds) = 0;
  virtual std::optional<std::vector<std::string>> availableConnectionTypes() const = 0;
  virtual std::shared_ptr<ADMDiscoveryFilter> filter() const = 0;
  virtual void setFilter(std::shared_ptr<ADMDiscoveryFilter> filter) = 0;
  // Not owned.
  virtual std::shared_ptr<ADMDiscoveryDelegate> delegate() const = 0;
  virtual void setDelegate(std::weak_ptr<ADMDiscoveryDelegate> delegate) = 0;
  virtual std::optional<foundation::Dictionary> parameters() const = 0;
  virtual void setParameters(const std::optional<foundation::Dictionary>& parameters) = 0;
};

// Contract.
// - Made with make (none without channel names); owned by a shared pointer,
//   which the start thread holds while it runs.
// - `lock` (recursive) guards scheduling, delegate, filter, parameters and
//   connection parameters; `conditionLock_` guards isStarted and the session
//   table. Every path that takes both takes `lock` first, and neither is held
//   while sessions are interrupted (a session's stop may wait for the
//   discovery thread, which may be reporting into this object).
// - Delegate messages go through the message queue to the scheduled run
//   loop; a message whose delegate was replaced meanwhile is dropped. Without
//   a run loop they reach the delegate at once on the reporting thread.
//   discoveryDidStop always arrives at once on the stopping thread.
// - The settle loop of a synchronous discovery measures time on foundation's
//   clock, so a test's manual clock drives it.
class ADMBaseDiscovery final : public foundation::Object, public ADMDiscovery, public IDMServiceDiscoveryDelegate {
 public:
  // None without names; duplicates count once.
  static std::shared_ptr<ADMBaseDiscovery> initWithChannelNames(const std::optional<std::vector<std::string>>& names);
  ~ADMBaseDiscovery() override;

  // "USB", "Rendezvous", "IP", "Bluetooth".
  static const std::vector<std::string>& availableConnectionTypesToDiscover();
  // "Rendezvous": deviceName, SerialNumber, BonjourServiceType; "IP":
  // deviceName, SerialNumber; "Bluetooth": deviceName, MACAddress.
  static const std::map<std::string, std::vector<std::string>>& connectionTypeToParametersMap();
  // "Embedded Web Server" for "EWS", "Print" for "HDT", "ZTN", "PRINT" and
  // "VSTATUS"; any other name is its own channel name.
  static std::string channelNameForProtocol(const std::string& protocol);

  bool isStarted() const { return isStarted_.load(); }
  // Unschedules, drops queued messages for good and stops.
  void invalidate();
  std::shared_ptr<foundation::RunLoop> runLoop() const;
  std::set<std::string> runLoopModes() const;
  const std::vector<std::string>& channelNames() const { return channelNames_; }
  void setConnectionsParametersToResolve(const std::map<std::string, std::vector<std::string>>& parameters);
  std::map<std::string, std::vector<std::string>> connectionsParametersToResolve() const;
  // How many sessions of the running start are held (for tests).
  std::size_t sessionCount() const;
  // Waits until no discovery of the process is still starting its sessions
  // on its own thread (that thread uses the plug-in manager's and the
  // protocols' static data, so a process about to end waits for it, as tests
  // do at their end); false when `seconds` passed first.
  static bool waitForRunningStarts(double seconds);

  // ADMDiscovery
  void scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                         const std::optional<std::string>& mode) override;
  void removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                         const std::optional<std::string>& mode) override;
  void setParametersToResolve(const std::optional<std::vector<std::string>>& parameters,
                              const std::string& connectionType) override;
  void scheduleDiscovery() override;
  void scheduleDiscoveryForConnectionTypes(const DMConnectionTypes& types) override;
  void stop() override;
  std::optional<DMServiceInfoList> performDiscoveryWithTimeout(double seconds) override;
  std::optional<DMServiceInfoList> performDiscoveryForConnectionTypes(const DMConnectionTypes& types,
                                                                      double seconds) override;
  std::optional<std::vector<std::string>> availableConnectionTypes() const override;
  std::shared_ptr<ADMDiscoveryFilter> filter() const override;
  void setFilter(std::shared_ptr<ADMDiscoveryFilter> filter) override;
  std::shared_ptr<ADMDiscoveryDelegate> delegate() const override;
  void setDelegate(std::weak_ptr<ADMDiscoveryDelegate> delegate) override;
  std::optional<foundation::Dictionary> parameters() const override;
  void setParameters(const std::optional<foundation::Dictionary>& parameters) override;

  // IDMServiceDiscoveryDelegate: called on the session's thread.
  void serviceDiscoveryDidFindService(IDMServiceDiscovery& session,
                                      const std::shared_ptr<ADMServiceInfo>& service) override;
  void serviceDiscoveryDidDisappearService(IDMServiceDiscovery& session,
                                           const std::shared_ptr<ADMServiceInfo>& service) override;

  explicit ADMBaseDiscovery(std::vector<std::string> channelNames);

 private:
  using SessionTable = std::map<std::string, std::map<std::string, std::shared_ptr<IDMServiceDiscovery>>>;
  struct StartOrder {
    std::vector<std::string> connectionTypes;
    std::map<std::string, std::vector<std::string>> connectionParameters;
  };
  struct DelegateMessage {
    std::weak_ptr<ADMDiscoveryDelegate> target;
    std::function<void(ADMDiscoveryDelegate&, ADMDiscovery&)> call;
  };

  void performDiscovery(const StartOrder& order, std::uint64_t start);
  void setRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::set<std::string>& modes);
  void addService(const std::shared_ptr<ADMServiceInfo>& service);
  void removeService(const std::shared_ptr<ADMServiceInfo>& service);
  void notifyDelegate(std::function<void(ADMDiscoveryDelegate&, ADMDiscovery&)> call);
  void messageQueueHasObject(std::any& object);
  std::shared_ptr<ADMMessageQueue> makeMessageQueue();
  void didNotDiscover(const std::string& why);
  static void interruptSessions(SessionTable& sessions);

  const std::vector<std::string> channelNames_;
  std::atomic<bool> isStarted_{false};
  std::atomic<bool> isServiceFound_{false};

  mutable std::recursive_mutex lock_;
  std::shared_ptr<ADMMessageQueue> messageQueue_;
  std::set<std::string> runLoopModes_;
  std::shared_ptr<foundation::RunLoop> runLoop_;
  std::weak_ptr<ADMDiscoveryDelegate> delegate_;
  std::shared_ptr<ADMDiscoveryFilter> filter_;
  std::map<std::string, std::vector<std::string>> connectionParameters_;
  foundation::Dictionary parameters_;

  std::mutex serviceLock_;
  std::optional<std::unordered_set<std::shared_ptr<ADMServiceInfo>, ADMServiceInfoHash, ADMServiceInfoEqual>> services_;

  mutable std::mutex conditionLock_;
  std::condition_variable condition_;
  SessionTable discoverySessions_;
  // Counts starts and stops: a start thread keeps its sessions only while
  // its start is still the running one.
  std::uint64_t startGeneration_ = 0;
};
