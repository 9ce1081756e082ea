// The channel base over a connection provider.
#include "core/device/ADMDuplexDataChannelBase.h"

#include <cstdlib>
#include <cstring>

#include "core/device/ADMConnectionProvider.h"
#include "core/device/ADMServiceInfo.h"
#include "core/runtime/ADMLogger.h"
#include "foundation/class_registry.h"
#include "foundation/release_pool.h"

using foundation::Data;
using foundation::Dictionary;
using Delegate = ADMDuplexDataChannelDelegate;

namespace {

const foundation::ClassRegistration<ADMDuplexDataChannelBase> kClass{
    {.name = "ADMDuplexDataChannelBase", .superclass = "ADMBaseObject", .protocols = {"IDMDuplexDataChannelBase"}}};

// One queued delegate call; operation 0 is an empty entry.
struct DMChannelMessage {
  unsigned operation = 0;
  std::any argument;
};

void fill(Dictionary* error, int code, int state) {
  if (!error) return;
  *error = Dictionary{{kDMErrorCode, code}, {kDMDataChannelState, state}};
}

void fill(Dictionary* error, int code, int state, std::uint64_t processed) {
  if (!error) return;
  *error = Dictionary{{kDMErrorCode, code}, {kDMDataChannelProcessedDataLength, processed}, {kDMDataChannelState, state}};
}

std::string uriOf(const std::shared_ptr<ADMServiceInfo>& info) { return info ? info->uri().value_or("") : ""; }

}  // namespace

double DMChannelOpenTimeout() {
  if (const char* text = std::getenv("QX_DMF_CHANNEL_OPEN_TIMEOUT"); text && *text) {
    char* end = nullptr;
    double seconds = std::strtod(text, &end);
    if (end && *end == '\0' && seconds >= 0) return seconds;
  }
  return 30.0;
}

ADMDuplexDataChannelBase::ADMDuplexDataChannelBase()
    : lock_(std::make_shared<std::recursive_mutex>()), allocator_(std::make_shared<ADMAllocator>()) {}

ADMDuplexDataChannelBase::~ADMDuplexDataChannelBase() {
  if (provider_) {
    {
      std::lock_guard guard(*lock_);
      if (provider_->isOpen()) shouldClose_ = true;
    }
    provider_->close();
    provider_.reset();
  }
  if (messageQueue_) messageQueue_->invalidate();
}

bool ADMDuplexDataChannelBase::initWithServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo,
                                                   const std::optional<std::string>& channelName) {
  if (!serviceInfo || !channelName) return false;
  serviceInfo_ = serviceInfo;
  name_ = *channelName;
  messageQueue_ = ADMMessageQueue::initWithTarget(this, &ADMDuplexDataChannelBase::messageQueue);
  return messageQueue_ != nullptr;
}

std::shared_ptr<ADMConnectionProvider> ADMDuplexDataChannelBase::provider() const {
  std::lock_guard guard(*lock_);
  return provider_;
}

void ADMDuplexDataChannelBase::setProvider(std::shared_ptr<ADMConnectionProvider> provider) {
  std::lock_guard guard(*lock_);
  provider_ = std::move(provider);
}

std::uint64_t ADMDuplexDataChannelBase::maxReadPacketSize() {
  std::lock_guard guard(*lock_);
  return provider_ ? provider_->maxReadPacketSize() : 0;
}

std::uint64_t ADMDuplexDataChannelBase::maxWritePacketSize() {
  std::lock_guard guard(*lock_);
  return provider_ ? provider_->maxWritePacketSize() : 0;
}

std::shared_ptr<Delegate> ADMDuplexDataChannelBase::delegate() const {
  std::lock_guard guard(delegateLock_);
  return delegate_.lock();
}

void ADMDuplexDataChannelBase::setDelegate(std::weak_ptr<Delegate> delegate) {
  std::lock_guard guard(delegateLock_);
  delegate_ = std::move(delegate);
  auto strong = delegate_.lock();
  delegateFlags_ = strong ? strong->answeredOperations() : 0;
}

void ADMDuplexDataChannelBase::scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                                                 const std::string& mode) {
  if (!runLoop || mode.empty() || !messageQueue_) return;
  std::lock_guard guard(*lock_);
  messageQueue_->scheduleInRunLoop(runLoop, mode);
}

void ADMDuplexDataChannelBase::removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop,
                                                 const std::string& mode) {
  if (!runLoop || mode.empty() || !messageQueue_) return;
  std::lock_guard guard(*lock_);
  messageQueue_->removeFromRunLoop(runLoop, mode);
}

std::int32_t ADMDuplexDataChannelBase::createAndOpenProviderWithTimeout(double) { return -1; }

bool ADMDuplexDataChannelBase::open() {
  const bool logging = DMIsLoggingEnabled();
  if (logging) DMFLog("debug", "Started opening channel for device with uri - %@", uriOf(serviceInfo_));
  if (!serviceInfo_ || !serviceInfo_->device()) return false;
  std::int32_t status;
  {
    std::lock_guard guard(*lock_);
    shouldClose_ = false;
    if (messageQueue_) messageQueue_->removeAllObjects();
    // A bounded limit: a silent device must not hold the open for ever.
    status = provider_ ? provider_->open() : createAndOpenProviderWithTimeout(DMChannelOpenTimeout());
  }
  if (status == 0 && shouldClose_) {
    if (logging) DMFLog("debug", "Channel was closed during open");
    close();
    status = -1;
  }
  if (logging)
    DMFLog("debug", "Finished opening channel for device with uri - %@, result - %s", uriOf(serviceInfo_),
           status == 0 ? "success" : "failure");
  return status == 0;
}

void ADMDuplexDataChannelBase::close() {
  const bool logging = DMIsLoggingEnabled();
  if (logging) DMFLog("debug", "Started closing channel for device with uri - %@", uriOf(serviceInfo_));
  shouldClose_ = true;  // before the lock, so that an open on another thread sees it
  std::shared_ptr<ADMConnectionProvider> provider;
  {
    std::lock_guard guard(*lock_);
    provider = provider_;
  }
  if (provider) provider->close();
  if (logging) DMFLog("debug", "Finished closing channel for device with uri - %@", uriOf(serviceInfo_));
}

bool ADMDuplexDataChannelBase::isOpened() {
  if (shouldClose_) return false;
  std::lock_guard guard(*lock_);
  return provider_ && provider_->isOpen();
}

bool ADMDuplexDataChannelBase::readSync(Data* data, void* buffer, std::uint64_t length, std::int32_t mode,
                                        double timeout, Dictionary* error, std::uint64_t* placed) {
  *placed = 0;
  std::optional<std::int32_t> micros = DMChannelTimeoutMicroseconds(timeout);
  if ((!data && !buffer) || length == 0 || !micros) {
    fill(error, kDMChannelInvalidArgument, kDMChannelStateRead);
    return false;
  }
  if (!isOpened()) {
    fill(error, kDMChannelNotOpen, kDMChannelStateRead);
    return false;
  }
  std::shared_ptr<ADMConnectionProvider> provider = this->provider();
  if (!provider) {
    fill(error, kDMChannelNotOpen, kDMChannelStateRead);
    return false;
  }
  void* target = buffer;
  bool fromAllocator = false;
  if (!target) {
    if (mode == 1) {
      target = std::malloc(length);
      if (!target && DMIsLoggingEnabled()) DMFLog("errors", "Out-of-memory");
    } else {
      std::lock_guard guard(allocatorLock_);
      target = allocator_->allocateWithSize(length);
      fromAllocator = true;
    }
  }
  if (!target) {
    fill(error, kDMChannelOtherFailure, kDMChannelStateRead);
    return false;
  }
  std::uint64_t count = length;
  std::int32_t status = provider->readData(target, &count, mode, *micros);
  if (data && count > 0) data->insert(data->end(), static_cast<std::uint8_t*>(target),
                                      static_cast<std::uint8_t*>(target) + count);
  if (!buffer) {
    if (fromAllocator) {
      std::lock_guard guard(allocatorLock_);
      allocator_->deallocate(target);
    } else {
      std::free(target);
    }
  }
  *placed = count;
  if (status == 0 || (mode == 0 && status == kDMProviderTimedOut && count > 0)) return true;
  fill(error, DMChannelTranslateError(static_cast<std::int16_t>(status)), kDMChannelStateRead, count);
  return false;
}

bool ADMDuplexDataChannelBase::readDataUpToLength(Data* data, std::uint64_t length, double timeout,
                                                  Dictionary* error) {
  std::uint64_t placed;
  return readSync(data, nullptr, length, 0, timeout, error, &placed);
}

bool ADMDuplexDataChannelBase::readDataOfLength(Data* data, std::uint64_t length, double timeout,
                                                Dictionary* error) {
  std::uint64_t placed;
  return readSync(data, nullptr, length, 1, timeout, error, &placed);
}

std::uint64_t ADMDuplexDataChannelBase::readDataToBuffer(void* buffer, std::uint64_t length, double timeout,
                                                         Dictionary* error) {
  std::uint64_t placed;
  if (!buffer) {
    fill(error, kDMChannelInvalidArgument, kDMChannelStateRead);
    return 0;
  }
  return readSync(nullptr, buffer, length, 0, timeout, error, &placed) ? placed : 0;
}

bool ADMDuplexDataChannelBase::writeData(const Data* data, double timeout, Dictionary* error) {
  std::optional<std::int32_t> micros = DMChannelTimeoutMicroseconds(timeout);
  if (!data || data->empty() || !micros) {
    fill(error, kDMChannelInvalidArgument, kDMChannelStateWrite);
    return false;
  }
  std::shared_ptr<ADMConnectionProvider> provider = isOpened() ? this->provider() : nullptr;
  if (!provider) {
    fill(error, kDMChannelNotOpen, kDMChannelStateWrite);
    return false;
  }
  std::uint64_t count = data->size();
  std::int32_t status = provider->writeData(data->data(), &count, *micros);
  if (status == 0) return true;
  fill(error, DMChannelTranslateError(static_cast<std::int16_t>(status)), kDMChannelStateWrite, count);
  return false;
}

bool ADMDuplexDataChannelBase::failScheduled(int code, int state) {
  if (delegateFlags_ & Delegate::kDidFailWithError)
    if (auto d = delegate()) d->dataChannelDidFailWithError(*this, Dictionary{{kDMErrorCode, code}, {kDMDataChannelState, state}});
  return false;
}

bool ADMDuplexDataChannelBase::scheduleReadDataWithTimeout(double timeout) {
  std::optional<std::int32_t> micros = DMChannelTimeoutMicroseconds(timeout);
  if (!micros) return failScheduled(kDMChannelInvalidArgument, kDMChannelStateRead);
  std::shared_ptr<ADMConnectionProvider> provider = isOpened() ? this->provider() : nullptr;
  if (!provider) return failScheduled(kDMChannelNotOpen, kDMChannelStateRead);
  std::int32_t status = provider->readAsyncDataOfLength(0, *micros);
  if (status != 0)
    return failScheduled(DMChannelTranslateError(static_cast<std::int16_t>(status)), kDMChannelStateRead);
  return true;
}

bool ADMDuplexDataChannelBase::scheduleReadDataOfLength(std::uint64_t length, double timeout) {
  std::optional<std::int32_t> micros = DMChannelTimeoutMicroseconds(timeout);
  if (length == 0 || !micros) return failScheduled(kDMChannelInvalidArgument, kDMChannelStateRead);
  std::shared_ptr<ADMConnectionProvider> provider = isOpened() ? this->provider() : nullptr;
  if (!provider) return failScheduled(kDMChannelNotOpen, kDMChannelStateRead);
  std::int32_t status = provider->readAsyncDataOfLength(length, *micros);
  if (status != 0)
    return failScheduled(DMChannelTranslateError(static_cast<std::int16_t>(status)), kDMChannelStateRead);
  return true;
}

bool ADMDuplexDataChannelBase::scheduleWriteData(const std::shared_ptr<const Data>& data, double timeout) {
  std::optional<std::int32_t> micros = DMChannelTimeoutMicroseconds(timeout);
  if (!data || data->empty() || !micros) return failScheduled(kDMChannelInvalidArgument, kDMChannelStateWrite);
  std::shared_ptr<ADMConnectionProvider> provider = isOpened() ? this->provider() : nullptr;
  if (!provider) return failScheduled(kDMChannelNotOpen, kDMChannelStateWrite);
  std::int32_t status;
  {
    std::lock_guard guard(*lock_);
    status = provider->writeAsyncData(data->data(), data->size(), *micros);
    if (status == 0) {
      // Kept alive until the write finishes; a failure may already have been
      // reported from the worker, and then the bytes are no longer in use.
      if (provider->writeTicket().isBusy()) writeData_ = data;
      return true;
    }
  }
  return failScheduled(DMChannelTranslateError(static_cast<std::int16_t>(status)), kDMChannelStateWrite);
}

bool ADMDuplexDataChannelBase::shouldCancelRead() {
  if (delegateFlags_ & Delegate::kShouldCancelRead)
    if (auto d = delegate()) {
      foundation::ReleasePool pool;
      return d->shouldCancelRead(*this);
    }
  return shouldClose_;
}

bool ADMDuplexDataChannelBase::shouldCancelWrite() {
  if (delegateFlags_ & Delegate::kShouldCancelWrite)
    if (auto d = delegate()) {
      foundation::ReleasePool pool;
      return d->shouldCancelWrite(*this);
    }
  return shouldClose_;
}

void ADMDuplexDataChannelBase::invokeDelegateSelector(Delegate::Operation operation, std::any argument) {
  if (messageQueue_) messageQueue_->addObject(DMChannelMessage{operation, std::move(argument)});
}

void ADMDuplexDataChannelBase::readData(const void* bytes, std::uint64_t size) {
  const auto* begin = static_cast<const std::uint8_t*>(bytes);
  invokeDelegateSelector(Delegate::kDidReadDataBlock, Data(begin, begin + size));
}

void ADMDuplexDataChannelBase::readDataFinished(std::int32_t status) {
  if (status == 0) {
    invokeDelegateSelector(Delegate::kDidFinishReadData);
    return;
  }
  invokeDelegateSelector(Delegate::kDidFailWithError,
                         Dictionary{{kDMErrorCode, DMChannelTranslateError(static_cast<std::int16_t>(status))},
                                    {kDMDataChannelState, kDMChannelStateRead}});
}

void ADMDuplexDataChannelBase::writeDataOfSize(std::uint64_t size) {
  invokeDelegateSelector(Delegate::kDidWriteDataBlockOfLength, size);
}

void ADMDuplexDataChannelBase::writeDataFinished(std::int32_t status) {
  if (status == 0) {
    invokeDelegateSelector(Delegate::kDidFinishWriteData);
  } else {
    invokeDelegateSelector(Delegate::kDidFailWithError,
                           Dictionary{{kDMErrorCode, DMChannelTranslateError(static_cast<std::int16_t>(status))},
                                      {kDMDataChannelState, kDMChannelStateWrite}});
  }
  std::shared_ptr<const Data> released;
  {
    std::lock_guard guard(*lock_);
    released.swap(writeData_);
  }
}

void ADMDuplexDataChannelBase::messageQueue(ADMMessageQueue&, std::any& entry) {
  auto* message = std::any_cast<DMChannelMessage>(&entry);
  if (!message || message->operation == 0) {
    if (DMIsLoggingEnabled()) DMFLog("errors", "Wrong message sent");
    return;
  }
  std::shared_ptr<Delegate> d = delegate();
  if (!d || !(d->answeredOperations() & message->operation)) return;
  switch (message->operation) {
    case Delegate::kDidReadDataBlock:
      if (auto* block = std::any_cast<Data>(&message->argument)) d->dataChannelDidReadDataBlock(*this, *block);
      break;
    case Delegate::kDidWriteDataBlockOfLength:
      if (auto* size = std::any_cast<std::uint64_t>(&message->argument))
        d->dataChannelDidWriteDataBlockOfLength(*this, *size);
      break;
    case Delegate::kDidFinishReadData: d->dataChannelDidFinishReadData(*this); break;
    case Delegate::kDidFinishWriteData: d->dataChannelDidFinishWriteData(*this); break;
    case Delegate::kDidFailWithError:
      if (auto* record = std::any_cast<Dictionary>(&message->argument)) d->dataChannelDidFailWithError(*this, *record);
      break;
    default: break;
  }
}
