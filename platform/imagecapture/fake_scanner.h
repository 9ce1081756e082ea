// Scriptable in-process scanners for tests: devices that appear in every
// device browser, answer vendor messages as scripted (or never), vanish on
// request, and scan test-pattern pages with scripted faults and delays.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "imagecapture/errors.h"
#include "imagecapture/scanner_device.h"

namespace imagecapture {

struct FakeScannerSpec {
  std::string name = "Fake Scanner";
  std::string vendorName, modelName;
  std::string serialNumber;
  std::string uuid;  // empty: a new one
  TransportType transport = TransportType::USB;
  std::uint32_t usbLocationID = 0x14100000;
  std::string usbVendorName, usbProductName, usbSerialNumber;
  std::uint16_t usbVendorID = 0, usbProductID = 0;
  std::uint64_t fwGUID = 0;
  std::optional<std::string> bonjourServiceName, bonjourServiceType;
  std::optional<foundation::Dictionary> bonjourTXTRecord;
  std::string modulePath;
  bool systemNetworkDriver = false;
  std::string iconPath;

  bool flatbed = true;
  bool feeder = false;
  bool duplex = false;          // the feeder scans both sides
  int feederSheets = 10;        // sheets in the feeder; each scan takes them all
  bool documentLoaded = true;   // what the feeder reports
  std::vector<int> resolutions = {75, 100, 150, 200, 300, 600};
  int defaultResolution = 150;
  std::vector<int> bitDepths = {1, 8};
  double widthMM = 215.9, heightMM = 297;

  // Vendor messages: the reply of each code; codes in silentMessages are
  // never answered; any other code is answered with kErrorUnsupported.
  std::map<std::uint32_t, foundation::Data> messageReplies;
  std::set<std::uint32_t> silentMessages;

  std::optional<ErrorCode> openSessionError;
  // Waits on the current clock: before a session opens and its units are
  // read, and before each page (a stop ends the wait).
  double openDelaySeconds = 0;
  double pageDelaySeconds = 0;
  // The scan fails with faultCode once this many pages were delivered (-1: never).
  int faultAfterPages = -1;
  ErrorCode faultCode = kErrorPaperJam;
};

// Contract: main thread only. Added scanners join the device registry, so
// every browsing browser reports them; remove() makes one vanish (browsers
// report the removal, its delegate hears didRemoveDevice, a running scan
// fails with kErrorDeviceNotFound).
class FakeScanners {
 public:
  static std::shared_ptr<ScannerDevice> add(const FakeScannerSpec& spec);
  static void remove(const std::shared_ptr<ScannerDevice>& device);
  static void removeAll();
  // Puts sheets into a fake feeder.
  static void loadFeeder(const std::shared_ptr<ScannerDevice>& device, int sheets);
  // How many vendor messages the device received.
  static int messagesReceived(const std::shared_ptr<ScannerDevice>& device);
};

}  // namespace imagecapture
