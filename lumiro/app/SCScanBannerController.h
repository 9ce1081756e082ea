// The banner at the top of the main window: the scanner and preset pop-ups
// and the Scan button, or while a newly chosen scanner's capabilities are
// read, the connecting text with its Cancel button. It owns the main
// window's device manager and preset manager.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "appkit/image.h"
#include "appkit/menu.h"
#include "lumiro/app/SCPresetMenuSeparators.h"
#include "appkit/view_controller.h"
#include "foundation/error.h"
#include "scancapture/SCPDeviceManager.h"
#include "scancapture/SCPPresetManager.h"

namespace appkit {
class Button;
class ImageView;
class PopUpButton;
class TabView;
class TextField;
}  // namespace appkit

class SCScanBannerController;
class SCScanSettingsController;

class SCScanBannerControllerDelegate {
 public:
  virtual ~SCScanBannerControllerDelegate() = default;
  virtual void scanBannerControllerDidRequestScanFromDevice(SCScanBannerController& banner,
                                                            const std::shared_ptr<SCPScanDevice>& device,
                                                            const std::shared_ptr<SCPScanPreset>& preset) {
    (void)banner, (void)device, (void)preset;
  }
  virtual void scanBannerControllerWillUpdateDevice(SCScanBannerController& banner,
                                                    const std::shared_ptr<SCPScanDevice>& device) {
    (void)banner, (void)device;
  }
  virtual void scanBannerControllerDidUpdateDevice(SCScanBannerController& banner,
                                                   const std::shared_ptr<SCPScanDevice>& device,
                                                   const foundation::Error* error) {
    (void)banner, (void)device, (void)error;
  }
};

// Tab identifiers of the banner's view (a tab view).
inline constexpr const char* kSCDeviceConnectionTab = "DeviceConnectionTab";
inline constexpr const char* kSCDeviceSelectionTab = "DeviceSelectiionTab";

// Contract: main thread only; create with create() (the device manager holds
// the banner weakly as its delegate). The delegate is not retained.
// Observable: "connecting", "active", "currentScanDevice", "deviceIcon",
// "selectedDeviceMenuTitle", "deviceConnectionLabelText",
// "currentBannerIdentifier", "shouldShowWarningMark", "warningMarkTooltip".
class SCScanBannerController : public appkit::ViewController,
                               public SCPDeviceManagerDelegate,
                               public appkit::MenuDelegate {
 public:
  static std::shared_ptr<SCScanBannerController> create();
  ~SCScanBannerController() override;

  void setDelegate(SCScanBannerControllerDelegate* delegate) { delegate_ = delegate; }
  SCScanBannerControllerDelegate* delegate() const { return delegate_; }

  const std::shared_ptr<SCPDeviceManager>& deviceManager();
  const std::shared_ptr<SCPPresetManager>& presetManager();

  std::shared_ptr<SCPScanDevice> currentScanDevice() const;
  std::shared_ptr<SCPScanPreset> currentScanPreset() const;
  // Switches the scanner (nothing for the current one); the device manager
  // then reads its capabilities when it needs that.
  void setCurrentScanDevice(const std::shared_ptr<SCPScanDevice>& device);
  void switchToDevice(const std::shared_ptr<SCPScanDevice>& device);
  // The Cancel button while connecting: back to the previous scanner.
  void cancelDeviceUpdating();
  std::shared_ptr<SCPScanDevice> previouslyUsedDevice() const { return previouslyUsedDevice_; }

  // The preset of the user default "PresetName", else the standard one.
  void restoreState();
  // Saves the last used preset, its name under "PresetName" and the device.
  void storeState();
  // The scanner pop-up's browse entry: the modal scanner browser, and the
  // chosen device becomes current.
  void selectDevice();
  // The Scan button.
  void scan();
  // The preset pop-up's "Edit Settings…" entry: a new settings sheet for the
  // preset manager and the current scanner's capabilities, over the banner's
  // window ("active" is announced around it). A presenter, when set, shows
  // it instead. Nothing without a scanner with capabilities.
  void showSettings();
  // The last settings sheet's controller; kept after its sheet ended until
  // the next showSettings.
  const std::shared_ptr<SCScanSettingsController>& settingsController() const { return settingsController_; }
  void setSettingsPresenter(std::function<void(SCScanBannerController&)> presenter) {
    settingsPresenter_ = std::move(presenter);
  }

  bool isConnecting() const { return connecting_; }
  bool isConnectingToDeviceRequested() const { return connectingToDeviceRequested_; }
  bool isActive() const;
  bool shouldShowWarningMark() const { return shouldShowWarningMark_; }
  const std::string& warningMarkTooltip() const { return warningMarkTooltip_; }

  std::shared_ptr<appkit::Image> deviceIcon() const;
  std::string selectedDeviceMenuTitle() const;
  std::string deviceConnectionLabelText() const;
  std::string currentBannerIdentifier() const;

  static std::string scanButtonTitle();
  static std::string cancelButtonTitle();
  static std::string presetPopUpTooltip();
  static std::string scannerPopUpTooltip();
  static std::string browseScannersTitle();
  static std::string settingsTitle();
  static std::string presetLabelText();
  static std::string scannerLabelText();

  // Outlets, filled by the "ScanBanner" layout.
  std::shared_ptr<appkit::TabView> tabView() const { return tabView_; }
  std::shared_ptr<appkit::TextField> presetLabel() const { return presetLabel_; }
  std::shared_ptr<appkit::TextField> scannerLabel() const { return scannerLabel_; }
  std::shared_ptr<appkit::TextField> connectionLabel() const { return connectionLabel_; }
  std::shared_ptr<appkit::PopUpButton> presetPopUp() const { return presetPopUp_; }
  std::shared_ptr<appkit::PopUpButton> scannerPopUp() const { return scannerPopUp_; }
  std::shared_ptr<appkit::Button> scanButton() const { return scanButton_; }
  std::shared_ptr<appkit::Button> cancelButton() const { return cancelButton_; }
  // The warning mark beside the scanner pop-up, its tool tip the reason.
  std::shared_ptr<appkit::ImageView> warningMark() const { return warningMark_; }

  // Fills the pop-ups from the managers and shows the tab of the state.
  void refreshControls();

  // SCPDeviceManagerDelegate
  void deviceManagerWillUpdateDevice(SCPDeviceManager& manager, const std::shared_ptr<SCPScanDevice>& device) override;
  void deviceManagerDidUpdateDevice(SCPDeviceManager& manager, const std::shared_ptr<SCPScanDevice>& device,
                                    const foundation::Error* error) override;
  // MenuDelegate of the preset pop-up's menu.
  void menuNeedsUpdate(appkit::Menu& menu) override;
  long numberOfItemsInMenu(appkit::Menu& menu) override;

  bool performAction(const std::string& action, foundation::Object* sender) override;
  const foundation::KeyValueClass& keyValueClass() const override;

  // Registers the "ScanBanner" layout (done by create()).
  static void registerLayout();
  static constexpr double kBannerWidth = 640;
  static constexpr double kBannerHeight = 81;

 protected:
  void awakeFromNib() override;

 private:
  SCScanBannerController();
  void setConnecting(bool connecting);
  void setWarningMark(bool shown, std::string tooltip = {});
  void notifyDidRequestScan();
  void presetChosen();

  SCScanBannerControllerDelegate* delegate_ = nullptr;
  std::function<void(SCScanBannerController&)> settingsPresenter_;
  std::shared_ptr<SCPDeviceManager> deviceManager_;
  std::shared_ptr<SCPPresetManager> presetManager_;
  std::shared_ptr<SCPScanDevice> previouslyUsedDevice_;
  std::shared_ptr<SCScanSettingsController> settingsController_;
  bool connecting_ = false;
  bool connectingToDeviceRequested_ = false;
  bool shouldShowWarningMark_ = false;
  std::string warningMarkTooltip_;
  std::vector<foundation::KeyValueObservation> observations_;

  std::shared_ptr<appkit::TabView> tabView_;
  std::shared_ptr<appkit::TextField> presetLabel_, scannerLabel_, connectionLabel_;
  std::shared_ptr<appkit::PopUpButton> presetPopUp_, scannerPopUp_;
  std::shared_ptr<appkit::Button> scanButton_, cancelButton_;
  std::shared_ptr<appkit::ImageView> warningMark_;
  friend struct SCScanBannerLayout;
};

// The scanner pop-up's first item shows the current scanner; this one opens
// the scanner browser.
inline constexpr long kSCBrowseScannersItemTag = 1;
// The preset pop-up's last item opens the settings sheet.
inline constexpr long kSCEditSettingsItemTag = 2;
