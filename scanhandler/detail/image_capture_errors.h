// The image-capture errors that the handler's error mapping tells apart,
// named as the mapping table names them.
#pragma once

#include <cstdint>

#include "imagecapture/errors.h"

namespace shdetail {
// Gives the image-capture error domain and codes a second set of names whose values come straight
// from imagecapture/errors.h, so a value changed there carries over at the next build.
inline constexpr const char* kImageCaptureErrorDomain = imagecapture::kErrorDomain;
// Unscoped, so a code compares with a plain integer without a cast. The numbers mean something
// only together with the domain above: check that first.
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
