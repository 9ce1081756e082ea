// The image-capture errors that the handler's error mapping tells apart:
// the image-capture layer's own domain and codes once that layer is in the
// tree, else the same values written out.
#pragma once

#include <cstdint>

#if __has_include("imagecapture/errors.h")
#include "imagecapture/errors.h"

namespace shdetail {
inline constexpr const char* kImageCaptureErrorDomain = imagecapture::kErrorDomain;
enum ImageCaptureErrorCode : std::int64_t {
  kImageCaptureCommunicationTimedOut = imagecapture::kErrorCommunicationTimedOut,
  kImageCaptureScanOperationCanceled = imagecapture::kErrorScanOperationCanceled,
  kImageCaptureScannerInUseByLocalUser = imagecapture::kErrorScannerInUseByLocalUser,
  kImageCaptureScannerInUseByRemoteUser = imagecapture::kErrorScannerInUseByRemoteUser,
  kImageCaptureFailedToOpenSession = imagecapture::kErrorFailedToOpenSession,
  kImageCaptureFailedToCloseSession = imagecapture::kErrorFailedToCloseSession,
  kImageCaptureUnsolicitedScannerStatusInfo = imagecapture::kErrorReceivedUnsolicitedScannerStatusInfo,
  kImageCaptureUnsolicitedScannerErrorInfo = imagecapture::kErrorReceivedUnsolicitedScannerErrorInfo,
  kImageCaptureDownloadCanceled = imagecapture::kErrorDownloadCanceled,
};
}  // namespace shdetail

#else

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

#endif
