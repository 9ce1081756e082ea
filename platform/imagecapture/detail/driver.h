// The interface between a device and what drives it: SANE for real
// scanners, the in-process fake for tests. A driver does its work on its own
// serial queue; the device layer brings every answer back to the main thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/dispatch.h"
#include "foundation/error.h"
#include "foundation/value.h"
#include "imaging/image_file.h"
#include "imaging/tiff_stream.h"

namespace imagecapture {

enum class FunctionalUnitType : int;
enum class PixelDataType : int;

namespace detail {

// One functional unit as the driver found it.
struct UnitDescription {
  FunctionalUnitType type;
  std::vector<int> resolutions;  // ascending
  int nativeResolution = 0;      // the driver's current (default) resolution
  std::vector<int> bitDepths;    // ascending
  std::vector<PixelDataType> pixelTypes;
  double maxWidthMM = 0;
  double maxHeightMM = 0;
  bool duplex = false;
  bool documentLoaded = true;    // feeders that cannot tell say loaded
  std::string sourceName;        // the driver's name of the source
  std::string duplexSourceName;  // the source that scans both sides, if separate
};

// What one scan asks for; the area is in millimetres from the top left.
struct ScanSettings {
  FunctionalUnitType unit;
  std::string sourceName;
  std::string duplexSourceName;
  int resolution = 0;
  int bitDepth = 8;
  PixelDataType pixelType;
  bool duplex = false;
  double xMM = 0, yMM = 0, widthMM = 0, heightMM = 0;  // width 0: the whole area
  foundation::Dictionary vendorOptions;  // driver options by name, applied as given
};

// Receives the pages of a scan on the driver's queue, row by row as they
// come: beginPage, pageRows until the page is complete, endPage. A page may
// end with fewer rows than it began with (the scanner sent less); one that
// the scan leaves unfinished is given up with abandonPage.
class ScanObserver {
 public:
  virtual ~ScanObserver() = default;
  // Each false stops the scan (the page could not be kept).
  virtual bool beginPage(const imaging::RowLayout& layout, double resolution, foundation::Error* error) = 0;
  // count packed rows of the page's layout.
  virtual bool pageRows(const std::uint8_t* rows, int count, foundation::Error* error) = 0;
  virtual bool endPage(foundation::Error* error) = 0;
  virtual void abandonPage() = 0;
  // A page held whole, handed over as the rows above.
  bool didScanPage(const imaging::Image& image, foundation::Error* error);

  // Where a driver that writes the page files itself may put them: TIFF
  // files named "<directory>/<name> <n>.tiff" (see PageFileWriter). None
  // when the observer takes rows.
  struct PageFileTarget {
    std::string directory;
    std::string name;
  };
  virtual std::optional<PageFileTarget> pageFileTarget() const { return std::nullopt; }
  // A page file such a driver wrote, complete and in place. False stops the
  // scan.
  virtual bool didWritePageFile(const std::string& path, const imaging::ImageProperties& properties,
                                foundation::Error* error);
  // 0 to 100 for the page being read.
  virtual void progress(double percentDone) = 0;
  // The scan should stop: cancelled, or the device has gone.
  virtual bool shouldStop() const = 0;
};

using MessageReply = std::function<void(std::optional<foundation::Data> reply, std::optional<foundation::Error> error)>;

class Driver {
 public:
  virtual ~Driver() = default;
  // The serial queue on which every call below is made.
  virtual std::shared_ptr<foundation::DispatchQueue> queue() = 0;
  virtual bool open(foundation::Error* error) = 0;
  virtual void close() = 0;
  virtual std::optional<std::vector<UnitDescription>> describeUnits(foundation::Error* error) = 0;
  // Answers through reply, once, or never (a device that does not answer);
  // the device layer times the wait.
  virtual void sendMessage(std::uint32_t code, const foundation::Data& data, std::size_t maxReturned,
                           MessageReply reply) = 0;
  // Scans every page the settings give (one from a flatbed, the stack from a
  // feeder); false with the error when the scan failed or was stopped.
  virtual bool scan(const ScanSettings& settings, ScanObserver& observer, foundation::Error* error) = 0;
  // From the main thread, after a stop was asked for: ends any wait of the
  // running scan early, so it sees the stop at once.
  virtual void wake() {}
};

}  // namespace detail
}  // namespace imagecapture
