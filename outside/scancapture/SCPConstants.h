// The exported constants of the scan capture framework: device keys, preset
// names, option names and crop values, end-of-job statuses, dictionary keys
// and error domains. The values are the framework's own; presets and task
// files store them: never change them.
#pragma once

#include <cstdint>

// Sort keys of the device browser's devices.
inline constexpr const char* kSCScanDeviceName = "deviceName";
inline constexpr const char* kSCScanDeviceModelName = "modelName";
inline constexpr const char* kSCScanDeviceConnectionType = "connectionType";

// Preset names. The placeholder separates groups in availablePresets.
inline constexpr const char* kSCMStandardPresetName = "SCMStandardPreset";
inline constexpr const char* kSCMLastUsedPresetName = "SCMLastUsedPreset";
inline constexpr const char* kSCMCustomPresetName = "SCMCustomPreset";
inline constexpr const char* kSCMPlaceholderPresetName = "SCMPlaceholderPreset";
inline constexpr const char* kSCMPresetDidFinishUpdatingNotificationName = "SCMPresetDidFinishUpdatingNotification";

// Option names; also the keys of a preset's parameters dictionary.
inline constexpr const char* kSCMTypeOptionName = "type";
inline constexpr const char* kSCMSourceOptionName = "source";
inline constexpr const char* kSCMOrientationOptionName = "orientation";
inline constexpr const char* kSCMModeOptionName = "mode";
inline constexpr const char* kSCMResolutionOptionName = "resolution";
inline constexpr const char* kSCMCropOptionName = "crop";
inline constexpr const char* kSCMOptimizeOptionName = "optimize";
inline constexpr const char* kSCMDeskewOptionName = "deskew";
inline constexpr const char* kSCMDuplexOptionName = "duplex";
inline constexpr const char* kSCMBindingsOptionName = "duplexBindings";
// The parameters key of the preset's name.
inline constexpr const char* kSCMPresetNameKey = "presetName";

// Choice values of the source option (automatic: the feeder when it holds
// paper, else the flatbed); also the values of the capability
// "supportedScanSources".
inline constexpr int kSCMSourceAutomatic = 0;
inline constexpr int kSCMSourceFlatbed = 1;
inline constexpr int kSCMSourceDocumentFeeder = 2;
// Choice values of the orientation option: how the page lies on the
// scanner (a landscape page is turned a quarter upright in its file).
inline constexpr int kSCMOrientationPortrait = 0;
inline constexpr int kSCMOrientationLandscape = 1;

// Choice values of the type option.
inline constexpr int kSCMTypeAutomatic = 0;
inline constexpr int kSCMTypePhoto = 1;
inline constexpr int kSCMTypeDocument = 2;
// Choice values of the mode option.
inline constexpr int kSCMModeColor = 0;
inline constexpr int kSCMModeGrayscale = 2;
inline constexpr int kSCMModeBlackAndWhite = 3;
// Choice values of the duplex option (manual duplex turns the stack by hand).
inline constexpr int kSCMDuplexOff = 0;
inline constexpr int kSCMDuplexOn = 1;
inline constexpr int kSCMDuplexManual = 2;
// Choice values of the bindings option.
inline constexpr int kSCMBindingLongEdge = 0;
inline constexpr int kSCMBindingShortEdge = 1;

// Choice values of the crop option.
inline constexpr int kSCMCropSizeNotSpecified = -1;
inline constexpr int kSCMCropSizeNone = 0;
inline constexpr int kSCMCropSizeItemBounds = 1;
inline constexpr int kSCMCropSize4x6 = 2;
inline constexpr int kSCMCropSize5x7 = 3;
inline constexpr int kSCMCropSize6x8 = 4;
inline constexpr int kSCMCropSize8x10 = 5;
inline constexpr int kSCMMetricCropSizeA3 = 10;
inline constexpr int kSCMMetricCropSizeA4 = 11;
inline constexpr int kSCMMetricCropSizeA5 = 12;
inline constexpr int kSCMUSCropSizeUSLetter = 20;
inline constexpr int kSCMUSCropSizeUSLegal = 21;
inline constexpr int kSCMUSCropSizeTabloid = 22;

// Device manager errors.
inline constexpr const char* kSCMDeviceManagerErrorDomain = "SCMDeviceManagerErrorDomain";
inline constexpr std::int64_t kSCMDeviceUpdateCanceledErrorCode = 3001;
inline constexpr std::int64_t kSCMDeviceUpdateFailedErrorCode = 3002;

// Capture errors.
inline constexpr const char* kSCMScanCaptureManagerErrorDomain = "QXScanCaptureManagerErrorDomain";
inline constexpr std::int64_t kSCMScanCanceledErrorCode = 1013;
inline constexpr std::int64_t kSCMScanFailedErrorCode = 1001;
inline constexpr std::int64_t kSCMNoDeviceErrorCode = 1002;
inline constexpr std::int64_t kSCMInvalidPresetErrorCode = 1003;
inline constexpr std::int64_t kSCMScanInProgressErrorCode = 1004;
inline constexpr std::int64_t kSCMFeederEmptyErrorCode = 1005;
inline constexpr std::int64_t kSCMSaveFolderErrorCode = 1006;
// User-information key of capture errors: the title of the alert.
inline constexpr const char* kSCMErrorTitleKey = "SCMErrorTitle";

// End-of-job dictionary.
inline constexpr const char* kSCMScanJobStatusKey = "Scan_Job_Status";
inline constexpr const char* kSCMScanPageCountKey = "Scan_Page_Count";
inline constexpr int kSCMScanJobStatusFailed = 1;
inline constexpr int kSCMScanJobStatusCanceled = 2;
inline constexpr int kSCMScanJobStatusFlatbedPageDone = 3;
inline constexpr int kSCMScanJobStatusDone = 4;
inline constexpr int kSCMScanJobStatusFirstPassDone = 5;
inline constexpr int kSCMScanJobStatusSecondPassDone = 6;

// Completion info dictionary.
inline constexpr const char* kSCMInitiateScanErrorKey = "initiateScanError";
inline constexpr const char* kSCMUsedSourceKey = "usedSource";

// Per-image dictionary.
inline constexpr const char* kSCMOriginalImagePathKey = "OriginalImagePath";
inline constexpr const char* kSCMBoundInfoKey = "boundInfo";
inline constexpr const char* kSCMScanImageFilePathKey = "SCAN_IMAGE_FILE_PATH";
inline constexpr const char* kSCMScannedByOCRSupportedDeviceKey = "scannedByOCRSupportedDevice";
inline constexpr const char* kSCMImagePropertiesKey = "imageProperties";
