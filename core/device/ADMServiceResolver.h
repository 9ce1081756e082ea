// Resolution of service descriptions: the registry of resolver classes by
// connection type and the one resolver chain. ADMBaseServiceResolver keeps the
// state and the timeout timer, ADMThreadedServiceResolver runs a detached
// worker and hands the end back through a message queue, and
// ADMGenericServiceResolver asks the device plug-in once a second; it serves
// every connection type.
#pragma once

#include <any>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/device/ADMServiceInfo.h"
#include "core/device/IDMDevice.h"
#include "core/runtime/ADMBaseObject.h"
#include "core/runtime/ADMClassLoader.h"
#include "core/runtime/ADMMessageQueue.h"
#include "foundation/date.h"
#include "foundation/run_loop.h"
#include "foundation/timer.h"

// The message that ends a resolution on the caller's run loop.
inline constexpr std::int64_t kDMResolutionDidFinishMessage = 5;
// The name under which a resolver class registers its connection type (an
// initializer std::function<std::string()>).
inline constexpr const char* kDMResolverConnectionType = "connectionType";

// The resolver interface (the protocol of the same name as the registry).
class ADMServiceResolverProtocol {
 public:
  virtual ~ADMServiceResolverProtocol();
  virtual std::shared_ptr<ADMServiceResolverDelegate> delegate() const = 0;
  virtual void setDelegate(std::weak_ptr<ADMServiceResolverDelegate> delegate) = 0;
  virtual void resolveService(std::shared_ptr<ADMServiceInfo> serviceInfo, double timeout,
                              std::optional<std::vector<std::string>> parameters,
                              std::shared_ptr<foundation::RunLoop> runLoop, std::set<std::string> modes) = 0;
  virtual void stop() = 0;
  virtual std::optional<foundation::Dictionary> resolvedInfo() const = 0;
  virtual std::shared_ptr<IDMDevice> resolvedDevice() const = 0;
  virtual std::optional<foundation::Dictionary> lastError() const = 0;
};

// The registry: connection type -> resolver class.
class ADMServiceResolver : public ADMBaseObject {
 public:
  static std::shared_ptr<ADMServiceResolver> sharedFactory();
  // Registers the class under its connection type; a class without one (or
  // none) is ignored; a later class for a type replaces the earlier.
  void addResolverClass(const DMClassRef& cls);
  // A new resolver of the class registered for the type, else of the class
  // named "ADMGenericServiceResolver"; none for no connection type.
  std::shared_ptr<ADMServiceResolverProtocol> newServiceResolverWithConnectionType(
      const std::optional<std::string>& connectionType);

 private:
  std::mutex lock_;
  std::map<std::string, DMClassRef> resolvers_;
};

// Contract.
// - lock_ (recursive) guards the fields; objectLock_, a separate lock, orders
//   the worker's end against the timer and stop(), so that each resolution
//   posts the end message exactly once and none after stop(). objectLock_ is
//   taken before lock_; no delegate is called under either.
// - Time is foundation's clock: the timer, the start date and the worker's
//   pause between attempts all follow a controllable clock in tests.
class ADMBaseServiceResolver : public foundation::Object, public ADMServiceResolverProtocol {
 public:
  ADMBaseServiceResolver() = default;
  ~ADMBaseServiceResolver() override;

  std::shared_ptr<ADMServiceResolverDelegate> delegate() const override;
  void setDelegate(std::weak_ptr<ADMServiceResolverDelegate> delegate) override;
  std::optional<foundation::Dictionary> resolvedInfo() const override;
  std::shared_ptr<IDMDevice> resolvedDevice() const override;
  std::optional<foundation::Dictionary> lastError() const override;
  void resolveService(std::shared_ptr<ADMServiceInfo> serviceInfo, double timeout,
                      std::optional<std::vector<std::string>> parameters, std::shared_ptr<foundation::RunLoop> runLoop,
                      std::set<std::string> modes) override;
  void stop() override;

  double timeout() const;
  void setTimeout(double timeout);
  std::shared_ptr<foundation::RunLoop> runLoop() const;
  void setRunLoop(std::shared_ptr<foundation::RunLoop> runLoop);
  void removeTimer();
  void setupTimer();
  std::set<std::string> modes() const;
  void setModes(std::set<std::string> modes);
  void setResolvedInfo(std::optional<foundation::Dictionary> info, std::shared_ptr<IDMDevice> device);
  void setLastError(std::optional<foundation::Dictionary> error);
  bool isResolving() const;
  void setResolving(bool resolving);
  void setParameters(std::optional<std::vector<std::string>> parameters);
  std::optional<std::vector<std::string>> parameters() const;
  virtual void timeoutDidFire();

  // Error records of resolution.
  static foundation::Dictionary errorRecord(const char* description);

 protected:
  // Calls the delegate's serviceResolverDidFinish, keeping this resolver
  // alive over the call.
  void notifyDelegate();

  mutable std::recursive_mutex lock_;
  std::mutex objectLock_;

 private:
  std::set<std::string> modes_;
  std::optional<foundation::Dictionary> lastError_;
  std::optional<std::vector<std::string>> parameters_;
  std::weak_ptr<ADMServiceResolverDelegate> delegate_;
  std::optional<foundation::Dictionary> resolvedInfo_;
  std::shared_ptr<IDMDevice> device_;
  double timeout_ = 0;
  std::weak_ptr<foundation::RunLoop> runLoop_;
  std::shared_ptr<foundation::Timer> timer_;
  bool isResolving_ = false;
};

class ADMThreadedServiceResolver : public ADMBaseServiceResolver {
 public:
  ADMThreadedServiceResolver();
  ~ADMThreadedServiceResolver() override;

  std::shared_ptr<ADMServiceInfo> serviceInfo() const;
  void setServiceInfo(std::shared_ptr<ADMServiceInfo> serviceInfo);
  void resolveService(std::shared_ptr<ADMServiceInfo> serviceInfo, double timeout,
                      std::optional<std::vector<std::string>> parameters, std::shared_ptr<foundation::RunLoop> runLoop,
                      std::set<std::string> modes) override;
  void stop() override;
  // One attempt; nothing here.
  virtual void findService();
  // Whether a worker runs or is about to.
  bool isValid() const;
  void timeoutDidFire() override;
  void messageQueueHasObject(ADMMessageQueue& queue, std::any& object);

  // Workers of every resolver that have not ended yet.
  static int runningWorkerCount();

 private:
  // The worker's body.
  void serviceResolving();

  std::shared_ptr<ADMMessageQueue> messageQueue_;
  std::shared_ptr<ADMServiceInfo> serviceInfo_;
  bool isResolvingThreadSpawned_ = false;
  // Wakes the worker's pause between attempts when the resolution stops.
  std::mutex waitMutex_;
  std::condition_variable wake_;
};

class ADMGenericServiceResolver final : public ADMThreadedServiceResolver, public IDMDeviceHandler {
 public:
  void resolveService(std::shared_ptr<ADMServiceInfo> serviceInfo, double timeout,
                      std::optional<std::vector<std::string>> parameters, std::shared_ptr<foundation::RunLoop> runLoop,
                      std::set<std::string> modes) override;
  void findService() override;
  bool answersTimeLeftForResolving() const override { return true; }
  // The timeout minus the seconds since the start (negative once passed);
  // true when the resolution no longer runs.
  bool isCanceledForDevice(IDMDevice& device, double* timeLeftForResolving) override;
  bool isCanceledForDevice(IDMDevice& device) override;
  std::optional<foundation::Date> startDate() const;
  void setStartDate(std::optional<foundation::Date> date);
  // "": the fallback of every connection type.
  static std::string connectionType() { return ""; }

 private:
  std::optional<foundation::Date> startDate_;
};
