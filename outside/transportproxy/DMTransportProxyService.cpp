// The stand-in transport proxy service's sessions.
#include "transportproxy/DMTransportProxyService.h"

#include <algorithm>
#include <atomic>

#include "core/device/ADMDataChannelFactory.h"
#include "core/device/ADMServiceInfo.h"
#include "core/runtime/ADMLogger.h"
#include "ipc/frame.h"

using foundation::Data;
using foundation::Date;
using foundation::Dictionary;

namespace {

// Raised in serve() and lowered in the destructor, so a session counts for as long as anything
// still owns it, even when its channel is closed or was never opened.
std::atomic<int> gLiveSessions{0};

// A deadline as the channels' time limit; one already passed is none left.
double timeLeft(Date deadline) { return std::max(0.0, deadline.timeIntervalSinceNow()); }

// The state tells the client which direction was refused: the read methods pass the read state,
// the write methods the write state.
Dictionary notOpen(int state) { return Dictionary{{kDMErrorCode, kDMChannelNotOpen}, {kDMDataChannelState, state}}; }

// The longest read made for one request: what one answer to the client can
// carry (a frame, less room for its own keys). More would only fill this
// process's memory from the device before the answer fails.
std::uint64_t maxReadLength() {
  // A frame limit of 10000 leaves 5904 bytes for data. At 8192 or below half the frame is used
  // instead, so 6000 gives 3000 and the unsigned subtraction can't wrap round.
  constexpr std::size_t kFrameRoom = 4096;
  std::size_t frame = ipc::maxFrameSize();
  return frame > 2 * kFrameRoom ? frame - kFrameRoom : frame / 2;
}

}  // namespace

void DMTransportProxySession::serve(const std::shared_ptr<ipc::Connection>& connection) {
  // The constructor is private, which rules out make_shared. The session must still be held by a
  // shared_ptr, because weak_from_this() later supplies the channel's delegate.
  std::shared_ptr<DMTransportProxySession> session(new DMTransportProxySession(connection));
  ++gLiveSessions;
  connection->setExportedObject(std::make_shared<DMTransportProxyExport>(session, connection));
  // The client went away (or its connection failed): its channel closes.
  connection->setInvalidationHandler([session] { session->closeChannel(); });
  // Resumed last, so that the exported object and the end handler are in place before the first
  // request.
  connection->resume();
}

DMTransportProxySession::~DMTransportProxySession() {
  // The channel closes before the count drops, so the idle check in main can't see zero while this
  // close is still running.
  closeChannel();
  --gLiveSessions;
}

int DMTransportProxySession::liveSessions() { return gLiveSessions.load(); }

std::shared_ptr<ADMDuplexDataChannel> DMTransportProxySession::channel() {
  // The lock covers only the copying of the pointer. The caller's copy keeps the channel object
  // alive through a long transfer, even if closeChannel() drops it from the session meanwhile.
  std::lock_guard guard(channelLock_);
  return channel_;
}

void DMTransportProxySession::closeChannel() {
  std::shared_ptr<IDMDuplexDataChannelBase> old;
  {
    std::lock_guard guard(channelLock_);
    // Taking the pointer out under the lock means that of several callers only one closes a given
    // channel; the others find null and return. The close itself runs unlocked, so channel() never
    // waits for it.
    old.swap(channel_);
  }
  if (!old) return;
  old->close();
  old->removeFromRunLoop(foundation::RunLoop::main(), foundation::kDefaultRunLoopMode);
  old->setDelegate({});
}

void DMTransportProxySession::createAndOpenDataChannelWithServiceInfoData(const Data& serviceInfoData,
                                                                          const std::string& channelName,
                                                                          OpenCompletion completion) {
  // A session has one channel at a time. The previous one is gone even if the new one can't be
  // made.
  closeChannel();
  std::shared_ptr<ADMServiceInfo> info = ADMServiceInfo::serviceInfoWithData(serviceInfoData);
  std::shared_ptr<IDMDuplexDataChannelBase> made =
      info ? ADMDataChannelFactory::create()->newDuplexDataChannelWithServiceInfo(info, channelName) : nullptr;
  if (!made) {
    if (DMIsLoggingEnabled()) DMFLog("errors", "TransportProxy: no channel \"%@\" for the service", channelName);
    completion(false, 0, 0);
    return;
  }
  // The session owns the channel, so the channel gets only a weak pointer back; a strong one would
  // keep both alive. Delegate and run loop are set before open(), so that events raised while
  // opening have somewhere to go.
  made->setDelegate(weak_from_this());
  made->scheduleInRunLoop(foundation::RunLoop::main(), foundation::kDefaultRunLoopMode);
  bool opened = made->open();
  {
    std::lock_guard guard(channelLock_);
    // Kept even when open() failed: later requests then get the channel's own answer, and
    // closeChannel() still detaches it.
    channel_ = made;
  }
  completion(opened, opened ? made->maxReadPacketSize() : 0, opened ? made->maxWritePacketSize() : 0);
}

void DMTransportProxySession::closeWithCompletion(std::function<void()> completion) {
  closeChannel();
  completion();
}

void DMTransportProxySession::checkIsOpenedWithCompletion(std::function<void(bool)> completion) {
  std::shared_ptr<ADMDuplexDataChannel> c = channel();
  completion(c && c->isOpened());
}

void DMTransportProxySession::readDataUpToLength(std::uint64_t length, Date deadline, ReadCompletion completion) {
  std::shared_ptr<ADMDuplexDataChannel> c = channel();
  if (!c) return completion(std::nullopt, notOpen(kDMChannelStateRead));
  Data data;
  Dictionary error;
  // A request above the limit is shortened, not refused: with a limit of 5904, asking for 10000
  // reads at most 5904.
  bool ok = c->readDataUpToLength(&data, std::min(length, maxReadLength()), timeLeft(deadline), &error);
  // Data and error are reported independently, so bytes read before a failure go back along with
  // its error. A successful read of nothing passes neither.
  completion(data.empty() ? std::nullopt : std::optional<Data>(std::move(data)),
             ok ? std::nullopt : std::optional<Dictionary>(std::move(error)));
}

void DMTransportProxySession::readDataOfLength(std::uint64_t length, Date deadline, ReadCompletion completion) {
  std::shared_ptr<ADMDuplexDataChannel> c = channel();
  if (!c) return completion(std::nullopt, notOpen(kDMChannelStateRead));
  // Refused, since a shortened read would break the promise of a whole length. A length equal to
  // the limit still goes through.
  if (length > maxReadLength())
    return completion(std::nullopt, Dictionary{{kDMErrorCode, kDMChannelInvalidArgument}, {kDMDataChannelState, kDMChannelStateRead}});
  Data data;
  Dictionary error;
  bool ok = c->readDataOfLength(&data, length, timeLeft(deadline), &error);
  completion(data.empty() ? std::nullopt : std::optional<Data>(std::move(data)),
             ok ? std::nullopt : std::optional<Dictionary>(std::move(error)));
}

void DMTransportProxySession::writeData(const Data& data, Date deadline, WriteCompletion completion) {
  std::shared_ptr<ADMDuplexDataChannel> c = channel();
  if (!c) return completion(notOpen(kDMChannelStateWrite));
  Dictionary error;
  bool ok = c->writeData(&data, timeLeft(deadline), &error);
  completion(ok ? std::nullopt : std::optional<Dictionary>(std::move(error)));
}

void DMTransportProxySession::scheduleReadDataOfLength(std::optional<std::uint64_t> length, Date deadline) {
  std::shared_ptr<ADMDuplexDataChannel> c = channel();
  // Scheduled transfers have no completion, so a missing channel is reported through the same peer
  // call as a channel failure.
  if (!c) return peer_.didFailWithError(notOpen(kDMChannelStateRead));
  // Refusals reach the delegate (and so the client) from the channel itself.
  if (length)
    c->scheduleReadDataOfLength(*length, timeLeft(deadline));
  else
    c->scheduleReadDataWithTimeout(timeLeft(deadline));
}

void DMTransportProxySession::scheduleWriteData(const Data& data, Date deadline) {
  std::shared_ptr<ADMDuplexDataChannel> c = channel();
  if (!c) return peer_.didFailWithError(notOpen(kDMChannelStateWrite));
  // The transfer outlives this call, so the channel gets its own shared copy of the caller's
  // bytes.
  c->scheduleWriteData(std::make_shared<const Data>(data), timeLeft(deadline));
}

unsigned DMTransportProxySession::answeredOperations() const {
  // One bit for each delegate callback implemented below; keep the two in step.
  return kDidReadDataBlock | kDidWriteDataBlockOfLength | kDidFinishReadData | kDidFinishWriteData | kDidFailWithError;
}

void DMTransportProxySession::dataChannelDidReadDataBlock(ADMDuplexDataChannel&, const Data& block) {
  peer_.didRetrieveData(block);
}
void DMTransportProxySession::dataChannelDidWriteDataBlockOfLength(ADMDuplexDataChannel&, std::uint64_t length) {
  peer_.didWriteDataOfLength(length);
}
void DMTransportProxySession::dataChannelDidFinishReadData(ADMDuplexDataChannel&) { peer_.asyncReadFinished(); }
void DMTransportProxySession::dataChannelDidFinishWriteData(ADMDuplexDataChannel&) { peer_.asyncWriteFinished(); }
void DMTransportProxySession::dataChannelDidFailWithError(ADMDuplexDataChannel&, const Dictionary& error) {
  peer_.didFailWithError(error);
}
