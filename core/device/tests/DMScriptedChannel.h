// Test helper: a channel over a connection provider whose transport steps
// the test scripts (statuses, bytes, a worker that serves nothing or cannot
// start), and a delegate that records what a channel tells it.
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/device/ADMConnectionProvider.h"
#include "core/device/ADMDuplexDataChannelBase.h"
#include "core/device/ADMServiceInfo.h"
#include "core/device/tests/DMTestDevice.h"

struct DMProviderScript {
  std::string channelType = "DMChannelTypeTest";
  std::int32_t openStatus = 0;
  std::function<void()> duringOpen;
  std::int32_t readStatus = 0;
  std::uint64_t readBytes = 0;  // placed by a read on the calling thread
  std::uint64_t packetSize = 512;
  bool privateThread = false;
  bool workerFailsToStart = false;
  std::atomic<int> opens{0}, reads{0}, writes{0};
};

class DMScriptedProvider final : public ADMConnectionProvider {
 public:
  explicit DMScriptedProvider(DMProviderScript& script) : script_(script) {}
  ~DMScriptedProvider() override { stop(); }

  std::string channelType() const override { return script_.channelType; }
  bool hasPrivateAsyncThread() const override { return script_.privateThread; }
  bool isOpen() const override { return open_; }
  std::int32_t performOpen() override {
    ++script_.opens;
    if (script_.duringOpen) script_.duringOpen();
    if (script_.openStatus == 0) {
      open_ = true;
      setMaxReadPacketSize(script_.packetSize);
      setMaxWritePacketSize(script_.packetSize);
    }
    return script_.openStatus;
  }
  std::int32_t performClose() override {
    open_ = false;
    return 0;
  }
  std::int32_t performRead() override {
    ++script_.reads;
    std::uint64_t n = std::min(script_.readBytes, readTicket().size());
    std::memset(readTicket().data(), 'x', n);
    readTicket().setOffset(n);
    return script_.readStatus;
  }
  std::int32_t performWrite() override {
    ++script_.writes;
    writeTicket().setOffset(writeTicket().size());
    return 0;
  }
  // A worker that signals start-up (or that it cannot serve) and then only
  // waits to be stopped: what it is handed stays busy.
  void* run() override {
    std::shared_ptr<IDMLock> gate = context().lock();
    if (script_.workerFailsToStart) context().setLock(nullptr);
    if (gate) gate->unlock();
    if (script_.workerFailsToStart) return nullptr;
    std::unique_lock lock(stopLock_);
    stopCondition_.wait(lock, [&] { return shouldStop(); });
    return nullptr;
  }
  void signalForStop() override {
    ADMConnectionProvider::signalForStop();
    std::lock_guard guard(stopLock_);
    stopCondition_.notify_all();
  }

 private:
  DMProviderScript& script_;
  std::atomic<bool> open_{false};
  std::mutex stopLock_;
  std::condition_variable stopCondition_;
};

class DMScriptedChannel final : public ADMDuplexDataChannelBase {
 public:
  explicit DMScriptedChannel(DMProviderScript& script) : script_(script) {}
  std::int32_t createAndOpenProviderWithTimeout(double seconds) override {
    openTimeout = seconds;
    auto provider = std::make_shared<DMScriptedProvider>(script_);
    if (!provider->initWithParent(this, nullptr, serviceInfo()->device())) return -1;
    setProvider(provider);
    return provider->open();
  }
  DMScriptedProvider* scripted() { return static_cast<DMScriptedProvider*>(provider().get()); }
  double openTimeout = 0;

 private:
  DMProviderScript& script_;
};

// Records every delegate call as text, in order ("read 40", "finish read",
// "fail 3/1", ...), with the blocks' bytes.
class DMRecordingChannelDelegate final : public ADMDuplexDataChannelDelegate {
 public:
  explicit DMRecordingChannelDelegate(unsigned answers = 0x7f) : answers_(answers) {}
  unsigned answeredOperations() const override { return answers_; }
  void dataChannelDidReadDataBlock(ADMDuplexDataChannel&, const foundation::Data& block) override {
    add("read " + std::to_string(block.size()));
    std::lock_guard guard(lock_);
    bytes.insert(bytes.end(), block.begin(), block.end());
  }
  void dataChannelDidWriteDataBlockOfLength(ADMDuplexDataChannel&, std::uint64_t n) override {
    add("wrote " + std::to_string(n));
  }
  void dataChannelDidFinishReadData(ADMDuplexDataChannel&) override { add("finish read"); }
  void dataChannelDidFinishWriteData(ADMDuplexDataChannel&) override { add("finish write"); }
  void dataChannelDidFailWithError(ADMDuplexDataChannel&, const foundation::Dictionary& e) override {
    add("fail " + std::to_string(e.get(kDMErrorCode).integerValue()) + "/" +
        std::to_string(e.get(kDMDataChannelState).integerValue()));
    std::lock_guard guard(lock_);
    lastError = e;
  }
  std::vector<std::string> calls() const {
    std::lock_guard guard(lock_);
    return calls_;
  }
  bool has(const std::string& call) const {
    auto c = calls();
    return std::find(c.begin(), c.end(), call) != c.end();
  }
  foundation::Data bytes;
  foundation::Dictionary lastError;

 private:
  void add(std::string call) {
    std::lock_guard guard(lock_);
    calls_.push_back(std::move(call));
  }
  unsigned answers_;
  mutable std::mutex lock_;
  std::vector<std::string> calls_;
};

// A description whose device the test drives (DMTestDevice).
inline std::shared_ptr<ADMServiceInfo> DMScriptedServiceInfo() {
  return ADMServiceInfo::serviceInfoWithSpec(
      foundation::Dictionary{{kConnectionTypeProp, "Test"}, {kParamsProp, foundation::Dictionary{}}},
      std::make_shared<DMTestIOProvider>());
}
