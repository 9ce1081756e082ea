// The options of one scan preset for one scanner (SCPresetEditorController):
// the regular layout of the settings sheet and the compact one of the scan
// task editor, the source, two-sided and more-options rules, the scan type
// picture and the crop menu.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appkit/box.h"
#include "appkit/button.h"
#include "appkit/image.h"
#include "appkit/image_view.h"
#include "appkit/layout_constraint.h"
#include "appkit/menu.h"
#include "appkit/pop_up_button.h"
#include "appkit/text_field.h"
#include "appkit/view_controller.h"
#include "foundation/key_value.h"
#include "foundation/notification_center.h"
#include "foundation/value.h"
#include "scancapture/SCPScanPreset.h"

// The two layouts: the settings sheet's and the scan task editor's.
inline constexpr const char* kSCRegularPresetEditorLayout = "RegularPresetEditorView";
inline constexpr const char* kSCSmallPresetEditorLayout = "SmallPresetEditorView";
// The title of the crop pop-up's menu, the only menu the editor serves.
inline constexpr const char* kSCCropMenuTitle = "cropMenu";
// A crop choice with this title shows as a separator.
inline constexpr const char* kSCCropMenuDividerTitle = "DIVIDER";

// Contract.
// - Create with create(layout); set the capabilities and the preset before
//   or after the view is loaded (each change shows at once). The compact
//   layout's owner also sets scanTaskEditorUI.
// - Observations of the edited preset's options exist exactly while a preset
//   is set; changing options through the preset (from anywhere) updates the
//   controls and the derived values.
// - Observable: "editedPreset", "deviceCapabilities", "presetBoxTitle",
//   "shouldStraightenSkewedPages", "shouldScanBothSides",
//   "shouldShowResolutionWarning", "duplexerSupported", "scanTypeImageName",
//   "currentMoreOptionView".
// - The delegate is not retained and never called. Main thread only.
class SCPresetEditorController : public appkit::ViewController,
                                 public foundation::KeyValueObserver,
                                 public appkit::MenuDelegate,
                                 public appkit::MenuItemValidator {
 public:
  static std::shared_ptr<SCPresetEditorController> create(const std::string& layoutName = kSCRegularPresetEditorLayout);
  ~SCPresetEditorController() override;

  bool isCompact() const { return nibName() == kSCSmallPresetEditorLayout; }

  const std::shared_ptr<SCPScanPreset>& editedPreset() const { return editedPreset_; }
  void setEditedPreset(const std::shared_ptr<SCPScanPreset>& preset);
  const foundation::Dictionary& deviceCapabilities() const { return deviceCapabilities_; }
  void setDeviceCapabilities(const foundation::Dictionary& capabilities);
  bool isScanTaskEditorUI() const { return scanTaskEditorUI_; }
  void setScanTaskEditorUI(bool taskEditor);
  const std::weak_ptr<foundation::Object>& delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<foundation::Object> delegate) { delegate_ = std::move(delegate); }

  bool shouldStraightenSkewedPages() const { return shouldStraightenSkewedPages_; }
  void setShouldStraightenSkewedPages(bool on);
  bool shouldScanBothSides() const { return shouldScanBothSides_; }
  void setShouldScanBothSides(bool on);
  bool shouldShowResolutionWarning() const { return shouldShowResolutionWarning_; }
  bool isDuplexerSupported() const { return duplexerSupported_; }
  const std::shared_ptr<appkit::Image>& scanTypeImage() const { return scanTypeImage_; }
  // The resource name of scanTypeImage ("QXDoc_Por", "QXAuto", …; empty for none).
  const std::string& scanTypeImageName() const { return scanTypeImageName_; }

  // The estimated size of an uncompressed scan of the preset, in megabytes
  // (its value) with its text; the estimated size field shows it, coloured
  // by SCEstimatedSizeChoiceToColorTransformer.
  const std::shared_ptr<SCPPresetChoice>& estimatedSizeChoice() const { return estimatedSizeChoice_; }

  std::string dpiLabel() const;
  std::string moreOptionsLabel() const;
  std::shared_ptr<appkit::Image> warningImage() const;
  std::string warningTooltip() const;
  // "Scan Presets (<preset's name>)".
  std::string presetBoxTitle() const;

  // Actions of the layout's controls: an option pop-up (its selected item's
  // represented object is the choice's value), the straighten check box and
  // the both-sides check box.
  void presetOptionChanged(foundation::Object* sender = nullptr);
  void deskewChanged(foundation::Object* sender = nullptr);
  void duplexChanged(foundation::Object* sender = nullptr);
  void presetDidFinishUpdating(const foundation::Notification& notification);

  // Outlets, filled by the layout.
  std::shared_ptr<appkit::Box> presetBox() const { return presetBox_; }
  std::shared_ptr<appkit::Menu> cropMenu() const { return cropMenu_; }
  std::shared_ptr<appkit::TextField> estimatedSize() const { return estimatedSize_; }
  std::shared_ptr<appkit::View> photoMoreOptionView() const { return photoMoreOptionView_; }
  std::shared_ptr<appkit::View> documentMoreOptionView() const { return documentMoreOptionView_; }
  std::shared_ptr<appkit::View> duplexMoreOptionView() const { return duplexMoreOptionView_; }
  std::shared_ptr<appkit::View> currentMoreOptionView() const { return currentMoreOptionView_; }
  std::shared_ptr<appkit::ImageView> scanTypeImageView() const { return scanTypeImageView_; }
  std::shared_ptr<appkit::ImageView> resolutionWarningView() const { return resolutionWarningView_; }
  // The pop-up that shows an option (kSCMTypeOptionName, …), or nullptr
  // when the layout has none for it.
  std::shared_ptr<appkit::PopUpButton> popUpForOption(const std::string& optionName) const;
  // The straighten check boxes of the document and two-sided views, the
  // both-sides check box of the two-sided view.
  std::shared_ptr<appkit::Button> straightenCheckBox() const { return straightenCheckBox_; }
  std::shared_ptr<appkit::Button> duplexStraightenCheckBox() const { return duplexStraightenCheckBox_; }
  std::shared_ptr<appkit::Button> bothSidesCheckBox() const { return bothSidesCheckBox_; }

  // MenuDelegate of the crop menu.
  long numberOfItemsInMenu(appkit::Menu& menu) override;
  bool updateItem(appkit::Menu& menu, appkit::MenuItem& item, long index, bool shouldCancel) override;
  // MenuItemValidator.
  bool validateMenuItem(appkit::MenuItem& item) override;

  // KeyValueObserver.
  void observeValueForKeyPath(const std::string& keyPath, foundation::Object* object,
                              const foundation::KeyValueChange& change,
                              const foundation::ObservationContext& context) override;

  bool performAction(const std::string& action, foundation::Object* sender) override;
  const foundation::KeyValueClass& keyValueClass() const override;

  // Registers both layouts (done by create()).
  static void registerLayouts();

 protected:
  void awakeFromNib() override;

 private:
  explicit SCPresetEditorController(std::string layoutName);
  void addObservers();
  void removeObservers();
  void processScanSourceSelection();
  void selectMoreOptionsView();
  void updateMoreOptionView(const std::shared_ptr<appkit::View>& view);
  void updateScanTypeImage();
  void updateResolutionWarning();
  void updateEstimatedSize();
  void enableAllCropMenuItems();
  void optionDidChange(const std::string& optionName);
  void refreshPopUp(const std::string& optionName);
  void refreshControls();
  void selectBooleanChoice(const char* optionName, bool on);
  void setDuplexerSupported(bool supported);

  std::shared_ptr<SCPScanPreset> editedPreset_;
  foundation::Dictionary deviceCapabilities_;
  std::weak_ptr<foundation::Object> delegate_;
  bool scanTaskEditorUI_ = false;
  bool shouldStraightenSkewedPages_ = false;
  bool shouldScanBothSides_ = false;
  bool shouldShowResolutionWarning_ = false;
  bool duplexerSupported_ = false;
  bool observing_ = false;
  bool boxTitleObserved_ = false;
  std::shared_ptr<appkit::Image> scanTypeImage_;
  std::string scanTypeImageName_;
  std::shared_ptr<SCPPresetChoice> estimatedSizeChoice_;

  std::shared_ptr<appkit::Box> presetBox_;
  std::shared_ptr<appkit::Menu> cropMenu_;
  std::shared_ptr<appkit::TextField> estimatedSize_;
  std::shared_ptr<appkit::View> photoMoreOptionView_, documentMoreOptionView_, duplexMoreOptionView_;
  std::shared_ptr<appkit::View> currentMoreOptionView_;
  std::vector<std::shared_ptr<appkit::LayoutConstraint>> moreOptionConstraints_;
  std::shared_ptr<appkit::ImageView> scanTypeImageView_, resolutionWarningView_;
  std::map<std::string, std::shared_ptr<appkit::PopUpButton>> optionPopUps_;
  std::shared_ptr<appkit::Button> straightenCheckBox_, duplexStraightenCheckBox_, bothSidesCheckBox_;
  friend struct SCPresetEditorLayout;
};
