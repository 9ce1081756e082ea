// The bases of the device plug-ins' discovery sessions: the session
// (ADMServiceDiscoveryBase), which forwards its work to a provider
// (ADMDiscoveryProvider), and the process's shared discovery thread on which
// every session works.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/device/ADMDiscoveryThread.h"
#include "core/device/IDMServiceDiscovery.h"
#include "foundation/key_value.h"

class ADMServiceDiscoveryBase;

// Statuses of the provider's operations.
enum : int {
  kDMDiscoveryStatusSuccess = 0,
  kDMDiscoveryStatusFailure = 1,  // also what an operation a subclass lacks answers
  kDMDiscoveryStatusMissingArgument = 4,
  kDMDiscoveryStatusUnsupportedParameter = 6,
};

// The object that does a session's discovery work. initWithParent makes sure
// the shared discovery thread exists. The parent is not owned: the session
// clears it before the provider goes.
class ADMDiscoveryProvider : public foundation::Object {
 public:
  ADMDiscoveryProvider() = default;
  ~ADMDiscoveryProvider() override;

  // False (no provider) for a missing parent.
  virtual bool initWithParent(ADMServiceDiscoveryBase* parent);
  virtual int startDiscovery(const std::optional<std::string>& serviceName, const void* scope);
  virtual int stopDiscovery();
  virtual int parameter(const char* name, void* value, std::uint64_t* length);
  virtual int setParameter(const char* name, const void* value, std::uint64_t length);
  // Keeps the name; 1 for none (the previous name stays).
  virtual int initDiscovery(const std::optional<std::string>& serviceName, const void* scope);
  virtual void willInterrupt() {}
  virtual void resetDiscovery();

  ADMServiceDiscoveryBase* parent() const;
  void setParent(ADMServiceDiscoveryBase* parent);
  std::optional<std::string> service() const;

 private:
  mutable std::mutex lock_;
  ADMServiceDiscoveryBase* parent_ = nullptr;
  std::optional<std::string> service_;
  bool retainedThread_ = false;
};

// Contract.
// - Reports reach the delegate at once on the reporting thread
//   (announceService); Core's engine handles them thread-safely. Once
//   setDelegate returns, the old delegate is not being called and will not
//   be: it waits for a report in progress on another thread.
// - The shared discovery thread is made by the first provider and lives
//   until the process ends; lock()/unlock() take its recursive mutex (-1
//   without the thread), and performAction runs an action on it (nothing
//   without the thread).
class ADMServiceDiscoveryBase : public foundation::Object, public IDMServiceDiscovery {
 public:
  ADMServiceDiscoveryBase() = default;
  ~ADMServiceDiscoveryBase() override;

  bool initWithServiceName(const std::string& serviceName, const std::string& connectionType,
                           const foundation::Dictionary& parameters) override;
  void setParametersToResolve(const std::optional<std::vector<std::string>>& parameters) override;
  IDMServiceDiscoveryDelegate* delegate() const override;
  void setDelegate(IDMServiceDiscoveryDelegate* delegate) override;
  bool startServiceDiscovery(std::optional<foundation::Dictionary>* error) override;
  void willInterrupt() override;
  void stop() override;

  void announceService(const std::shared_ptr<ADMServiceInfo>& service, bool isRemoved);
  // Initialises the session and gives it a new provider of that class.
  template <class Provider>
  bool initWithProvider(const std::string& serviceName, const std::string& connectionType,
                        const foundation::Dictionary& parameters) {
    if (!ADMServiceDiscoveryBase::initWithServiceName(serviceName, connectionType, parameters)) return false;
    auto provider = std::make_shared<Provider>();
    if (!provider->initWithParent(this)) return false;
    setDiscovery(std::move(provider));
    return true;
  }

  // The shared thread's run loop; none without the thread.
  static std::shared_ptr<foundation::RunLoop> runloop();
  static void retainThread();
  static void releaseThread() {}
  static int lock();
  static int unlock();
  static std::shared_ptr<IDMLock> lockObject();
  static void performAction(DMDiscoveryAction action, void* argument);
  // The shared thread, none before the first provider made it.
  static std::shared_ptr<ADMDiscoveryThread> sharedThread();

  const std::string& serviceName() const { return serviceName_; }
  const std::string& connectionType() const { return connectionType_; }
  std::optional<std::vector<std::string>> resolveParameters() const;
  const foundation::Dictionary& parameters() const { return parameters_; }
  std::shared_ptr<ADMDiscoveryProvider> discovery() const;
  void setDiscovery(std::shared_ptr<ADMDiscoveryProvider> provider);

 private:
  mutable std::recursive_mutex lock_;
  // Held while the delegate is called and while it is replaced.
  std::recursive_mutex reportLock_;
  std::shared_ptr<ADMDiscoveryProvider> discovery_;
  IDMServiceDiscoveryDelegate* delegate_ = nullptr;
  std::string serviceName_;
  std::string connectionType_;
  std::optional<std::vector<std::string>> resolveParameters_;
  foundation::Dictionary parameters_;
};

// A provider whose work lives on the shared discovery thread, for sessions
// whose sources and timers are that thread's. Work is made from the session
// (Work(Session&)) at the start; its begin() runs on the thread and answers
// whether the discovery could start; at the stop its end() runs there and
// the provider's reference is dropped there too.
template <class Session, class Work>
class DMThreadDiscoveryProvider final : public ADMDiscoveryProvider {
 public:
  ~DMThreadDiscoveryProvider() override { stopDiscovery(); }

  int startDiscovery(const std::optional<std::string>& serviceName, const void* scope) override {
    if (initDiscovery(serviceName, scope) != kDMDiscoveryStatusSuccess) return kDMDiscoveryStatusMissingArgument;
    auto* session = static_cast<Session*>(parent());
    if (!session || !ADMServiceDiscoveryBase::runloop()) return kDMDiscoveryStatusFailure;
    auto work = std::make_shared<Work>(*session);
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (work_) return kDMDiscoveryStatusFailure;
      work_ = work;
    }
    struct Start {
      Work* work;
      bool ok;
    } start{work.get(), false};
    ADMServiceDiscoveryBase::performAction([](void* p) {
      auto* s = static_cast<Start*>(p);
      s->ok = s->work->begin();
    }, &start);
    if (start.ok) return kDMDiscoveryStatusSuccess;
    work.reset();
    stopDiscovery();
    return kDMDiscoveryStatusFailure;
  }

  int stopDiscovery() override {
    std::shared_ptr<Work> work;
    {
      std::lock_guard<std::mutex> guard(lock_);
      work = std::move(work_);
    }
    if (!work) return kDMDiscoveryStatusFailure;
    auto* owned = new std::shared_ptr<Work>(std::move(work));
    ADMServiceDiscoveryBase::performAction([](void* p) {
      auto* w = static_cast<std::shared_ptr<Work>*>(p);
      (*w)->end();
      delete w;
    }, owned);
    return kDMDiscoveryStatusSuccess;
  }

 private:
  std::mutex lock_;
  std::shared_ptr<Work> work_;
};

struct snmp_session;

// Net-SNMP sessions for the device plug-ins.
class ADMSNMPUtils {
 public:
  // Opens a single session (snmp_sess_open) from the template; its handle
  // belongs to the caller (snmp_sess_close). The process's first call opens
  // inside a once-only block, so the library's one-time set-up runs once;
  // later calls open directly. None when Net-SNMP cannot open it.
  static void* openSNMPSession(snmp_session* session);
  // How many opens ran inside the once-only block (for tests: one).
  static int onceBlockOpensForTesting();
};
