// Test plug-in: a discovery session "QXScriptedDiscovery" that plays the
// script in its session parameters on the shared discovery thread.
//   "QXScript": array of {"at": seconds after the start, "uri": the
//     service's URI, "removed": YES for a removal, "channel": only for the
//     session of that channel name (absent: every session)}.
//   "QXStartGate": a FIFO the start reads one byte from before it answers.
//   "QXJournal": a file the session appends "start <channel>" (once its
//     script is scheduled) and "stop <channel>" lines to.
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <mutex>

#include "core/device/ADMServiceDiscoveryBase.h"
#include "core/device/ADMServiceInfo.h"
#include "foundation/class_registry.h"

using foundation::Dictionary;

namespace {

void journal(const Dictionary& parameters, const std::string& line) {
  static std::mutex lock;
  const std::string* path = parameters.get("QXJournal").string();
  if (!path) return;
  std::lock_guard guard(lock);
  std::ofstream(*path, std::ios::app) << line << "\n";
}

class ScriptedSession;

class ScriptedProvider final : public ADMDiscoveryProvider {
 public:
  explicit ScriptedProvider(std::weak_ptr<ScriptedSession> session) : session_(std::move(session)) {}
  int startDiscovery(const std::optional<std::string>& serviceName, const void* scope) override;
  int stopDiscovery() override;

 private:
  std::weak_ptr<ScriptedSession> session_;
};

class ScriptedSession final : public ADMServiceDiscoveryBase {
 public:
  bool initWithServiceName(const std::string& serviceName, const std::string& connectionType,
                           const Dictionary& parameters) override {
    if (!ADMServiceDiscoveryBase::initWithServiceName(serviceName, connectionType, parameters)) return false;
    auto self = std::static_pointer_cast<ScriptedSession>(shared_from_this());
    auto provider = std::make_shared<ScriptedProvider>(self);
    if (!provider->initWithParent(this)) return false;
    setDiscovery(provider);
    return true;
  }
};

int ScriptedProvider::startDiscovery(const std::optional<std::string>& serviceName, const void*) {
  auto session = session_.lock();
  if (!session || !serviceName) return kDMDiscoveryStatusMissingArgument;
  const Dictionary& parameters = session->parameters();
  if (const std::string* gate = parameters.get("QXStartGate").string()) {
    int fd = ::open(gate->c_str(), O_RDONLY);
    char byte;
    if (fd >= 0) {
      [[maybe_unused]] auto n = ::read(fd, &byte, 1);
      ::close(fd);
    }
  }
  auto loop = ADMServiceDiscoveryBase::runloop();
  const foundation::Array* script = parameters.get("QXScript").array();
  if (!loop || !script) {
    journal(parameters, "start " + *serviceName);
    return kDMDiscoveryStatusSuccess;
  }
  for (const foundation::Value& step : *script) {
    const std::string* channel = step["channel"].string();
    const std::string* uri = step["uri"].string();
    if ((channel && *channel != *serviceName) || !uri) continue;
    std::string text = *uri;
    bool isRemoved = step["removed"].boolValue();
    std::weak_ptr<ScriptedSession> weak = session;
    loop->performAfterDelay(this, "script", step["at"].doubleValue(), [weak, text, isRemoved] {
      if (auto reporter = weak.lock()) reporter->announceService(ADMServiceInfo::serviceInfoWithURI(text), isRemoved);
    });
  }
  journal(parameters, "start " + *serviceName);  // once the script's steps are in place
  return kDMDiscoveryStatusSuccess;
}

int ScriptedProvider::stopDiscovery() {
  auto session = session_.lock();
  if (auto loop = ADMServiceDiscoveryBase::runloop()) loop->cancelPerforms(this);
  if (session) journal(session->parameters(), "stop " + session->serviceName());
  return kDMDiscoveryStatusSuccess;
}

const foundation::ClassRegistration<ScriptedSession> kSession{
    {.name = "QXScriptedDiscovery", .superclass = "ADMServiceDiscoveryBase", .protocols = {"IDMServiceDiscovery"}}};

}  // namespace
