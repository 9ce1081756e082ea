// The fake scanners' driver: scripted answers, delays on the current clock,
// and test-pattern pages of the requested size, resolution and depth.
#include "imagecapture/fake_scanner.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>

#include "foundation/clock.h"
#include "foundation/strings.h"
#include "imagecapture/detail/device_registry.h"
#include "imagecapture/detail/driver.h"

namespace imagecapture {

namespace {

// mutex_ guards gone_, sheets_ and messages_, which the FakeScanners calls reach while a scan may
// be running; spec_ is const and is read without it.
class FakeDriver final : public detail::Driver {
 public:
  explicit FakeDriver(FakeScannerSpec spec)
      : spec_(std::move(spec)), queue_(foundation::DispatchQueue::createSerial("imagecapture.fake")),
        sheets_(spec_.feederSheets) {}

  std::shared_ptr<foundation::DispatchQueue> queue() override { return queue_; }

  // Final: gone_ is never cleared. It is set under the lock that wait() holds while testing it, so
  // a wait cannot miss the change.
  void vanish() {
    std::lock_guard<std::mutex> lock(mutex_);
    gone_ = true;
    cv_.notify_all();
  }
  // Replaces the count rather than adding to it. A running scan reads it before each sheet, so
  // load(0) ends that scan after the current sheet.
  void load(int sheets) {
    std::lock_guard<std::mutex> lock(mutex_);
    sheets_ = sheets;
  }
  int messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }

  bool open(foundation::Error* error) override {
    // The result can be ignored because gone_ is tested again below, ahead of the scripted error.
    wait(spec_.openDelaySeconds, nullptr);
    std::lock_guard<std::mutex> lock(mutex_);
    if (gone_) {
      foundation::setError(error, icError(kErrorDeviceNotFound, {}));
      return false;
    }
    if (spec_.openSessionError) {
      foundation::setError(error, icError(*spec_.openSessionError, {}));
      return false;
    }
    return true;
  }
  void close() override {}

  std::optional<std::vector<detail::UnitDescription>> describeUnits(foundation::Error*) override {
    std::vector<detail::UnitDescription> units;
    auto make = [&](FunctionalUnitType type) {
      detail::UnitDescription u{type};
      u.resolutions = spec_.resolutions;
      std::sort(u.resolutions.begin(), u.resolutions.end());
      u.nativeResolution = spec_.defaultResolution;
      u.bitDepths = spec_.bitDepths;
      std::sort(u.bitDepths.begin(), u.bitDepths.end());
      u.pixelTypes = {PixelDataType::BlackAndWhite, PixelDataType::Gray, PixelDataType::RGB};
      u.maxWidthMM = spec_.widthMM;
      u.maxHeightMM = spec_.heightMM;
      return u;
    };
    // The flatbed comes first when both exist; with neither, the list is empty, which is not the
    // failure value nullopt.
    if (spec_.flatbed) units.push_back(make(FunctionalUnitType::Flatbed));
    if (spec_.feeder) {
      auto u = make(FunctionalUnitType::DocumentFeeder);
      u.duplex = spec_.duplex;
      u.documentLoaded = spec_.documentLoaded;
      units.push_back(u);
    }
    return units;
  }

  void sendMessage(std::uint32_t code, const foundation::Data&, std::size_t, detail::MessageReply reply) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Counted before anything else is decided, so silent, unknown and too-late messages count as
      // well.
      ++messages_;
      if (gone_) return reply(std::nullopt, icError(kErrorDeviceNotFound, {}));
    }
    // Tested before messageReplies, so a code found in both stays unanswered.
    if (spec_.silentMessages.count(code)) return;  // never answers
    auto it = spec_.messageReplies.find(code);
    if (it == spec_.messageReplies.end())
      return reply(std::nullopt, icError(kErrorUnsupported, "The scanner does not know the message."));
    reply(it->second, std::nullopt);
  }

  // Three sheets scanned duplex give six pages; a flatbed gives one page whatever the duplex flag
  // says. A false result without an error means that the observer asked to stop.
  bool scan(const detail::ScanSettings& s, detail::ScanObserver& observer, foundation::Error* error) override {
    bool feeder = s.unit == FunctionalUnitType::DocumentFeeder;
    int sides = feeder && s.duplex ? 2 : 1;
    int pages = 0;
    for (int sheet = 0;; ++sheet) {
      if (feeder) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (sheets_ <= 0) {
          // An empty feeder is an error only before the first page; after that it is the normal
          // end of the scan.
          if (pages == 0) {
            foundation::setError(error, icError(kErrorNoDocuments, {}));
            return false;
          }
          return true;
        }
        // The sheet is used up before its pages are made, so a fault or a stop still costs it.
        --sheets_;
      } else if (sheet > 0) {
        return true;
      }
      for (int side = 0; side < sides; ++side) {
        if (!wait(spec_.pageDelaySeconds, &observer)) return stopResult(error);
        // With faultAfterPages 2, two pages are delivered and the third attempt fails after its
        // delay; 0 fails the first page. If the feeder runs out exactly at the count, the scan
        // ends normally, as no further page is tried.
        if (spec_.faultAfterPages >= 0 && pages >= spec_.faultAfterPages) {
          foundation::setError(error, icError(spec_.faultCode, {}));
          return false;
        }
        observer.progress(50);
        imaging::Image image = render(s, pages + 1);
        observer.progress(100);
        // When the observer refuses the page, the error is left as the observer set it.
        if (!observer.didScanPage(std::move(image), error)) return false;
        ++pages;
      }
    }
  }

 private:
  bool stopResult(foundation::Error* error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (gone_) foundation::setError(error, icError(kErrorDeviceNotFound, {}));
    return false;
  }

 public:
  void wake() override {
    // Taking the lock closes the gap between wait() testing shouldStop() and going to sleep. The
    // caller must make shouldStop() true before waking.
    std::lock_guard<std::mutex> lock(mutex_);
    cv_.notify_all();
  }

 private:
  // Waits `seconds` on the current clock; false when the device vanished or
  // the observer asks to stop meanwhile (a stop wakes the wait).
  bool wait(double seconds, detail::ScanObserver* observer) {
    auto& clock = foundation::currentClock();
    foundation::Date deadline = clock.now().addingTimeInterval(seconds);
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      // Tested before the time, so even a zero delay notices a stop. shouldStop() runs with mutex_
      // held and must not call back into methods that lock it.
      if (gone_ || (observer && observer->shouldStop())) return false;
      if (seconds <= 0 || clock.now() >= deadline) return true;
      clock.waitUntil(cv_, lock, deadline);
    }
  }

  imaging::Image render(const detail::ScanSettings& s, int pageNumber) {
    // A size of zero or less means the full bed, and a larger one is cut to it.
    double widthMM = s.widthMM > 0 ? std::min(s.widthMM, spec_.widthMM) : spec_.widthMM;
    double heightMM = s.heightMM > 0 ? std::min(s.heightMM, spec_.heightMM) : spec_.heightMM;
    int dpi = s.resolution > 0 ? s.resolution : spec_.defaultResolution;
    // 215.9 mm at 150 dpi gives 1275 pixels, and 297 mm gives 1754. At least one pixel is kept so
    // the bitmap is never empty.
    int w = std::max(1, int(std::lround(widthMM / 25.4 * dpi)));
    int h = std::max(1, int(std::lround(heightMM / 25.4 * dpi)));
    bool color = s.pixelType == PixelDataType::RGB;
    // Any depth but 16 is drawn with 8-bit samples, black and white included.
    int bits = s.bitDepth == 16 ? 16 : 8;
    auto bitmap = imaging::Bitmap::create(w, h, color ? imaging::PixelFormat::RGB : imaging::PixelFormat::Gray, bits);
    // A height of 1754 gives bands of 87 rows. Page 1 darkens band 1, page 3 darkens bands 1, 3
    // and 5. The minimum of 1 avoids a division by zero on pages under 20 rows.
    int band = std::max(1, h / 20);
    unsigned max = bits == 16 ? 65535 : 255;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        // A gradient with dark bands, one more band for each page number.
        bool dark = (y / band) % 2 == 1 && (y / band) / 2 < pageNumber;
        // Runs from 0 at the left edge to max at the right; the divisor is kept at 1 or more for
        // pages one pixel wide.
        unsigned v = dark ? 0 : unsigned(max * x / std::max(1, w - 1));
        if (s.pixelType == PixelDataType::BlackAndWhite) v = v >= max / 2 ? max : 0;
        // The second component is inverted, so an 8-bit RGB row runs from (0, 255, 0) to (255, 0,
        // 255).
        for (int c = 0; c < (color ? 3 : 1); ++c) bitmap->setSample(x, y, c, c == 1 ? max - v : v);
      }
    imaging::Image image;
    image.bitmap = std::move(*bitmap);
    image.properties.pixelWidth = w;
    image.properties.pixelHeight = h;
    image.properties.dpiWidth = image.properties.dpiHeight = dpi;
    image.properties.bitsPerComponent = bits;
    image.properties.colorModel = color ? imaging::ColorModel::RGB : imaging::ColorModel::Gray;
    return image;
  }

  const FakeScannerSpec spec_;
  std::shared_ptr<foundation::DispatchQueue> queue_;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool gone_ = false;
  int sheets_;
  int messages_ = 0;
};

// Keyed by address without owning the device, so remove() has to erase the entry before that
// address can be used again.
std::map<const ScannerDevice*, std::shared_ptr<FakeDriver>>& fakeDrivers() {
  static auto* drivers = new std::map<const ScannerDevice*, std::shared_ptr<FakeDriver>>();
  return *drivers;
}

// Not reset by removeAll(), so driver names do not repeat within a process.
int fakeCounter = 0;

}  // namespace

std::shared_ptr<ScannerDevice> FakeScanners::add(const FakeScannerSpec& spec) {
  DeviceInfo info;
  info.name = spec.name;
  info.vendorName = spec.vendorName;
  info.modelName = spec.modelName;
  info.serialNumber = spec.serialNumber;
  info.uuid = spec.uuid.empty() ? foundation::newUUIDString() : foundation::uppercase(spec.uuid);
  info.transport = spec.transport;
  info.usbLocationID = spec.transport == TransportType::USB ? spec.usbLocationID : 0;
  info.usbVendorName = spec.usbVendorName;
  info.usbProductName = spec.usbProductName;
  info.usbSerialNumber = spec.usbSerialNumber;
  info.usbVendorID = spec.usbVendorID;
  info.usbProductID = spec.usbProductID;
  info.fwGUID = spec.fwGUID;
  info.bonjourServiceName = spec.bonjourServiceName;
  info.bonjourServiceType = spec.bonjourServiceType;
  info.bonjourTXTRecord = spec.bonjourTXTRecord;
  info.modulePath = spec.modulePath;
  info.systemNetworkDriver = spec.systemNetworkDriver;
  info.iconPath = spec.iconPath;
  // The "fake:" prefix is what makes saneListed() pass over the device; without it the next SANE
  // listing would remove it.
  info.driverName = foundation::format("fake:%@", ++fakeCounter);
  auto driver = std::make_shared<FakeDriver>(spec);
  auto device = std::make_shared<ScannerDevice>(info, driver);
  // Recorded before the registry learns of the device, because add() calls delegates at once and
  // they may already use loadFeeder() or messagesReceived().
  fakeDrivers()[device.get()] = driver;
  detail::DeviceRegistry::shared().add(device);
  return device;
}

void FakeScanners::remove(const std::shared_ptr<ScannerDevice>& device) {
  auto it = fakeDrivers().find(device.get());
  if (it == fakeDrivers().end()) return;
  // Vanishing first ends a running scan's wait with kErrorDeviceNotFound. The entry is erased
  // before the browsers are told, so a delegate that removes the device again returns early above.
  it->second->vanish();
  fakeDrivers().erase(it);
  detail::DeviceRegistry::shared().remove(device);
}

void FakeScanners::removeAll() {
  // Gathered first, since each remove() changes the registry's list.
  std::vector<std::shared_ptr<ScannerDevice>> fakes;
  for (const auto& d : detail::DeviceRegistry::shared().devices())
    if (fakeDrivers().count(d.get())) fakes.push_back(d);
  for (const auto& d : fakes) remove(d);
  fakeDrivers().clear();
}

void FakeScanners::loadFeeder(const std::shared_ptr<ScannerDevice>& device, int sheets) {
  auto it = fakeDrivers().find(device.get());
  if (it != fakeDrivers().end()) it->second->load(sheets);
}

int FakeScanners::messagesReceived(const std::shared_ptr<ScannerDevice>& device) {
  auto it = fakeDrivers().find(device.get());
  // Zero also for a device that is not a fake or has been removed, as its count goes with its
  // entry.
  return it == fakeDrivers().end() ? 0 : it->second->messages();
}

}  // namespace imagecapture
