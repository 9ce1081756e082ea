// Scanner devices: functional units read from the driver when a session
// opens, unit selection, and scans whose pages are written as image files.
#include "imagecapture/scanner_device.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <filesystem>

#include "foundation/dispatch.h"
#include "foundation/standard_paths.h"
#include "foundation/strings.h"
#include "imagecapture/detail/driver.h"
#include "imagecapture/detail/page_file.h"
#include "imagecapture/errors.h"
#include "imaging/image_file.h"
#include "imaging/tiff_stream.h"

namespace imagecapture {

namespace {

// One row of the table below: a document type with its portrait width and height in millimetres.
struct PaperSize {
  int type;
  double width, height;
};
// The default type has no row, so a search for it finds nothing. Types added here become
// selectable on every unit large enough to hold them, and they enter the size ordering without
// further work.
constexpr PaperSize kPaperSizes[] = {
    {kDocumentTypeA3, 297, 420},          {kDocumentTypeUSLedger, 279.4, 431.8},
    {kDocumentTypeUSLegal, 215.9, 355.6}, {kDocumentTypeA4, 210, 297},
    {kDocumentTypeUSLetter, 215.9, 279.4}, {kDocumentType8x10, 203.2, 254},
    {kDocumentTypeB5, 176, 250},          {kDocumentTypeA5, 148, 210},
    {kDocumentType5x7, 127, 177.8},       {kDocumentType4x6, 101.6, 152.4},
};

// Linear search for the closest value. The list must not be empty, because front() is read first;
// the FunctionalUnit constructor guarantees that for the lists passed here. Comparing as double
// lets the same code serve any numeric type.
template <class T>
T nearest(const std::vector<T>& values, T wanted) {
  // The strict comparison below keeps the earlier value on a tie: from 75, 150 and 300, a wish for
  // 200 gives 150, and so does 225, which lies equally far from 150 and 300.
  T best = values.front();
  for (T v : values)
    if (std::abs(double(v) - double(wanted)) < std::abs(double(best) - double(wanted))) best = v;
  return best;
}

}  // namespace

foundation::Size documentTypeSizeMM(int type) {
  for (const auto& p : kPaperSizes)
    if (p.type == type) return {p.width, p.height};
  // A zero size means no paper was chosen; requestScan tests for it by width.
  return {0, 0};
}

const std::vector<int>& documentTypesOrderedDescendingBySize() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid for callers.
  static const std::vector<int> types = [] {
    std::vector<PaperSize> sizes(std::begin(kPaperSizes), std::end(kPaperSizes));
    // Sorted by area, not by one side: US Ledger is longer than A3, yet A3 comes first with 124740
    // square millimetres against about 120645. Equal areas would keep their table order.
    std::stable_sort(sizes.begin(), sizes.end(),
                     [](const PaperSize& a, const PaperSize& b) { return a.width * a.height > b.width * b.height; });
    std::vector<int> out;
    for (const auto& s : sizes) out.push_back(s.type);
    return out;
  }();
  return types;
}

imaging::ImageFormat formatForDocumentUTI(std::string_view uti) {
  if (uti == kDocumentUTITIFF) return imaging::ImageFormat::TIFF;
  if (uti == kDocumentUTIPNG) return imaging::ImageFormat::PNG;
  if (uti == kDocumentUTIJPEG) return imaging::ImageFormat::JPEG;
  if (uti == kDocumentUTIJPEG2000) return imaging::ImageFormat::JPEG2000;
  // Matching is exact and case-sensitive. Unknown is left to the caller to handle; requestScan
  // turns it into TIFF.
  return imaging::ImageFormat::Unknown;
}

// ---- FunctionalUnit

FunctionalUnit::FunctionalUnit(const detail::UnitDescription& d)
    : type_(d.type),
      resolutions_(d.resolutions),
      nativeResolution_(d.nativeResolution),
      bitDepths_(d.bitDepths),
      pixelTypes_(d.pixelTypes),
      pixelType_(d.pixelTypes.empty() ? PixelDataType::RGB : d.pixelTypes.back()),
      physicalSize_{d.maxWidthMM, d.maxHeightMM},
      documentLoaded_(d.documentLoaded),
      duplex_(d.duplex),
      sourceName_(d.sourceName),
      duplexSourceName_(d.duplexSourceName) {
  // The three fallbacks fill empty lists before anything is picked from them. nearest() and back()
  // below need at least one element, and so do the setters later on.
  if (resolutions_.empty()) resolutions_ = {d.nativeResolution > 0 ? d.nativeResolution : 300};
  if (bitDepths_.empty()) bitDepths_ = {8};
  if (pixelTypes_.empty()) pixelTypes_ = {PixelDataType::RGB};
  // Starts at the native resolution, or at 300 if the driver gives none, moved to a value the unit
  // offers. With 100, 200 and 400 on offer and no native value, 300 ties and the earlier 200 is
  // taken.
  resolution_ = nearest(resolutions_, d.nativeResolution > 0 ? d.nativeResolution : 300);
  // Prefers 8 bits where offered; otherwise the last depth in the driver's list.
  bitDepth_ = std::find(bitDepths_.begin(), bitDepths_.end(), 8) != bitDepths_.end() ? 8 : bitDepths_.back();
  // Half a millimetre of slack admits paper that a slightly short reported area would exclude. A
  // bed of 215.5 by 297 mm still takes US Letter, as 215.9 is within 216.0, but not US Legal,
  // whose 355.6 exceeds 297.5.
  for (const auto& p : kPaperSizes)
    if (p.width <= d.maxWidthMM + 0.5 && p.height <= d.maxHeightMM + 0.5) documentTypes_.push_back(p.type);
}

void FunctionalUnit::setResolution(int dpi) { resolution_ = nearest(resolutions_, dpi); }
void FunctionalUnit::setBitDepth(int depth) { bitDepth_ = nearest(bitDepths_, depth); }
void FunctionalUnit::setPixelDataType(PixelDataType type) {
  // Unlike resolution and bit depth, pixel types have no nearest value, so an unsupported type is
  // ignored and the earlier choice stays.
  if (std::find(pixelTypes_.begin(), pixelTypes_.end(), type) != pixelTypes_.end()) pixelType_ = type;
}
void FunctionalUnit::setDocumentType(int type) {
  // The default type is accepted although it is not in documentTypes_, which makes it possible to
  // go back to the unit's own area. Other types that do not fit are ignored.
  if (type == kDocumentTypeDefault ||
      std::find(documentTypes_.begin(), documentTypes_.end(), type) != documentTypes_.end())
    documentType_ = type;
}

const foundation::KeyValueClass& FunctionalUnit::keyValueClass() const {
  // The names must equal the keys given to setAutomatically in the header, or observers of
  // progress and document state would watch a different key. Only the resolution is writable by
  // key.
  static const auto cls = foundation::KeyValueClass::describe<FunctionalUnit>(Object::keyValueClass(), [](auto& c) {
    c.property("type", &FunctionalUnit::type);
    c.property("resolution", &FunctionalUnit::resolution, &FunctionalUnit::setResolution);
    c.property("documentLoaded", &FunctionalUnit::documentLoaded);
    c.property("supportsDuplexScanning", &FunctionalUnit::supportsDuplexScanning);
    c.property("scanProgressPercentDone", &FunctionalUnit::scanProgressPercentDone);
  });
  return cls;
}

std::string FunctionalUnit::description() const {
  return foundation::format("<FunctionalUnit type %@, %@ dpi>", int(type_), resolution_);
}

// ---- ScannerDevice

ScannerDevice::ScannerDevice(DeviceInfo info, std::shared_ptr<detail::Driver> driver)
    : Device(std::move(info), std::move(driver)) {
  // Without a temporary folder the path stays empty, and requestScan refuses with
  // kErrorFileWriteFailed until a caller sets one.
  if (auto dir = foundation::standard_paths::temporaryDirectory()) downloadsDirectory_ = *dir;
}

ScannerDevice::~ScannerDevice() {
  // A scan may still be running on the driver's queue. It shares ownership of the flag through its
  // Observer, so it can read the request to stop after this object is gone.
  if (stopFlag_) *stopFlag_ = true;
}

const foundation::KeyValueClass& ScannerDevice::keyValueClass() const {
  static const auto cls = foundation::KeyValueClass::describe<ScannerDevice>(Device::keyValueClass(), [](auto& c) {
    c.property("selectedFunctionalUnit", &ScannerDevice::selectedFunctionalUnit);
    c.property("isScanning", &ScannerDevice::isScanning);
  });
  return cls;
}

std::vector<FunctionalUnitType> ScannerDevice::availableFunctionalUnitTypes() const {
  std::vector<FunctionalUnitType> types;
  for (const auto& u : units_) types.push_back(u->type());
  return types;
}

void ScannerDevice::setUnits(std::vector<std::shared_ptr<FunctionalUnit>> units) {
  units_ = std::move(units);
  std::shared_ptr<FunctionalUnit> first;
  // There is no break, so the last flatbed wins if a driver lists several. The first unit is used
  // only when there is none.
  for (const auto& u : units_)
    if (u->type() == FunctionalUnitType::Flatbed) first = u;
  if (!first && !units_.empty()) first = units_.front();
  setAutomatically("selectedFunctionalUnit", selected_, first);
}

void ScannerDevice::sessionDidOpen() {
  // The blocks hold the device weakly, so a slow driver does not keep a released device alive. The
  // driver itself is held strongly until its block has run.
  std::weak_ptr<Object> weak = weak_from_this();
  auto driver = driver_;
  driver->queue()->async([weak, driver] {
    foundation::Error error;
    auto units = driver->describeUnits(&error);
    foundation::DispatchQueue::main()->async([weak, units, error] {
      auto self = std::static_pointer_cast<ScannerDevice>(weak.lock());
      // The session may have closed while the driver was being asked; its units are then dropped
      // without a callback.
      if (!self || !self->sessionOpen_) return;
      auto delegate = std::dynamic_pointer_cast<ScannerDeviceDelegate>(self->delegate());
      if (!units || units->empty()) {
        // A missing result carries the driver's own error, while an empty list is a successful
        // answer that needs an error made here. Either way deviceDidBecomeReady is not sent.
        auto e = units ? icError(kErrorUnsupported, "The scanner offers no functional unit.") : error;
        if (delegate) delegate->didSelectFunctionalUnit(*self, nullptr, &e);
        return;
      }
      std::vector<std::shared_ptr<FunctionalUnit>> made;
      for (const auto& d : *units) made.push_back(std::make_shared<FunctionalUnit>(d));
      self->setUnits(std::move(made));
      if (delegate) delegate->didSelectFunctionalUnit(*self, self->selected_.get(), nullptr);
      // Sent through the base delegate type, so a delegate that is not a ScannerDeviceDelegate
      // still learns that the device is ready.
      if (auto d = self->delegate()) d->deviceDidBecomeReady(*self);
    });
  });
}

// Only asks the scan to stop and does not wait for it; didCompleteScan follows later from
// finishScan, which does not depend on the session being open.
void ScannerDevice::sessionWillClose() { cancelScan(); }

void ScannerDevice::requestSelectFunctionalUnit(FunctionalUnitType type) {
  std::shared_ptr<FunctionalUnit> unit;
  for (const auto& u : units_)
    if (u->type() == type) unit = u;
  // The unit must not change under a running scan, since progress is reported on selected_. Asking
  // for the unit already selected during a scan changes nothing and is not an error.
  if (unit && !scanning_) setAutomatically("selectedFunctionalUnit", selected_, unit);
  std::optional<foundation::Error> error;
  if (!unit) error = icError(kErrorInvalidParameter, "The scanner has no such functional unit.");
  else if (scanning_ && unit != selected_) error = icError(kErrorScannerInUseByLocalUser, {});
  onMain([error](Device& device) {
    auto& self = static_cast<ScannerDevice&>(device);
    if (auto d = std::dynamic_pointer_cast<ScannerDeviceDelegate>(self.delegate()))
      d->didSelectFunctionalUnit(self, self.selected_.get(), error ? &*error : nullptr);
  });
}

// Receives pages on the driver's queue: as files the driver wrote itself
// (TIFF pages of the SANE driver), or row by row into a file written here
// (see PageFileWriter). Each page file is handed to the delegate on the main
// thread.
class ScannerDevice::Observer : public detail::ScanObserver {
 public:
  Observer(std::weak_ptr<Object> device, std::shared_ptr<std::atomic<bool>> stop, std::string directory,
           std::string name, imaging::ImageFormat format)
      : device_(std::move(device)), stop_(std::move(stop)), directory_(std::move(directory)),
        name_(std::move(name)), format_(format) {}

  bool beginPage(const imaging::RowLayout& layout, double resolution, foundation::Error* error) override {
    // The counter is raised before use, so pages are numbered from 1 within each scan.
    return page_.begin(directory_, name_, ++count_, format_, layout, resolution, error);
  }

  bool pageRows(const std::uint8_t* rows, int count, foundation::Error* error) override {
    return page_.rows(rows, count, error);
  }

  bool endPage(foundation::Error* error) override {
    auto properties = page_.finish(error);
    // A page that cannot be finished yields no properties, and the delegate is not told of it.
    return properties && didWritePageFile(page_.path(), *properties, error);
  }

  void abandonPage() override { page_.abandon(); }

  std::optional<PageFileTarget> pageFileTarget() const override {
    // Only TIFF pages may be written by the driver directly. For the other formats no target is
    // given, and pages arrive through beginPage, pageRows and endPage.
    if (format_ != imaging::ImageFormat::TIFF) return std::nullopt;
    return PageFileTarget{directory_, name_};
  }

  bool didWritePageFile(const std::string& path, const imaging::ImageProperties& properties,
                        foundation::Error*) override {
    // Posted during the scan, ahead of the completion block that requestScan posts after it, which
    // is how pages reach the delegate before didCompleteScan. If the device is gone, nobody can
    // take ownership of the file, so it is removed.
    foundation::DispatchQueue::main()->async([weak = device_, path, properties] {
      auto self = std::static_pointer_cast<ScannerDevice>(weak.lock());
      if (!self) {
        ::unlink(path.c_str());
        return;
      }
      if (auto d = std::dynamic_pointer_cast<ScannerDeviceDelegate>(self->delegate()))
        d->didScanToURL(*self, path, properties);
    });
    return true;
  }

  void progress(double percent) override {
    foundation::DispatchQueue::main()->async([weak = device_, percent] {
      auto self = std::static_pointer_cast<ScannerDevice>(weak.lock());
      // A report that arrives when no scan is running is dropped, so it cannot overwrite the 0 set
      // by finishScan.
      if (self && self->scanning_ && self->selected_) self->selected_->setProgress(percent);
    });
  }

  bool shouldStop() const override { return *stop_; }

 private:
  std::weak_ptr<Object> device_;
  // Written on the main thread by cancelScan or the destructor and read on the driver's queue,
  // hence atomic and shared.
  std::shared_ptr<std::atomic<bool>> stop_;
  std::string directory_;
  std::string name_;
  imaging::ImageFormat format_;
  int count_ = 0;
  detail::PageFileWriter page_;
};

void ScannerDevice::requestScan() {
  std::optional<foundation::Error> refusal;
  // The first matching reason is reported, so a removed device is named as such even if its
  // session is closed too. A refusal leaves the state of a running scan untouched.
  if (removed_) refusal = icError(kErrorDeviceNotFound, {});
  else if (!sessionOpen_) refusal = icError(kErrorSessionNotOpen, {});
  else if (!selected_) refusal = icError(kErrorInvalidParameter, "No functional unit is selected.");
  else if (scanning_) refusal = icError(kErrorScannerInUseByLocalUser, "A scan is already running.");
  else if (downloadsDirectory_.empty()) refusal = icError(kErrorFileWriteFailed, "No folder to write the scan into.");
  if (refusal) {
    onMain([refusal](Device& device) {
      auto& self = static_cast<ScannerDevice&>(device);
      if (auto d = std::dynamic_pointer_cast<ScannerDeviceDelegate>(self.delegate())) d->didCompleteScan(self, &*refusal);
    });
    return;
  }

  const FunctionalUnit& unit = *selected_;
  detail::ScanSettings settings{unit.type(), unit.sourceName_, unit.duplexSourceName_, unit.resolution(),
                                unit.bitDepth(), unit.pixelDataType()};
  settings.duplex = unit.duplexScanningEnabled();
  foundation::Size paper = documentTypeSizeMM(unit.documentType());
  // An explicit area takes precedence over the document type, but only if both sides are positive;
  // 100 by 0 mm counts as unset. Paper sets a size without an origin, and with neither the
  // settings keep their defaults.
  if (unit.scanArea().size.width > 0 && unit.scanArea().size.height > 0) {
    settings.xMM = unit.scanArea().origin.x;
    settings.yMM = unit.scanArea().origin.y;
    settings.widthMM = unit.scanArea().size.width;
    settings.heightMM = unit.scanArea().size.height;
  } else if (paper.width > 0) {
    settings.widthMM = paper.width;
    settings.heightMM = paper.height;
  }
  settings.vendorOptions = vendorOptions_;
  imaging::ImageFormat format = formatForDocumentUTI(documentUTI_);
  if (format == imaging::ImageFormat::Unknown) format = imaging::ImageFormat::TIFF;

  // Set before the work is queued, so a second request made in the meantime is refused.
  setAutomatically("isScanning", scanning_, true);
  selected_->setProgress(0);
  // Each scan gets its own flag, so cancelling one cannot stop a later one.
  stopFlag_ = std::make_shared<std::atomic<bool>>(false);
  auto observer = std::make_shared<Observer>(weak_from_this(), stopFlag_, downloadsDirectory_,
                                             documentName_.empty() ? std::string("Scan") : documentName_, format);
  std::weak_ptr<Object> weak = weak_from_this();
  auto driver = driver_;
  driver->queue()->async([weak, driver, settings, observer] {
    foundation::Error error;
    bool ok = driver->scan(settings, *observer, &error);
    // Read once the driver has returned. A cancel that comes after this point no longer changes
    // the result.
    bool stopped = observer->shouldStop();
    foundation::DispatchQueue::main()->async([weak, ok, error, stopped] {
      auto self = std::static_pointer_cast<ScannerDevice>(weak.lock());
      if (!self) return;
      std::optional<foundation::Error> result;
      // Removal outranks cancellation, and cancellation outranks the driver's error, because a
      // stopped scan may also fail in the driver. A scan that succeeded just as it was cancelled
      // is still reported as cancelled.
      if (self->removed_) result = icError(kErrorDeviceNotFound, {});
      else if (stopped) result = icError(kErrorScanOperationCanceled, {});
      else if (!ok) result = error;
      self->finishScan(result);
    });
  });
}

void ScannerDevice::finishScan(std::optional<foundation::Error> error) {
  // All scan state is reset before the delegate is called, so the delegate may start the next scan
  // from within didCompleteScan.
  stopFlag_.reset();
  setAutomatically("isScanning", scanning_, false);
  if (selected_) selected_->setProgress(0);
  if (auto d = std::dynamic_pointer_cast<ScannerDeviceDelegate>(delegate()))
    d->didCompleteScan(*this, error ? &*error : nullptr);
}

void ScannerDevice::cancelScan() {
  // The flag exists only from requestScan to finishScan, so cancelling with no scan running does
  // nothing.
  if (!stopFlag_) return;
  *stopFlag_ = true;
  // Called after the flag is set, so a driver roused by it finds the request to stop. scanning_
  // stays true until finishScan runs.
  driver_->wake();
}

}  // namespace imagecapture
