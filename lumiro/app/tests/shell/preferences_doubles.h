// What the Preferences tests and their on-screen program share: the main
// window as Preferences sees it, and a scanner whose shortcut table holds
// one group of two tasks.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/user_defaults.h"
#include "lumiro/app/SCScanWindowController.h"
#include "scancapture/SCPScanDevice.h"

namespace preferences_test {

// The current scanner (observable "currentScanDevice") and what the General
// pane tells the main window.
class MainWindow : public foundation::Object, public SCScanWindowController {
 public:
  std::shared_ptr<SCScanDocumentManager> documentManager() override { return nullptr; }
  void updateWindowMinSize() override {}
  void openScanDocuments(const std::vector<std::shared_ptr<SCScanDocument>>&) override {}
  bool canTerminateApplication() override { return true; }
  void setIsScanDocSave(bool) override {}
  void setDocumentEdited(bool) override {}
  std::shared_ptr<SCPScanDevice> currentScanDevice() override { return device; }
  void setCurrentScanDevice(const std::shared_ptr<SCPScanDevice>& d) override {
    setAutomatically("currentScanDevice", device, d);
  }
  bool isScanInProgress() override { return false; }
  void saveScannedImagesAndPerformBlock(std::function<void()> completion) override { completion(); }
  void closeMenuPopovers() override {}
  void updateRotateImage() override {
    rotateImageTag = foundation::UserDefaults::standard().integerForKey("SelectedRotationTag");
  }
  void changeBackgroundColor(double factor) override { backgroundFactor = factor; }

  std::shared_ptr<SCPScanDevice> device;
  std::int64_t rotateImageTag = -1;
  double backgroundFactor = -1;
};

inline std::shared_ptr<SCPScanDevice> scanner(std::optional<std::string> serial = std::string("SN1")) {
  auto d = SCPScanDevice::create();
  d->setUri("usb://QX/Model5?serial=SN1");
  d->setDeviceName("QX Model 5");
  d->setModelName(std::string("QX Model 5"));
  d->setSerialNumber(std::move(serial));
  return d;
}

// The device's table: group name ID -> action ID -> shortcut name ID.
inline foundation::Array shortcutTable() {
  foundation::Dictionary actions{{"ScanToFile", foundation::Value("NameScanToFile")},
                                 {"ScanToPDF", foundation::Value("NameScanToPDF")}};
  return foundation::Array{foundation::Value(foundation::Dictionary{
      {"groupNameID", foundation::Value("GroupScanToComputer")}, {"actions", foundation::Value(actions)}})};
}

}  // namespace preferences_test
