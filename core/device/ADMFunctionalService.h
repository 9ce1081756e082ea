// The bases functional services are built from: a service interface
// (ADMServiceInterfaceImp), one asynchronous request with its state flags
// (ADMSchedulableOperation), and functional services that run operations on
// a caller's run loop or synchronously in a private run-loop mode
// (ADMFunctionalServiceImp, ADMOperationBasedFunctionalServiceImp).
#pragma once

#include <any>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/device/ADMAuthentication.h"
#include "core/device/ADMServiceInfo.h"
#include "core/runtime/ADMInterface.h"
#include "foundation/error.h"
#include "foundation/run_loop.h"

class ADMSchedulableOperation;

// What an operation tells its delegate (its service) when its work ends.
class ADMSchedulableOperationDelegate {
 public:
  virtual ~ADMSchedulableOperationDelegate();
  virtual void schedulableOperationWithResultCompletionBlockDidFinish(ADMSchedulableOperation& operation) = 0;
  virtual void schedulableOperationWithCompletionBlockDidFinish(ADMSchedulableOperation& operation) = 0;
};

class ADMServiceInterfaceImp : public foundation::Object, public ADMInterface, public ADMInterfaceInitialization {
 public:
  bool initWithServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo) override;
  bool isAvailable() const override;  // the description's isReachable
  std::optional<foundation::PropertyDictionary> lastError() const override;
  void setLastError(std::optional<foundation::PropertyDictionary> error);
  std::shared_ptr<ADMServiceInfo> serviceInfo() const override { return serviceInfo_; }
  void setServiceInfo(std::shared_ptr<ADMServiceInfo> serviceInfo) { serviceInfo_ = std::move(serviceInfo); }
  std::optional<foundation::Dictionary> parameters() const override;
  void setParameters(const std::optional<foundation::Dictionary>& parameters) override;
  virtual std::shared_ptr<IDMAuthenticationContext> authenticationContext() const { return nullptr; }
  virtual void scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>&, const std::string&) {}
  virtual void removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>&, const std::string&) {}
  bool shouldMultiplexRequests() const { return shouldMultiplexRequests_; }
  void setShouldMultiplexRequests(bool on) { shouldMultiplexRequests_ = on; }
  // A new object of this one's class for the same service description, made
  // through the class's registered initializer; parameters, last error and
  // multiplexing are not carried over. nullptr when the object's class is not
  // registered with an initializer.
  std::shared_ptr<ADMServiceInterfaceImp> copy() const;

 private:
  std::shared_ptr<ADMServiceInfo> serviceInfo_;
  mutable std::mutex lock_;  // parameters and lastError are atomic properties
  std::optional<foundation::Dictionary> parameters_;
  std::optional<foundation::PropertyDictionary> lastError_;
  bool shouldMultiplexRequests_ = false;
};

// Contract: no lock; an operation is driven from the run loop it is
// scheduled on. Subclasses call scheduleOperation() first, do their work,
// and end it with finish().
class ADMSchedulableOperation : public foundation::Object, public ADMInterfaceInitialization {
 public:
  using ResultCompletionBlock = std::function<void(const std::any& result, const std::optional<foundation::Error>& error)>;
  using CompletionBlock = std::function<void(const std::optional<foundation::Error>& error)>;

  bool initWithServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo) override;
  const std::shared_ptr<ADMServiceInfo>& serviceInfo() const { return serviceInfo_; }
  std::shared_ptr<ADMSchedulableOperationDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<ADMSchedulableOperationDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::any& userInfo() const { return userInfo_; }
  void setUserInfo(std::any userInfo) { userInfo_ = std::move(userInfo); }
  const std::optional<foundation::Date>& limitDate() const { return limitDate_; }
  void setLimitDate(std::optional<foundation::Date> date) { limitDate_ = date; }
  const std::optional<foundation::Error>& error() const { return error_; }
  virtual void setError(std::optional<foundation::Error> error) { error_ = std::move(error); }
  bool isActive() const { return active_; }
  virtual void setActive(bool on) { active_ = on; }
  bool isFinished() const { return finished_; }
  virtual void setFinished(bool on) { finished_ = on; }
  bool isOperationSucceed() const { return succeeded_; }
  virtual void setOperationSucceed(bool on) { succeeded_ = on; }
  bool isCanceled() const { return canceled_; }
  virtual void setCanceled(bool on) { canceled_ = on; }
  const std::shared_ptr<IDMAuthenticationContext>& authenticationContext() const { return authenticationContext_; }
  void setAuthenticationContext(std::shared_ptr<IDMAuthenticationContext> context) {
    authenticationContext_ = std::move(context);
  }
  const std::optional<foundation::Dictionary>& parameters() const { return parameters_; }
  void setParameters(std::optional<foundation::Dictionary> parameters) { parameters_ = std::move(parameters); }

  virtual void scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>&, const std::string&) {}
  virtual void removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>&, const std::string&) {}
  // Active; finished, canceled and succeeded cleared; no error.
  virtual void scheduleOperation();
  // Marks an active operation canceled; subclasses end their work.
  virtual void cancel();

  // The end: the result form when a result completion block is set.
  ResultCompletionBlock resultCompletionBlock;
  CompletionBlock completionBlock;
  virtual std::any result() const { return {}; }
  // Sets finished, success and error, then tells the delegate.
  void finish(bool succeeded, std::optional<foundation::Error> error = std::nullopt);

  std::string description() const override;

 private:
  std::shared_ptr<ADMServiceInfo> serviceInfo_;
  std::weak_ptr<ADMSchedulableOperationDelegate> delegate_;
  std::any userInfo_;
  std::optional<foundation::Date> limitDate_;
  std::optional<foundation::Error> error_;
  bool active_ = false, finished_ = false, succeeded_ = false, canceled_ = false;
  std::shared_ptr<IDMAuthenticationContext> authenticationContext_;
  std::optional<foundation::Dictionary> parameters_;
};

class ADMFunctionalServiceImp : public foundation::Object, public ADMInterface, public ADMInterfaceInitialization {
 public:
  bool initWithServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo) override;
  std::shared_ptr<ADMServiceInfo> serviceInfo() const override { return serviceInfo_; }
  // YES when the description's state is available (1).
  bool isAvailable() const override;
  std::optional<foundation::Dictionary> parameters() const override;
  void setParameters(const std::optional<foundation::Dictionary>& parameters) override;
  std::optional<foundation::PropertyDictionary> lastError() const override;
  void setLastError(std::optional<foundation::PropertyDictionary> error);

 protected:
  mutable std::recursive_mutex monitor_;

 private:
  std::shared_ptr<ADMServiceInfo> serviceInfo_;
  std::optional<foundation::Dictionary> parameters_;
  std::optional<foundation::PropertyDictionary> lastError_;
};

// Contract.
// - monitor_ guards the run loop, the modes and the pending operations; an
//   operation's scheduleOperation and the completion blocks run outside it.
// - Asynchronous (a run loop and at least one mode): operations are
//   scheduled there and complete there. Otherwise each runs synchronously:
//   the calling thread's run loop turns in runLoopMode() in slices of
//   runQuantum() seconds until the operation finishes, with no overall limit
//   (operations end themselves through their own timeouts).
class ADMOperationBasedFunctionalServiceImp : public ADMFunctionalServiceImp,
                                              public ADMSchedulableOperationDelegate {
 public:
  ~ADMOperationBasedFunctionalServiceImp() override;
  void scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::optional<std::string>& mode);
  void removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode);
  std::vector<std::shared_ptr<ADMSchedulableOperation>> operations() const;
  void scheduleOperation(const std::shared_ptr<ADMSchedulableOperation>& operation);
  void unscheduleOperation(const std::shared_ptr<ADMSchedulableOperation>& operation);
  void unscheduleAllOperations();
  virtual double runQuantum() const { return 0.5; }
  virtual double timeout() const { return 0; }
  virtual std::string runLoopMode() const { return "com.qx.dmf.runloop.mode.sync.operation"; }
  void performOperation(const std::shared_ptr<ADMSchedulableOperation>& operation);
  void scheduleOperationWithCompletionBlock(const std::shared_ptr<ADMSchedulableOperation>& operation);
  bool isAsynchronous() const;
  std::shared_ptr<foundation::RunLoop> runLoop() const;
  std::set<std::string> runLoopModes() const;
  // Made on first request for the description, then kept.
  std::shared_ptr<ADMAuthenticationContextImpl> authenticationContext();

  void schedulableOperationWithResultCompletionBlockDidFinish(ADMSchedulableOperation& operation) override;
  void schedulableOperationWithCompletionBlockDidFinish(ADMSchedulableOperation& operation) override;

 private:
  std::shared_ptr<ADMSchedulableOperationDelegate> selfAsDelegate();
  std::shared_ptr<ADMSchedulableOperation> takeOperation(ADMSchedulableOperation& operation);

  std::shared_ptr<foundation::RunLoop> runLoop_;
  std::set<std::string> runLoopModes_;
  std::vector<std::shared_ptr<ADMSchedulableOperation>> mutableOperations_;
  std::shared_ptr<ADMAuthenticationContextImpl> authenticationContext_;
};
