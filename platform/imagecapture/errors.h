// The error domain and codes of the image-capture layer: what device
// sessions, vendor messages and scans report when they fail.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/error.h"

namespace imagecapture {

// The layer's error domain: callers compare errors against this constant.
inline constexpr const char* kErrorDomain = "ImageCaptureErrorDomain";

enum ErrorCode : std::int64_t {
  kErrorNone = 0,
  kErrorCommunicationTimedOut = -9923,
  kErrorScanOperationCanceled = -9924,
  kErrorScannerInUseByLocalUser = -9925,
  kErrorScannerInUseByRemoteUser = -9926,
  kErrorFailedToOpenSession = -9927,
  kErrorFailedToCloseSession = -9928,
  kErrorReceivedUnsolicitedScannerStatusInfo = -9932,
  kErrorReceivedUnsolicitedScannerErrorInfo = -9933,
  kErrorDownloadCanceled = -9937,
  // Codes of this layer's own, for what the ones above do not name.
  kErrorDeviceNotFound = -9950,       // the device was removed or never answered the listing
  kErrorSessionNotOpen = -9951,       // an operation that needs an open session
  kErrorInvalidParameter = -9952,     // an unknown functional unit, a bad message size, ...
  kErrorPaperJam = -9953,             // the feeder jammed
  kErrorNoDocuments = -9954,          // the feeder is empty
  kErrorCoverOpen = -9955,            // a cover or the feeder's lid is open
  kErrorDeviceFailure = -9956,        // any other device or I/O failure
  kErrorFileWriteFailed = -9957,      // a scanned page could not be written
  kErrorUnsupported = -9958,          // the device does not offer what was asked
};

// An error of kErrorDomain with the given description.
foundation::Error icError(ErrorCode code, const std::string& description);
// The standard description of a code.
std::string descriptionForCode(ErrorCode code);

}  // namespace imagecapture
