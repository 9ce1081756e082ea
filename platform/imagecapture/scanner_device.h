// Scanner devices: functional units (flatbed, document feeder) with their
// resolutions, bit depths, document types, duplex and progress, the selected
// unit, and scanning into image files of a chosen format and folder.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "foundation/geometry.h"
#include "imagecapture/device.h"
#include "imaging/image_properties.h"

namespace imagecapture {

namespace detail {
struct UnitDescription;
}

// The values are the platform's: callers store and compare them.
enum class FunctionalUnitType : int { Flatbed = 0, PositiveTransparency = 1, NegativeTransparency = 2, DocumentFeeder = 3 };
enum class PixelDataType : int { BlackAndWhite = 0, Gray = 1, RGB = 2 };

// Document (paper) types of a unit; 0 is the unit's default area.
enum DocumentType : int {
  kDocumentTypeDefault = 0,
  kDocumentTypeA4 = 1,
  kDocumentTypeB5 = 2,
  kDocumentTypeUSLetter = 3,
  kDocumentTypeUSLegal = 4,
  kDocumentTypeA5 = 5,
  kDocumentTypeA3 = 11,
  kDocumentTypeUSLedger = 12,
  kDocumentType4x6 = 20,
  kDocumentType5x7 = 21,
  kDocumentType8x10 = 22,
};
// Width and height in millimetres; {0, 0} for the default and unknown types.
foundation::Size documentTypeSizeMM(int type);
// Every type above but the default, largest area first.
const std::vector<int>& documentTypesOrderedDescendingBySize();

// Document formats a scanner writes pages in.
inline constexpr const char* kDocumentUTITIFF = "public.tiff";
inline constexpr const char* kDocumentUTIPNG = "public.png";
inline constexpr const char* kDocumentUTIJPEG = "public.jpeg";
inline constexpr const char* kDocumentUTIJPEG2000 = "public.jpeg-2000";
imaging::ImageFormat formatForDocumentUTI(std::string_view uti);  // Unknown for others

// One functional unit. Observable: "scanProgressPercentDone", "documentLoaded".
class FunctionalUnit : public foundation::Object {
 public:
  FunctionalUnitType type() const { return type_; }
  // Resolutions a caller may choose, ascending; resolution() is the chosen one.
  const std::vector<int>& supportedResolutions() const { return resolutions_; }
  const std::vector<int>& preferredResolutions() const { return resolutions_; }
  int resolution() const { return resolution_; }
  void setResolution(int dpi);  // taken as the nearest supported value
  int nativeXResolution() const { return nativeResolution_; }
  const std::vector<int>& supportedBitDepths() const { return bitDepths_; }
  int bitDepth() const { return bitDepth_; }
  void setBitDepth(int depth);
  const std::vector<PixelDataType>& supportedPixelDataTypes() const { return pixelTypes_; }
  PixelDataType pixelDataType() const { return pixelType_; }
  void setPixelDataType(PixelDataType type);
  // Document types whose size fits the unit.
  const std::vector<int>& supportedDocumentTypes() const { return documentTypes_; }
  int documentType() const { return documentType_; }
  void setDocumentType(int type);
  // The largest area, and the area to scan (millimetres; zero size: all).
  foundation::Size physicalSize() const { return physicalSize_; }
  foundation::Rect scanArea() const { return scanArea_; }
  void setScanArea(foundation::Rect areaMM) { scanArea_ = areaMM; }
  // Feeders only.
  bool documentLoaded() const { return documentLoaded_; }
  bool supportsDuplexScanning() const { return duplex_; }
  bool duplexScanningEnabled() const { return duplexEnabled_; }
  void setDuplexScanningEnabled(bool on) { duplexEnabled_ = on && duplex_; }
  // 0 to 100 while a page is read; 0 before a scan.
  double scanProgressPercentDone() const { return progress_; }

  const foundation::KeyValueClass& keyValueClass() const override;
  std::string description() const override;

  explicit FunctionalUnit(const detail::UnitDescription& description);  // made by the device

 private:
  friend class ScannerDevice;
  void setProgress(double percent) { setAutomatically("scanProgressPercentDone", progress_, percent); }
  void setDocumentLoaded(bool loaded) { setAutomatically("documentLoaded", documentLoaded_, loaded); }

  FunctionalUnitType type_;
  std::vector<int> resolutions_;
  int resolution_ = 0;
  int nativeResolution_ = 0;
  std::vector<int> bitDepths_;
  int bitDepth_ = 8;
  std::vector<PixelDataType> pixelTypes_;
  PixelDataType pixelType_;
  std::vector<int> documentTypes_;
  int documentType_ = kDocumentTypeDefault;
  foundation::Size physicalSize_;
  foundation::Rect scanArea_;
  bool documentLoaded_ = true;
  bool duplex_ = false;
  bool duplexEnabled_ = false;
  double progress_ = 0;
  std::string sourceName_;
  std::string duplexSourceName_;
};

// Scanner callbacks, on the main thread; every one is optional.
class ScannerDeviceDelegate : public DeviceDelegate {
 public:
  virtual void didSelectFunctionalUnit(ScannerDevice& scanner, FunctionalUnit* unit,
                                       const foundation::Error* error) {
    (void)scanner, (void)unit, (void)error;
  }
  // A page was written to `path`; the receiver owns the file.
  virtual void didScanToURL(ScannerDevice& scanner, const std::string& path,
                            const imaging::ImageProperties& properties) {
    (void)scanner, (void)path, (void)properties;
  }
  // Exactly once per requestScan, after the last page: no error, or why the
  // scan ended early (kErrorScanOperationCanceled after cancelScan).
  virtual void didCompleteScan(ScannerDevice& scanner, const foundation::Error* error) {
    (void)scanner, (void)error;
  }
};

// Contract, beyond Device's.
// - After a session opens the device reads its units, selects the flatbed
//   (else the first unit) and says didSelectFunctionalUnit, then
//   deviceDidBecomeReady.
// - requestScan scans with the selected unit's settings on the driver's
//   queue; each page is written as a file of documentUTI() into
//   downloadsDirectory() (never replacing a file), then didScanToURL; the
//   scan ends with didCompleteScan. A request while a scan runs, without a
//   session or without a unit completes at once with an error.
// - Observable: "selectedFunctionalUnit", "hasOpenSession".
class ScannerDevice : public Device {
 public:
  ScannerDevice(DeviceInfo info, std::shared_ptr<detail::Driver> driver);
  ~ScannerDevice() override;

  std::vector<FunctionalUnitType> availableFunctionalUnitTypes() const;
  // Every unit, as read when the session opened (empty before).
  const std::vector<std::shared_ptr<FunctionalUnit>>& functionalUnits() const { return units_; }
  std::shared_ptr<FunctionalUnit> selectedFunctionalUnit() const { return selected_; }
  // didSelectFunctionalUnit follows (with an error for a type the device lacks).
  void requestSelectFunctionalUnit(FunctionalUnitType type);

  const std::string& documentUTI() const { return documentUTI_; }
  void setDocumentUTI(std::string uti) { documentUTI_ = std::move(uti); }
  const std::string& documentName() const { return documentName_; }
  void setDocumentName(std::string name) { documentName_ = std::move(name); }
  // Default: the user's private temporary folder.
  const std::string& downloadsDirectory() const { return downloadsDirectory_; }
  void setDownloadsDirectory(std::string path) { downloadsDirectory_ = std::move(path); }
  // Driver options by name (SANE option names for SANE devices), applied
  // before each scan: a test hook and a way to reach device-specific settings.
  const foundation::Dictionary& vendorOptions() const { return vendorOptions_; }
  void setVendorOptions(foundation::Dictionary options) { vendorOptions_ = std::move(options); }

  bool isScanning() const { return scanning_; }
  void requestScan();
  // The running scan stops after the current read; didCompleteScan then
  // reports kErrorScanOperationCanceled.
  void cancelScan();

  const foundation::KeyValueClass& keyValueClass() const override;

 protected:
  void sessionDidOpen() override;
  void sessionWillClose() override;

 private:
  class Observer;
  void setUnits(std::vector<std::shared_ptr<FunctionalUnit>> units);
  void finishScan(std::optional<foundation::Error> error);

  std::vector<std::shared_ptr<FunctionalUnit>> units_;
  std::shared_ptr<FunctionalUnit> selected_;
  std::string documentUTI_ = kDocumentUTITIFF;
  std::string documentName_ = "Scan";
  std::string downloadsDirectory_;
  foundation::Dictionary vendorOptions_;
  bool scanning_ = false;
  std::shared_ptr<std::atomic<bool>> stopFlag_;
};

}  // namespace imagecapture
