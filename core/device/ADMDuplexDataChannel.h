// The duplex data channel: Core's byte pipe to one service of one device,
// read and written synchronously with a time limit or scheduled on run loops
// with the results handed to a delegate; the delegate's operations; the
// error record every channel reports and the conversion of time limits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "core/device/DMServiceKeys.h"
#include "core/runtime/DMProtocolHelpers.h"
#include "foundation/run_loop.h"
#include "foundation/value.h"

class ADMServiceInfo;
class ADMDuplexDataChannel;

// The data channels' error domain. No channel builds error objects: they
// report error records (dictionaries) with the keys below.
extern const char kDMDataChannelDomain[];
// Error record keys besides "DMErrorCode" (kDMErrorCode).
inline constexpr const char* kDMDataChannelState = "State";  // 1 a read failed, 2 a write failed
inline constexpr const char* kDMDataChannelProcessedDataLength = "ProcessedDataLength";

// Codes of "DMErrorCode" in channel records.
enum : int {
  kDMChannelNoError = 0,
  kDMChannelTimedOut = 1,
  kDMChannelInvalidArgument = 2,
  kDMChannelNotOpen = 3,
  kDMChannelInProgress = 4,
  kDMChannelBlocked = 5,
  kDMChannelOtherFailure = 6,
  kDMChannelProviderStatus200 = 7,
};
enum : int { kDMChannelStateRead = 1, kDMChannelStateWrite = 2 };

// The code of a connection-provider status (0 → 0, -14 → 1, -12 → 2, -25 → 3,
// -52 → 4, -53 → 5, -200 → 7, anything else → 6).
int DMChannelTranslateError(std::int16_t status);

// A channel time limit in seconds as the providers take it: signed 32-bit
// microseconds, truncated; 1800.0 s or more gives -1 (no limit). None for a
// negative (or not-a-number) limit, which is an invalid argument.
std::optional<std::int32_t> DMChannelTimeoutMicroseconds(double seconds);

// The channel's delegate. Every operation is optional: a delegate says which
// it answers through answeredOperations(), and a channel calls only those.
// The cancel questions run on whatever thread moves the bytes, so a delegate
// answering them must answer from any thread; the other calls arrive on the
// run loops where the channel is scheduled, except the immediate failures of
// scheduled transfers, which arrive on the calling thread.
class ADMDuplexDataChannelDelegate {
 public:
  enum Operation : unsigned {
    kShouldCancelRead = 1u << 0,
    kShouldCancelWrite = 1u << 1,
    kDidReadDataBlock = 1u << 2,
    kDidWriteDataBlockOfLength = 1u << 3,
    kDidFinishReadData = 1u << 4,
    kDidFinishWriteData = 1u << 5,
    kDidFailWithError = 1u << 6,
  };
  virtual ~ADMDuplexDataChannelDelegate();
  // A bit set of Operation: the operations this delegate answers.
  virtual unsigned answeredOperations() const = 0;

  virtual bool shouldCancelRead(ADMDuplexDataChannel&) { return false; }
  virtual bool shouldCancelWrite(ADMDuplexDataChannel&) { return false; }
  virtual void dataChannelDidReadDataBlock(ADMDuplexDataChannel&, const foundation::Data&) {}
  virtual void dataChannelDidWriteDataBlockOfLength(ADMDuplexDataChannel&, std::uint64_t) {}
  virtual void dataChannelDidFinishReadData(ADMDuplexDataChannel&) {}
  virtual void dataChannelDidFinishWriteData(ADMDuplexDataChannel&) {}
  virtual void dataChannelDidFailWithError(ADMDuplexDataChannel&, const foundation::Dictionary&) {}
};

// The channel interface. Synchronous transfers answer at once; a failure
// fills the error record when one is given. Scheduled transfers answer
// whether they started; their progress and end reach the delegate.
class ADMDuplexDataChannel {
 public:
  virtual ~ADMDuplexDataChannel();

  virtual bool open() = 0;
  virtual void close() = 0;
  virtual bool isOpened() = 0;
  // Appends at most `length` bytes; true also when the time limit ended a
  // read that brought at least one byte.
  virtual bool readDataUpToLength(foundation::Data* data, std::uint64_t length, double timeout,
                                  foundation::Dictionary* error) = 0;
  // Appends exactly `length` bytes; true only when all of them came (what
  // came is appended either way).
  virtual bool readDataOfLength(foundation::Data* data, std::uint64_t length, double timeout,
                                foundation::Dictionary* error) = 0;
  // Bytes placed in the caller's buffer; 0 on failure.
  virtual std::uint64_t readDataToBuffer(void* buffer, std::uint64_t length, double timeout,
                                         foundation::Dictionary* error) = 0;
  virtual bool writeData(const foundation::Data* data, double timeout, foundation::Dictionary* error) = 0;
  virtual void scheduleInRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode) = 0;
  virtual void removeFromRunLoop(const std::shared_ptr<foundation::RunLoop>& runLoop, const std::string& mode) = 0;
  virtual bool scheduleReadDataWithTimeout(double timeout) = 0;
  virtual bool scheduleReadDataOfLength(std::uint64_t length, double timeout) = 0;
  virtual bool scheduleWriteData(const std::shared_ptr<const foundation::Data>& data, double timeout) = 0;
  virtual const std::string& name() const = 0;
  virtual std::shared_ptr<ADMServiceInfo> serviceInfo() const = 0;
  virtual std::shared_ptr<ADMDuplexDataChannelDelegate> delegate() const = 0;
  // The delegate is not retained.
  virtual void setDelegate(std::weak_ptr<ADMDuplexDataChannelDelegate> delegate) = 0;

  static const DMObjCProtocol* protocol();
};

// What every channel class the factory hands out adopts: made for a service
// and a channel name, with the transport's largest blocks.
class IDMDuplexDataChannelBase : public ADMDuplexDataChannel {
 public:
  // False when either is missing.
  virtual bool initWithServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo,
                                   const std::optional<std::string>& channelName) = 0;
  virtual std::uint64_t maxReadPacketSize() = 0;
  virtual std::uint64_t maxWritePacketSize() = 0;

  static const DMObjCProtocol* protocol();
};
