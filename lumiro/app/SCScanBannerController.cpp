/*
 * Drives the scan banner, which shows either the scanner and preset pop-ups or the connecting
 * text, depending on one connecting flag. Both managers are created on first use, and their
 * observers rebuild the controls once the view is loaded. Switching the scanner records the old
 * one, hands the new one to the device manager and adapts the presets to its capabilities; the
 * manager's will-update and did-update callbacks then start and end the connecting state. Button
 * and pop-up actions arrive as strings in performAction. The last settings controller outlives its
 * sheet, so the active state depends on window visibility and not on that pointer.
 */
#include "lumiro/app/SCScanBannerController.h"

#include "appkit/button.h"
#include "appkit/image.h"
#include "appkit/image_view.h"
#include "appkit/pop_up_button.h"
#include "appkit/tab_view.h"
#include "appkit/text_field.h"
#include "foundation/bundle.h"
#include "lumiro/app/SCDeviceBrowserController.h"
#include "foundation/strings.h"
#include "foundation/user_defaults.h"
#include "lumiro/app/SCPopUpButton.h"
#include "lumiro/app/SCScanSettingsController.h"
#include "lumiro/pages/SSLog.h"
#include "scancapture/SCPConstants.h"

namespace {

constexpr const char* kPresetNameDefaultsKey = "PresetName";
constexpr const char* kScanAction = "scan:";
constexpr const char* kCancelAction = "cancelDeviceUpdating:";
constexpr const char* kChoosePresetAction = "choosePreset:";
constexpr const char* kChooseScannerAction = "selectDevice:";

// Asks isWindowLoaded first, because window() would build the browser's window merely to answer
// the question.
bool browserIsShown() {
  auto browser = SCDeviceBrowserController::sharedController();
  return browser->isWindowLoaded() && browser->window()->isVisible();
}

// The English wording often serves as the string table's key, so rewording such a literal also
// changes which entry is looked up.
std::string text(const std::string& key) { return foundation::Bundle::mainBundle()->localizedString(key, {}); }

}  // namespace

// Builds the "ScanBanner" view: a tab view whose selection tab holds the
// labels, the pop-ups and the Scan button (Return), and whose connection tab
// holds the connecting text and the Cancel button.
struct SCScanBannerLayout {
  // Fills the banner's outlets through the friend declaration. The owner must be an
  // SCScanBannerController: the reference cast throws std::bad_cast for anything else. The x
  // positions of labels, pop-ups, warning mark and buttons are provisional; awakeFromNib sets them
  // once the widths of the localized labels are known.
  static void build(appkit::ViewController& owner) {
    auto& banner = dynamic_cast<SCScanBannerController&>(owner);
    using R = foundation::Rect;
    const double w = SCScanBannerController::kBannerWidth, h = SCScanBannerController::kBannerHeight;
    auto tabs = std::make_shared<appkit::TabView>(R{{0, 0}, {w, h}});
    auto selection = std::make_shared<appkit::View>(R{{0, 0}, {w, h}});
    auto connection = std::make_shared<appkit::View>(R{{0, 0}, {w, h}});

    banner.scannerLabel_ = appkit::TextField::labelWithString(SCScanBannerController::scannerLabelText());
    banner.scannerLabel_->setFrame(R{{20, 46}, {60, 17}});
    banner.presetLabel_ = appkit::TextField::labelWithString(SCScanBannerController::presetLabelText());
    banner.presetLabel_->setFrame(R{{20, 16}, {60, 17}});
    banner.scannerPopUp_ = std::make_shared<SCPopUpButton>(R{{84, 42}, {260, 24}});
    banner.presetPopUp_ = std::make_shared<SCPresetPopUpButton>(R{{84, 12}, {260, 24}});
    banner.scannerPopUp_->setToolTip(SCScanBannerController::scannerPopUpTooltip());
    // Right of the scanner pop-up, while the scanner's capabilities could
    // not be read.
    banner.warningMark_ = std::make_shared<appkit::ImageView>(R{{350, 44}, {20, 20}});
    banner.warningMark_->setImage(appkit::Image::imageNamed("WarningAlert"));
    // A warning can be set before the view exists, when setWarningMark finds no image view to
    // update, so the stored state and tool tip are applied here.
    banner.warningMark_->setHidden(!banner.shouldShowWarningMark_);
    banner.warningMark_->setToolTip(banner.warningMarkTooltip_);
    banner.presetPopUp_->setToolTip(SCScanBannerController::presetPopUpTooltip());
    // Light labels on the banner's dark grey.
    for (const auto& label : {banner.scannerLabel_, banner.presetLabel_})
      label->setTextColor(appkit::Color::colorWithCalibratedWhite(0.85, 1));
    banner.scanButton_ = std::make_shared<appkit::Button>(R{{0, 26}, {96, 30}});
    banner.scanButton_->setTitle(SCScanBannerController::scanButtonTitle());
    banner.scanButton_->setKeyEquivalent("\r");
    for (const auto& v : std::vector<std::shared_ptr<appkit::View>>{banner.scannerLabel_, banner.presetLabel_,
                                                                    banner.scannerPopUp_, banner.presetPopUp_,
                                                                    banner.scanButton_, banner.warningMark_})
      selection->addSubview(v);

    // The text names the current scanner, so building the view also creates the device manager if
    // nothing has asked for it yet.
    banner.connectionLabel_ = appkit::TextField::labelWithString(banner.deviceConnectionLabelText());
    banner.connectionLabel_->setFrame(R{{20, 32}, {400, 17}});
    banner.connectionLabel_->setTextColor(appkit::Color::colorWithCalibratedWhite(0.85, 1));
    banner.cancelButton_ = std::make_shared<appkit::Button>(R{{0, 26}, {96, 30}});
    banner.cancelButton_->setTitle(SCScanBannerController::cancelButtonTitle());
    connection->addSubview(banner.connectionLabel_);
    connection->addSubview(banner.cancelButton_);

    tabs->addTabViewItem({kSCDeviceSelectionTab, selection});
    tabs->addTabViewItem({kSCDeviceConnectionTab, connection});
    banner.tabView_ = tabs;
    owner.setView(tabs);
  }
};

void SCScanBannerController::registerLayout() { appkit::registerViewLayout("ScanBanner", SCScanBannerLayout::build); }

// Registers the layout before the constructor refers to it by name. The constructor is private, so
// std::make_shared cannot reach it. The result must be held by a shared_ptr, because
// deviceManager, awakeFromNib and showSettings call shared_from_this.
std::shared_ptr<SCScanBannerController> SCScanBannerController::create() {
  registerLayout();
  return std::shared_ptr<SCScanBannerController>(new SCScanBannerController());
}

SCScanBannerController::SCScanBannerController() : appkit::ViewController("ScanBanner") {}

// The device manager is shared and can outlive the banner, so its delegate is cleared. The
// observation handlers capture a plain this; observations_ is declared after both managers and is
// therefore destroyed before the banner lets go of them.
SCScanBannerController::~SCScanBannerController() {
  if (deviceManager_) deviceManager_->setDelegate({});
}

// Creates the manager on the first call and hooks it up once. It must not be called from the
// constructor, where shared_from_this has no owner yet.
const std::shared_ptr<SCPDeviceManager>& SCScanBannerController::deviceManager() {
  if (!deviceManager_) {
    deviceManager_ = SCPDeviceManager::create();
    deviceManager_->setDelegate(std::dynamic_pointer_cast<SCPDeviceManagerDelegate>(shared_from_this()));
    // The derived keys follow the device manager's device.
    observations_.push_back(deviceManager_->observe("currentDevice", foundation::ObservingOptions::None,
                                                    [this](const foundation::KeyValueChange&) {
                                                      // These values are computed from the device whenever
                                                      // they are read, so there is nothing to store here,
                                                      // only the change to announce.
                                                      for (const char* key :
                                                           {"currentScanDevice", "deviceIcon",
                                                            "selectedDeviceMenuTitle", "deviceConnectionLabelText"}) {
                                                        willChangeValueForKey(key);
                                                        didChangeValueForKey(key);
                                                      }
                                                      if (isViewLoaded()) refreshControls();
                                                    }));
  }
  return deviceManager_;
}

// The first call selects the standard preset, adapts the presets to the current scanner if there
// is one, and only then adds the observers, so this setup does not refresh the controls through
// them. presetManager_ is assigned before any of that, so a nested call gets the same manager.
const std::shared_ptr<SCPPresetManager>& SCScanBannerController::presetManager() {
  if (!presetManager_) {
    presetManager_ = SCPPresetManager::create();
    presetManager_->selectPresetWithName(kSCMStandardPresetName);
    if (auto device = deviceManager()->currentDevice()) presetManager_->updateWithDeviceCapabilities(device->capabilities());
    observations_.push_back(presetManager_->observe("availablePresets", foundation::ObservingOptions::None,
                                                    [this](const foundation::KeyValueChange&) {
                                                      if (isViewLoaded()) refreshControls();
                                                    }));
    observations_.push_back(presetManager_->observe("currentPreset", foundation::ObservingOptions::None,
                                                    [this](const foundation::KeyValueChange&) {
                                                      if (isViewLoaded()) refreshControls();
                                                    }));
  }
  return presetManager_;
}

// Const only towards the caller: the first read creates the device manager along with its delegate
// and observer. Null means that no scanner is chosen.
std::shared_ptr<SCPScanDevice> SCScanBannerController::currentScanDevice() const {
  return deviceManager_ ? deviceManager_->currentDevice() : const_cast<SCScanBannerController*>(this)->deviceManager()->currentDevice();
}

std::shared_ptr<SCPScanPreset> SCScanBannerController::currentScanPreset() const {
  return const_cast<SCScanBannerController*>(this)->presetManager()->currentPreset();
}

// The order matters. The old scanner is recorded before the switch, as cancelDeviceUpdating
// returns to it, and the request flag is set before the switch, so that a will-update callback
// arriving during it already finds the flag. Devices are compared by pointer: another object for
// the same scanner counts as a change.
void SCScanBannerController::setCurrentScanDevice(const std::shared_ptr<SCPScanDevice>& device) {
  if (device == currentScanDevice()) return;
  previouslyUsedDevice_ = currentScanDevice();
  if (browserIsShown()) SCDeviceBrowserController::sharedController()->cancel();
  // An open settings sheet closes as by Cancel; a closed one resets the preset again.
  if (settingsController_) settingsController_->cancelEditing();
  // Set only for a scanner whose data must still be read. Null or a scanner that is already up to
  // date leaves it false, and the banner stays on the pop-ups.
  connectingToDeviceRequested_ = device && SCPDeviceManager::deviceNeedsUpdate(device);
  switchToDevice(device);
  setWarningMark(false);
}

// Changes the scanner without touching previouslyUsedDevice_ or the request flag, which is why
// cancelling can use it. Null passes empty capabilities to the preset manager. For a scanner not
// read yet, deviceManagerDidUpdateDevice adapts the presets again when the reading ends.
void SCScanBannerController::switchToDevice(const std::shared_ptr<SCPScanDevice>& device) {
  deviceManager()->setCurrentDevice(device);
  presetManager()->updateWithDeviceCapabilities(device ? device->capabilities() : foundation::Dictionary{});
}

// With no earlier scanner this switches to null, leaving none selected. The scanner is stored
// again because selectDevice had already stored the one now given up. The connecting flag is not
// cleared here; that happens in deviceManagerDidUpdateDevice.
void SCScanBannerController::cancelDeviceUpdating() {
  switchToDevice(previouslyUsedDevice_);
  deviceManager()->storeCurrentDevice();
}

void SCScanBannerController::deviceManagerWillUpdateDevice(SCPDeviceManager&,
                                                           const std::shared_ptr<SCPScanDevice>& device) {
  SSLog(6, "SCScanBannerController: Device manager will update device: '%@'", device ? device->uri() : "");
  // The connecting tab appears only for a switch made through setCurrentScanDevice. The flag is
  // used up here, so a later update of the same scanner runs without replacing the pop-ups.
  if (connectingToDeviceRequested_) {
    connectingToDeviceRequested_ = false;
    setConnecting(true);
  }
  if (delegate_) delegate_->scanBannerControllerWillUpdateDevice(*this, device);
  setWarningMark(false);
}

void SCScanBannerController::deviceManagerDidUpdateDevice(SCPDeviceManager&,
                                                          const std::shared_ptr<SCPScanDevice>& device,
                                                          const foundation::Error* error) {
  SSLog(6, "SCScanBannerController: Device manager did update device '%@'. Error: '%@'",
        device ? device->uri() : "", error ? error->description() : "(null)");
  const std::int64_t code = error ? error->code() : 0;
  // The presets and the warning follow only the scanner that is still current. A result for
  // another scanner, or a canceled update, changes neither, but the delegate still hears of it and
  // connecting still ends.
  if (device && device == currentScanDevice() && code != kSCMDeviceUpdateCanceledErrorCode) {
    SSLog(7, "Current device matches the updated device");
    // The device's own state decides, not the error: if it still needs an update, its capabilities
    // were not obtained, and the standard preset is forced with the reason in the tool tip. An
    // error on a device that no longer needs an update shows no warning.
    if (SCPDeviceManager::deviceNeedsUpdate(device)) {
      presetManager()->selectPresetWithName(kSCMStandardPresetName);
      const std::string description = error ? error->localizedDescription() : std::string();
      const std::string enforced = text("TOOLTIP_WARNING_STANDARD_PRESET_ENFORCED_FORMAT");
      // With the description "Offline" the untranslated text reads: Cannot retrieve device
      // information: "Offline". The sentence about the enforced preset follows it. Without a
      // description the colon and the quotes are left out.
      setWarningMark(true, description.empty()
                               ? foundation::format(text("Cannot retrieve device information. %@"), enforced)
                               : foundation::format(text("Cannot retrieve device information: \"%@\". %@"),
                                                    description, enforced));
    } else {
      setWarningMark(false);
    }
    presetManager()->updateWithDeviceCapabilities(device->capabilities());
  }
  // The delegate is called before connecting ends, so it still reads isConnecting() as true if the
  // banner was connecting.
  if (delegate_) delegate_->scanBannerControllerDidUpdateDevice(*this, device, error);
  setConnecting(false);
}

// Both "active" and "currentBannerIdentifier" are computed from connecting_ and registered as
// manual, so they are announced by hand around the change. An unchanged value returns early and
// sends no notification, which makes the unconditional call at the end of an update harmless.
void SCScanBannerController::setConnecting(bool connecting) {
  if (connecting == connecting_) return;
  willChangeValueForKey("active");
  willChangeValueForKey("currentBannerIdentifier");
  setAutomatically("connecting", connecting_, connecting);
  didChangeValueForKey("currentBannerIdentifier");
  didChangeValueForKey("active");
  if (isViewLoaded()) refreshControls();
}

void SCScanBannerController::setWarningMark(bool shown, std::string tooltip) {
  if (shown != shouldShowWarningMark_) setAutomatically("shouldShowWarningMark", shouldShowWarningMark_, shown);
  // Hiding the mark keeps the old tool tip, as the text matters only while the mark is shown.
  if (shown && tooltip != warningMarkTooltip_) setAutomatically("warningMarkTooltip", warningMarkTooltip_, std::move(tooltip));
  if (warningMark_) {
    warningMark_->setHidden(!shouldShowWarningMark_);
    warningMark_->setToolTip(warningMarkTooltip_);
  }
}

// Computed from three sources, two of which are the visibility of other windows. Code that opens
// or closes one of those must announce "active" itself, as selectDevice and showSettings do.
bool SCScanBannerController::isActive() const {
  return connecting_ || browserIsShown() ||
         (settingsController_ && settingsController_->isWindowLoaded() && settingsController_->window()->isVisible());
}

// Needs a loaded view, since it uses the scanner pop-up directly. A result of 0 from the browser
// means a choice was made; of several selected devices the first is taken, and an empty selection
// changes nothing.
void SCScanBannerController::selectDevice() {
  if (auto* cell = dynamic_cast<SCPresetPopUpButtonCell*>(&scannerPopUp_->popUpCell())) cell->setMouseEntered(false);
  willChangeValueForKey("active");
  auto browser = SCDeviceBrowserController::sharedController();
  if (browser->showBrowser() == 0) {
    auto devices = browser->selectedDevices();
    if (!devices.empty()) {
      setCurrentScanDevice(SCPScanDevice::scanDeviceWithICDevice(devices.front()));
      // Kept for the next start at once: a program that is killed, or quits,
      // never closes its window.
      deviceManager()->storeCurrentDevice();
    }
  }
  didChangeValueForKey("active");
  // Needed after a cancelled browser too: the browse entry is then the pop-up's selected item, and
  // the rebuild selects the current scanner's title again.
  refreshControls();
}

std::shared_ptr<appkit::Image> SCScanBannerController::deviceIcon() const {
  // An empty path or an image that cannot be loaded falls through to the default icon.
  if (auto device = currentScanDevice(); device && !device->icon().empty())
    if (auto image = appkit::Image::imageWithContentsOfFile(device->icon())) return image;
  return appkit::Image::imageNamed("DefaultDeviceIcon");
}

std::string SCScanBannerController::selectedDeviceMenuTitle() const {
  auto device = currentScanDevice();
  return device ? device->deviceName() : text("No Scanner Selected");
}

// For a scanner named "Office" the untranslated text is "Connecting to Office..."; without a
// scanner the name is empty.
std::string SCScanBannerController::deviceConnectionLabelText() const {
  auto device = currentScanDevice();
  return foundation::format(text("Connecting to %@..."), device ? device->deviceName() : std::string());
}

std::string SCScanBannerController::currentBannerIdentifier() const {
  if (tabView_ && tabView_->isHidden()) return tabView_->selectedIdentifier();
  return connecting_ ? kSCDeviceConnectionTab : kSCDeviceSelectionTab;
}

std::string SCScanBannerController::scanButtonTitle() { return text("Scan"); }
std::string SCScanBannerController::cancelButtonTitle() { return text("Cancel"); }
std::string SCScanBannerController::presetPopUpTooltip() { return text("Choose a preset"); }
std::string SCScanBannerController::scannerPopUpTooltip() { return text("Choose a scanning device"); }
std::string SCScanBannerController::browseScannersTitle() { return text("Browse Scanners..."); }
std::string SCScanBannerController::settingsTitle() { return text("Edit Settings..."); }
std::string SCScanBannerController::presetLabelText() { return text("Presets:"); }
std::string SCScanBannerController::scannerLabelText() { return text("Scanner:"); }

void SCScanBannerController::restoreState() {
  auto name = foundation::UserDefaults::standard().stringForKey(kPresetNameDefaultsKey);
  // A missing name and an empty one both lead to the standard preset.
  presetManager()->selectPresetWithName(name && !name->empty() ? *name : kSCMStandardPresetName);
}

void SCScanBannerController::storeState() {
  auto& presets = presetManager();
  presets->saveLastUsedPreset();
  auto& defaults = foundation::UserDefaults::standard();
  // Without a current preset the name stored earlier stays in the defaults.
  if (auto preset = presets->currentPreset()) defaults.setObject(foundation::Value(preset->name()), kPresetNameDefaultsKey);
  defaults.synchronize();
  deviceManager()->storeCurrentDevice();
}

// The preset is recorded as last used before the delegate hears of the request, so the record is
// up to date by the time scanning can begin.
void SCScanBannerController::scan() {
  presetManager()->updateLastUsedPresetWithPreset(presetManager()->currentPreset());
  notifyDidRequestScan();
}

void SCScanBannerController::notifyDidRequestScan() {
  if (delegate_) delegate_->scanBannerControllerDidRequestScanFromDevice(*this, currentScanDevice(), currentScanPreset());
}

void SCScanBannerController::menuNeedsUpdate(appkit::Menu& menu) { SCReplacePlaceholderPresetItems(menu); }

// Counts the presets only; the separator and the settings entry that refreshControls appends are
// not included.
long SCScanBannerController::numberOfItemsInMenu(appkit::Menu&) {
  return static_cast<long>(presetManager()->availablePresets().size());
}

// Finishes the layout after the outlets are filled. Say the fitted labels are 58 (scanner) and 50
// (presets) wide: both pop-ups move to 20 + 58 + 4 = 82, and the preset label to 82 - 4 - 50 = 28,
// so it ends at 78. In a view 640 wide, a button of 96 goes to 640 - 96 - 20 = 524.
void SCScanBannerController::awakeFromNib() {
  // The wider label decides where both pop-ups begin; the narrower one ends
  // 4 points before its pop-up. The buttons keep 20 points to the right edge.
  scannerLabel_->sizeToFit();
  presetLabel_->sizeToFit();
  auto wide = scannerLabel_, narrow = presetLabel_;
  auto narrowPopUp = std::static_pointer_cast<appkit::View>(presetPopUp_);
  // Equal widths keep the scanner label as the wide one. The swap must take the matching pop-up
  // along, because the narrow label is placed against its own pop-up.
  if (presetLabel_->frame().size.width > scannerLabel_->frame().size.width) {
    std::swap(wide, narrow);
    narrowPopUp = scannerPopUp_;
  }
  const double x = wide->frame().origin.x + wide->frame().size.width + 4;
  // The pop-ups move first: the warning mark and the narrow label below are placed from their new
  // frames.
  for (const auto& popUp : {scannerPopUp_, presetPopUp_}) popUp->setFrameOrigin({x, popUp->frame().origin.y});
  if (warningMark_) warningMark_->setFrameOrigin({scannerPopUp_->frame().maxX() + 6, warningMark_->frame().origin.y});
  narrow->setFrameOrigin({narrowPopUp->frame().origin.x - 4 - narrow->frame().size.width, narrow->frame().origin.y});
  const double width = view()->frame().size.width;
  for (const auto& button : {scanButton_, cancelButton_}) {
    button->setFrameOrigin({width - button->frame().size.width - 20, button->frame().origin.y});
    // Only the left margin may stretch, so the buttons stay at the right edge when the banner
    // widens.
    button->setAutoresizingMask(appkit::kViewMinXMargin);
  }
  // The banner fills the width of the banner area.
  view()->setAutoresizingMask(appkit::kViewWidthSizable);
  for (const auto& item : tabView_->tabViewItems()) item.view->setAutoresizingMask(appkit::kViewWidthSizable | appkit::kViewHeightSizable);

  auto self = shared_from_this();
  scanButton_->setTarget(self);
  scanButton_->setAction(kScanAction);
  cancelButton_->setTarget(self);
  cancelButton_->setAction(kCancelAction);
  presetPopUp_->setTarget(self);
  presetPopUp_->setAction(kChoosePresetAction);
  scannerPopUp_->setTarget(self);
  scannerPopUp_->setAction(kChooseScannerAction);
  refreshControls();
}

// Rebuilds both pop-ups from scratch, so items must not be held across a call. It returns at once
// before the layout has run, when the outlets are still null.
void SCScanBannerController::refreshControls() {
  if (!tabView_) return;
  tabView_->selectTabViewItemWithIdentifier(currentBannerIdentifier());
  connectionLabel_->setStringValue(deviceConnectionLabelText());

  scannerPopUp_->removeAllItems();
  scannerPopUp_->addItemWithTitle(selectedDeviceMenuTitle());
  scannerPopUp_->menu()->addItem(appkit::MenuItem::separatorItem());
  scannerPopUp_->addItemWithTitle(browseScannersTitle());
  scannerPopUp_->lastItem()->setTag(kSCBrowseScannersItemTag);
  // The first item stands for the current scanner; selecting it keeps the browse entry from
  // showing as the pop-up's title.
  scannerPopUp_->selectItemAtIndex(0);

  presetPopUp_->removeAllItems();
  auto presets = presetManager()->availablePresets();
  auto current = presetManager()->currentPreset();
  // Index 0 is used when no preset matches the current name. Placeholders are counted as well, so
  // the index relies on their replacement keeping one menu item per preset.
  long selected = 0;
  for (std::size_t i = 0; i < presets.size(); ++i) {
    // The framework's own presets show their names from the string table.
    const std::string& name = presets[i]->name();
    // The placeholder name is left untranslated, so the item's title remains the constant itself
    // when menuNeedsUpdate handles the menu.
    presetPopUp_->addItemWithTitle(name == kSCMPlaceholderPresetName ? name : text(name));
    // Titles are translated, so the item also carries the real preset name, which presetChosen
    // needs to select by.
    presetPopUp_->lastItem()->setRepresentedObject(foundation::PropertyValue(presets[i]->name()));
    if (current && presets[i]->name() == current->name()) selected = static_cast<long>(i);
  }
  menuNeedsUpdate(*presetPopUp_->menu());
  // The settings sheet's entry, after the presets.
  presetPopUp_->menu()->addItem(appkit::MenuItem::separatorItem());
  presetPopUp_->addItemWithTitle(settingsTitle());
  presetPopUp_->lastItem()->setTag(kSCEditSettingsItemTag);
  if (presetPopUp_->numberOfItems() > 0) presetPopUp_->selectItemAtIndex(selected);
  // Scanning needs a scanner whose reading is not in progress.
  scanButton_->setEnabled(currentScanDevice() != nullptr && !connecting_);
}

void SCScanBannerController::showSettings() {
  // A presenter takes over completely, before the checks for a scanner and a parent window.
  if (settingsPresenter_) {
    settingsPresenter_(*this);
    return;
  }
  auto device = currentScanDevice();
  auto parent = isViewLoaded() ? view()->window() : nullptr;
  if (!device || !parent) return;
  auto controller = SCScanSettingsController::create(presetManager(), device->capabilities());
  if (!controller) return;
  // Keeps the controller, and with it the sheet, alive after this method returns;
  // setCurrentScanDevice also uses it to cancel an open sheet.
  settingsController_ = controller;
  willChangeValueForKey("active");
  std::weak_ptr<foundation::Object> weak = shared_from_this();
  // Below the top edge of the parent, centred.
  const auto frame = controller->window()->frame(), over = parent->frame();
  // The origin is the lower left corner. With a parent whose midX is 500 and maxY is 700, a sheet
  // of 400 by 300 goes to x = 500 - 200 = 300 and y = 700 - 300 = 400.
  controller->window()->setFrameOrigin(
      {over.midX() - frame.width() / 2, over.maxY() - frame.height()});
  // The completion holds both the sheet and the banner weakly, so it does not prolong their lives
  // and skips whichever is gone when the sheet ends.
  std::weak_ptr<appkit::Window> sheet = controller->window();
  parent->beginSheet(controller->window(), [weak, sheet](appkit::ModalResponse) {
    // Gone before "active" is announced, so observers read it as false.
    if (auto window = sheet.lock()) window->orderOut();
    if (auto self = weak.lock()) self->didChangeValueForKey("active");
  });
}

void SCScanBannerController::presetChosen() {
  auto item = presetPopUp_->selectedItem();
  if (!item || item->isSeparatorItem()) return;
  if (item->tag() == kSCEditSettingsItemTag) {
    // Must come before the sheet opens, as the settings entry is the selected item at this point.
    refreshControls();  // the current preset stays selected
    showSettings();
    return;
  }
  const std::string* name = item->representedObject().string();
  // Falls back to the title when the item carries no name. The controls are not refreshed here;
  // the "currentPreset" observer does that when the preset changes.
  presetManager()->selectPresetWithName(name ? *name : item->title());
}

// Returns true for an action it knows, even if there was nothing to do, and false for any other.
bool SCScanBannerController::performAction(const std::string& action, foundation::Object*) {
  if (action == kScanAction) {
    scan();
    return true;
  }
  if (action == kCancelAction) {
    cancelDeviceUpdating();
    return true;
  }
  if (action == kChooseScannerAction) {
    // Choosing the item of the current scanner does nothing; only the entry with the browse tag
    // opens the browser.
    if (auto item = scannerPopUp_->selectedItem(); item && item->tag() == kSCBrowseScannersItemTag) selectDevice();
    return true;
  }
  if (action == kChoosePresetAction) {
    presetChosen();
    return true;
  }
  return false;
}

const foundation::KeyValueClass& SCScanBannerController::keyValueClass() const {
  // Built once, on the first call, and shared by all banners.
  static const auto cls = foundation::KeyValueClass::describe<SCScanBannerController>(
      appkit::ViewController::keyValueClass(), [](auto& c) {
        c.property("connecting", &SCScanBannerController::isConnecting);
        c.property("active", &SCScanBannerController::isActive);
        c.property("currentScanDevice", &SCScanBannerController::currentScanDevice);
        c.property("selectedDeviceMenuTitle", &SCScanBannerController::selectedDeviceMenuTitle);
        c.property("deviceConnectionLabelText", &SCScanBannerController::deviceConnectionLabelText);
        c.property("currentBannerIdentifier", &SCScanBannerController::currentBannerIdentifier);
        c.property("shouldShowWarningMark", &SCScanBannerController::shouldShowWarningMark);
        c.property("warningMarkTooltip", &SCScanBannerController::warningMarkTooltip);
        // These two have no stored value of their own, so their changes are announced by explicit
        // willChangeValueForKey and didChangeValueForKey pairs. A new input to either getter needs
        // such a pair where it changes.
        c.manual("active");
        c.manual("currentBannerIdentifier");
      });
  return cls;
}
