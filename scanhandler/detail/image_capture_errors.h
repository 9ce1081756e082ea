// The image-capture errors that the handler's error mapping tells apart.
// Kept in one place so that the mapping follows the image-capture layer's
// own domain constant.
#pragma once

#include <cstdint>

namespace shdetail {

inline constexpr const char* kImageCaptureErrorDomain = "com.apple.ImageCaptureCore";

enum ImageCaptureErrorCode : std::int64_t {
  kImageCaptureCommunicationTimedOut = -9923,
  kImageCaptureScanOperationCanceled = -9924,
  kImageCaptureScannerInUseByLocalUser = -9925,
  kImageCaptureScannerInUseByRemoteUser = -9926,
  kImageCaptureFailedToOpenSession = -9927,
  kImageCaptureFailedToCloseSession = -9928,
  kImageCaptureUnsolicitedScannerStatusInfo = -9932,
  kImageCaptureUnsolicitedScannerErrorInfo = -9933,
  kImageCaptureDownloadCanceled = -9937,
};

}  // namespace shdetail
