// The channel interfaces, their registered descriptions, the status table and
// the conversion of time limits.
#include "core/device/ADMDuplexDataChannel.h"

#include <cmath>

const char kDMDataChannelDomain[] = "com.qx.dmf.DataChannel.ErrorDomain";

namespace {
const DMObjCProtocol kChannel{"ADMDuplexDataChannel",
                              {},
                              {"open", "close", "isOpened", "readData:upToLength:withTimeout:error:",
                               "readData:ofLength:withTimeout:error:", "readDataToBuffer:withLength:withTimeout:error:",
                               "writeData:withTimeout:error:", "scheduleInRunLoop:forMode:", "removeFromRunLoop:forMode:",
                               "scheduleReadDataWithTimeout:", "scheduleReadDataOfLength:withTimeout:",
                               "scheduleWriteData:withTimeout:", "name", "serviceInfo", "delegate", "setDelegate:"}};
const DMObjCProtocol kChannelBase{"IDMDuplexDataChannelBase",
                                  {&kChannel},
                                  {"initWithServiceInfo:channelName:", "maxReadPacketSize", "maxWritePacketSize"}};
const DMProtocolRegistration kChannelRegistration{&kChannel};
const DMProtocolRegistration kChannelBaseRegistration{&kChannelBase};
}  // namespace

ADMDuplexDataChannelDelegate::~ADMDuplexDataChannelDelegate() = default;
ADMDuplexDataChannel::~ADMDuplexDataChannel() = default;

const DMObjCProtocol* ADMDuplexDataChannel::protocol() { return &kChannel; }
const DMObjCProtocol* IDMDuplexDataChannelBase::protocol() { return &kChannelBase; }

int DMChannelTranslateError(std::int16_t status) {
  switch (status) {
    case 0: return kDMChannelNoError;
    case -14: return kDMChannelTimedOut;
    case -12: return kDMChannelInvalidArgument;
    case -25: return kDMChannelNotOpen;
    case -52: return kDMChannelInProgress;
    case -53: return kDMChannelBlocked;
    case -200: return kDMChannelProviderStatus200;
    default: return kDMChannelOtherFailure;
  }
}

std::optional<std::int32_t> DMChannelTimeoutMicroseconds(double seconds) {
  if (!(seconds >= 0)) return std::nullopt;  // negative, or not a number
  if (seconds >= 1800.0) return -1;
  return static_cast<std::int32_t>(std::trunc(seconds * 1000000.0));
}
