// Texts and construction of the image-capture layer's errors.
#include "imagecapture/errors.h"

namespace imagecapture {

// The switch has no default, so a compiler that checks enum switches can point out a new code
// without a text.
std::string descriptionForCode(ErrorCode code) {
  switch (code) {
    case kErrorNone: return "No error.";
    case kErrorCommunicationTimedOut: return "Communication with the device timed out.";
    case kErrorScanOperationCanceled: return "The scan was cancelled.";
    case kErrorScannerInUseByLocalUser: return "The scanner is in use by a local user.";
    case kErrorScannerInUseByRemoteUser: return "The scanner is in use by a remote user.";
    case kErrorFailedToOpenSession: return "A session with the device could not be opened.";
    case kErrorFailedToCloseSession: return "The session with the device could not be closed.";
    case kErrorReceivedUnsolicitedScannerStatusInfo: return "The scanner sent unsolicited status information.";
    case kErrorReceivedUnsolicitedScannerErrorInfo: return "The scanner sent unsolicited error information.";
    case kErrorDownloadCanceled: return "The download was cancelled.";
    case kErrorDeviceNotFound: return "The device is no longer available.";
    case kErrorSessionNotOpen: return "No session is open with the device.";
    case kErrorInvalidParameter: return "An invalid parameter was given to the device.";
    case kErrorPaperJam: return "The document feeder is jammed.";
    case kErrorNoDocuments: return "The document feeder is empty.";
    case kErrorCoverOpen: return "The scanner's cover is open.";
    case kErrorDeviceFailure: return "The device failed.";
    case kErrorFileWriteFailed: return "The scanned image could not be written.";
    case kErrorUnsupported: return "The device does not support the request.";
  }
  // Reached by values that are no enumerator: the enum's underlying type is a 64-bit integer, so a
  // cast can yield, say, -9930.
  return "The device reported an error.";
}

// Callers pass {} for the description to get the standard text: icError(kErrorPaperJam, {}) reads
// "The document feeder is jammed." A text of their own replaces it, while domain and code stay the
// same, so code that tells errors apart should compare those and not the description.
foundation::Error icError(ErrorCode code, const std::string& description) {
  foundation::Dictionary info;
  info.set(foundation::kLocalizedDescriptionKey, description.empty() ? descriptionForCode(code) : description);
  return foundation::Error(kErrorDomain, code, std::move(info));
}

}  // namespace imagecapture
