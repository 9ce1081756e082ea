// The preset editor: its two layouts built in code, the observations of the
// edited preset's options and the rules that follow from them.
#include "lumiro/app/SCPresetEditorController.h"

#include <cmath>
#include <cstdio>

#include "appkit/color_value.h"
#include "appkit/layout_constraint.h"
#include "foundation/strings.h"
#include "lumiro/app/SCEstimatedSizeChoiceToColorTransformer.h"
#include "lumiro/app/SCPPresetOptionAdditions.h"
#include "lumiro/app/SCScanWorkflowErrors.h"
#include "scancapture/SCPConstants.h"
#include "scancapture/SCPScanDevice.h"

namespace {

using foundation::Rect;
using appkit::LayoutConstraint;

// These strings tie the controls to performAction, which compares them to pick the handler. A
// control given another action falls through to the base class.
constexpr const char* kOptionChangedAction = "presetOptionChanged:";
constexpr const char* kDeskewChangedAction = "deskewChanged:";
constexpr const char* kDuplexChangedAction = "duplexChanged:";

// The observed options, in the order they are registered.
constexpr const char* kObservedOptions[] = {kSCMTypeOptionName,       kSCMSourceOptionName,  kSCMOrientationOptionName,
                                            kSCMModeOptionName,       kSCMResolutionOptionName, kSCMCropOptionName,
                                            kSCMOptimizeOptionName,   kSCMDeskewOptionName,  kSCMDuplexOptionName,
                                            kSCMBindingsOptionName};

// Registration and removal both build their key path here, so the two match.
std::string keyPathOf(const std::string& optionName) { return optionName + ".currentChoice"; }

// Without a preset the result is -1, so callers can compare it with the option constants without
// testing for a preset first.
long integerValueOf(const std::shared_ptr<SCPScanPreset>& preset, const char* option) {
  return preset ? static_cast<long>(preset->valueOf(option).integerValue()) : -1;
}

// The scanned area of a crop size in inches; sizes that leave the area to
// the scanner count as a letter page.
std::pair<double, double> cropInches(long crop) {
  // Only updateEstimatedSize uses these figures, so a size that falls to the default changes the
  // shown estimate and not the scan.
  switch (crop) {
    case kSCMCropSize4x6: return {4, 6};
    case kSCMCropSize5x7: return {5, 7};
    case kSCMCropSize6x8: return {6, 8};
    case kSCMCropSize8x10: return {8, 10};
    case kSCMMetricCropSizeA3: return {11.69, 16.54};
    case kSCMMetricCropSizeA4: return {8.27, 11.69};
    case kSCMMetricCropSizeA5: return {5.83, 8.27};
    case kSCMUSCropSizeUSLegal: return {8.5, 14};
    case kSCMUSCropSizeTabloid: return {11, 17};
    default: return {8.5, 11};
  }
}

// Row metrics of both layouts.
constexpr double kRowHeight = 28;
constexpr double kPopUpHeight = 24;
constexpr double kMoreOptionRowHeight = 26;

}  // namespace

// Builds "RegularPresetEditorView" and "SmallPresetEditorView": a box titled
// with the preset's name holding one labelled pop-up per option (type,
// source, orientation, colour, resolution with its warning mark, crop), the
// estimated size as its lowest fixed row, and below it the more-options view
// of the scan type. The regular layout adds the scan type picture on the
// right; the compact one is narrower and has none.
struct SCPresetEditorLayout {
  // The owner must be an SCPresetEditorController: the cast is to a reference and throws
  // std::bad_cast for anything else. The build only creates and places the controls; awakeFromNib
  // connects them to the controller and fills them.
  static void build(appkit::ViewController& owner, bool compact) {
    auto& editor = dynamic_cast<SCPresetEditorController&>(owner);
    const double width = compact ? 340 : 460;
    const double labelWidth = compact ? 96 : 120;
    const double popUpWidth = compact ? 200 : 190;
    // Six pop-up rows and the estimated size. With rows of 28 the content is 7 * 28 + 12 = 208
    // high, and the box with its 26 of title and margins is 234.
    const double fixedRows = 7;
    const double contentHeight = fixedRows * kRowHeight + 12;
    const double boxTitleHeight = 16 + 10;  // title strip and both margins

    // The box: its title strip and margins around a content view whose
    // fixed rows stay at the top as the more-options view grows it.
    const double boxHeight = contentHeight + boxTitleHeight;
    auto view = std::make_shared<appkit::View>(Rect(0, 0, width, boxHeight));
    auto box = std::make_shared<appkit::Box>(Rect(0, 0, width, boxHeight));
    box->setAutoresizingMask(appkit::kViewWidthSizable | appkit::kViewHeightSizable);
    box->setTitle(editor.presetBoxTitle());
    box->setContentView(std::make_shared<appkit::View>());
    view->addSubview(box);
    editor.presetBox_ = box;
    auto content = box->contentView();
    // Rows are placed downwards from the height the content view really has inside the box, so
    // this is read only after the box has taken the view.
    const double contentTop = content->frame().height();
    auto fixed = [&](const std::shared_ptr<appkit::View>& v) {
      // The flexible margin is the one below the view, so the distance to the top stays the same
      // when the box changes height.
      v->setAutoresizingMask(appkit::kViewMinYMargin);
      content->addSubview(v);
    };
    const double labelX = 12, popUpX = labelX + labelWidth + 6;
    double y = contentTop - kRowHeight;
    // Places one row and moves y down to the next. A null option gives a label without a pop-up.
    // The pop-up is filed under its option's name, which is how presetOptionChanged and
    // refreshPopUp find it.
    auto row = [&](const std::string& labelKey, const char* option) {
      auto label = appkit::TextField::labelWithString(SCLocalizedString(labelKey));
      label->setAlignment(appkit::TextAlignment::Right);
      label->setFrame(Rect(labelX, y + 4, labelWidth, 17));
      fixed(label);
      if (option) {
        auto popUp = std::make_shared<appkit::PopUpButton>(Rect(popUpX, y, popUpWidth, kPopUpHeight));
        // Automatic enabling is off because refreshPopUp sets each item's state from its choice,
        // and the menu would otherwise overrule it.
        popUp->menu()->setAutoenablesItems(false);
        popUp->setAction(kOptionChangedAction);
        fixed(popUp);
        editor.optionPopUps_[option] = popUp;
      }
      y -= kRowHeight;
      return label;
    };
    row("Kind:", kSCMTypeOptionName);
    row("Source:", kSCMSourceOptionName);
    row("Orientation:", kSCMOrientationOptionName);
    row("Color:", kSCMModeOptionName);
    row("Resolution:", kSCMResolutionOptionName);
    {
      const auto& resolution = editor.optionPopUps_[kSCMResolutionOptionName];
      // Giving up 58 leaves room for the label and the warning mark. In the regular layout the
      // pop-up is 190 - 58 = 132 wide; the label starts 4 after it, and the mark starts 36 after
      // it and ends at 56.
      resolution->setFrameSize({popUpWidth - 58, kPopUpHeight});
      const Rect r = resolution->frame();
      auto ppi = appkit::TextField::labelWithString(editor.dpiLabel());
      ppi->setFrame(Rect(r.maxX() + 4, r.minY() + 4, 30, 17));
      fixed(ppi);
      editor.resolutionWarningView_ = std::make_shared<appkit::ImageView>(Rect(r.maxX() + 36, r.minY() + 2, 20, 20));
      editor.resolutionWarningView_->setImage(editor.warningImage());
      editor.resolutionWarningView_->setToolTip(editor.warningTooltip());
      // Hidden until updateResolutionWarning has looked at a preset's resolution.
      editor.resolutionWarningView_->setHidden(true);
      fixed(editor.resolutionWarningView_);
    }
    row("Size:", kSCMCropOptionName);
    // The crop pop-up's menu is filled by the editor as its delegate.
    editor.cropMenu_ = std::make_shared<appkit::Menu>(kSCCropMenuTitle);
    // This replaces the menu that the row helper set up, so the enabling rule has to be set again
    // on the new one. Here it is on: validateMenuItem decides which sizes can be chosen.
    editor.optionPopUps_[kSCMCropOptionName]->setMenu(editor.cropMenu_);
    editor.cropMenu_->setAutoenablesItems(true);
    row("Estimated Size:", nullptr);
    editor.estimatedSize_ = appkit::TextField::labelWithString({});
    // The row helper has already moved y to the next row, so one row height is added back to line
    // the text up with its label.
    editor.estimatedSize_->setFrame(Rect(popUpX + 3, y + kRowHeight + 4, popUpWidth, 17));
    fixed(editor.estimatedSize_);

    // The compact layout leaves scanTypeImageView_ null, which is why updateScanTypeImage tests it
    // before use.
    if (!compact) {
      editor.scanTypeImageView_ =
          std::make_shared<appkit::ImageView>(Rect(content->frame().width() - 112, contentTop - 124, 100, 100));
      fixed(editor.scanTypeImageView_);
    }

    // The more-options views, as wide as the box's content.
    auto moreOptions = [&](double rows) {
      // One row gives a height of 26 + 4 = 30 and three rows give 82. updateMoreOptionView resizes
      // the editor by the difference between these heights.
      return std::make_shared<appkit::View>(Rect(0, 0, content->frame().width(), rows * kMoreOptionRowHeight + 4));
    };
    // The action is only a name here; the target follows in awakeFromNib, which lists the check
    // boxes one by one. A new check box must be added there too, or its action has no target.
    auto checkBox = [&](const std::string& key, const char* action, double rowY, const std::shared_ptr<appkit::View>& in) {
      auto button = std::make_shared<appkit::Button>(Rect(popUpX, rowY, popUpWidth + 60, 20));
      button->setButtonType(appkit::ButtonType::Switch);
      button->setTitle(SCLocalizedString(key));
      button->setAction(action);
      in->addSubview(button);
      return button;
    };
    auto optionsLabel = [&](const std::shared_ptr<appkit::View>& in) {
      auto label = appkit::TextField::labelWithString(editor.moreOptionsLabel());
      label->setAlignment(appkit::TextAlignment::Right);
      label->setFrame(Rect(labelX, in->frame().height() - kMoreOptionRowHeight, labelWidth, 17));
      in->addSubview(label);
    };

    // The three more-options views are built but not put in the box. updateMoreOptionView inserts
    // one at a time, chosen by scan type and by whether two-sided scanning is possible.
    editor.photoMoreOptionView_ = moreOptions(1);
    optionsLabel(editor.photoMoreOptionView_);
    {
      auto optimize = std::make_shared<appkit::PopUpButton>(
          Rect(popUpX, editor.photoMoreOptionView_->frame().height() - kMoreOptionRowHeight - 4, popUpWidth, kPopUpHeight));
      optimize->menu()->setAutoenablesItems(false);
      optimize->setAction(kOptionChangedAction);
      editor.photoMoreOptionView_->addSubview(optimize);
      editor.optionPopUps_[kSCMOptimizeOptionName] = optimize;
    }

    editor.documentMoreOptionView_ = moreOptions(1);
    optionsLabel(editor.documentMoreOptionView_);
    // The straighten check box exists twice, here and in the two-sided view, because a view can
    // have only one superview. setShouldStraightenSkewedPages keeps the two in step.
    editor.straightenCheckBox_ = checkBox("Straighten skewed pages", kDeskewChangedAction,
                                          editor.documentMoreOptionView_->frame().height() - kMoreOptionRowHeight,
                                          editor.documentMoreOptionView_);

    editor.duplexMoreOptionView_ = moreOptions(3);
    optionsLabel(editor.duplexMoreOptionView_);
    // In a view 82 high this is 56, so the second check box lies at 30, the binding label at 4 and
    // its pop-up at 0.
    const double top = editor.duplexMoreOptionView_->frame().height() - kMoreOptionRowHeight;
    editor.duplexStraightenCheckBox_ =
        checkBox("Straighten skewed pages", kDeskewChangedAction, top, editor.duplexMoreOptionView_);
    editor.bothSidesCheckBox_ =
        checkBox("Scan both sides", kDuplexChangedAction, top - kMoreOptionRowHeight, editor.duplexMoreOptionView_);
    {
      auto bindingLabel = appkit::TextField::labelWithString(SCLocalizedString("Binding:"));
      bindingLabel->setAlignment(appkit::TextAlignment::Right);
      bindingLabel->setFrame(Rect(labelX, top - 2 * kMoreOptionRowHeight, labelWidth, 17));
      editor.duplexMoreOptionView_->addSubview(bindingLabel);
      auto bindings = std::make_shared<appkit::PopUpButton>(
          Rect(popUpX, top - 2 * kMoreOptionRowHeight - 4, popUpWidth, kPopUpHeight));
      bindings->menu()->setAutoenablesItems(false);
      bindings->setAction(kOptionChangedAction);
      editor.duplexMoreOptionView_->addSubview(bindings);
      editor.optionPopUps_[kSCMBindingsOptionName] = bindings;
    }

    editor.setView(view);
  }
};

// Ties each layout name to a builder. It runs on every create, before the constructor passes the
// layout name to the base class.
void SCPresetEditorController::registerLayouts() {
  appkit::registerViewLayout(kSCRegularPresetEditorLayout,
                             [](appkit::ViewController& owner) { SCPresetEditorLayout::build(owner, false); });
  appkit::registerViewLayout(kSCSmallPresetEditorLayout,
                             [](appkit::ViewController& owner) { SCPresetEditorLayout::build(owner, true); });
}

std::shared_ptr<SCPresetEditorController> SCPresetEditorController::create(const std::string& layoutName) {
  registerLayouts();
  // The transformer has to be registered before the first estimate is shown: updateEstimatedSize
  // looks it up by name and uses the result without testing it.
  SCEstimatedSizeChoiceToColorTransformer::registerTransformer();
  // The controller has to live in a shared pointer, since awakeFromNib and updateItem call
  // shared_from_this.
  return std::shared_ptr<SCPresetEditorController>(new SCPresetEditorController(layoutName));
}

SCPresetEditorController::SCPresetEditorController(std::string layoutName) : appkit::ViewController(std::move(layoutName)) {}

SCPresetEditorController::~SCPresetEditorController() {
  // The preset and the notification center were given a raw pointer to this controller, and the
  // preset may outlive it.
  removeObservers();
  // The menu exists only once a layout has been built. It may be held elsewhere too, so it must
  // not keep the controller as its delegate.
  if (cropMenu_) cropMenu_->setDelegate({});
}

// ------------------------------------------------------------------ texts

std::string SCPresetEditorController::dpiLabel() const { return SCLocalizedString("ppi"); }
std::string SCPresetEditorController::moreOptionsLabel() const { return SCLocalizedString("More Options:"); }
std::shared_ptr<appkit::Image> SCPresetEditorController::warningImage() const {
  return appkit::Image::imageNamed("WarningAlert");
}
std::string SCPresetEditorController::warningTooltip() const {
  return SCLocalizedString(
      "Scanning with high resolution values may significantly increase scanning time, and file size, without "
      "improving perceived image quality. As a general rule, use 200 ppi for scanning pictures, and 300 ppi for "
      "scanning documents.");
}
// With a preset named "Photos" the untranslated title reads "Scan Presets (Photos)"; without a
// preset the second part is empty.
std::string SCPresetEditorController::presetBoxTitle() const {
  return foundation::format(SCLocalizedString("%@ (%@)"), SCLocalizedString("Scan Presets"),
                            editedPreset_ ? editedPreset_->localizedName() : std::string());
}

// ------------------------------------------------------------------ setup

void SCPresetEditorController::awakeFromNib() {
  // Runs once the layout has made its controls. Both layouts create all three check boxes and the
  // crop menu, so these are used without a null test.
  auto self = shared_from_this();
  for (const auto& [name, popUp] : optionPopUps_) popUp->setTarget(self);
  for (const auto& box : {straightenCheckBox_, duplexStraightenCheckBox_, bothSidesCheckBox_}) box->setTarget(self);
  cropMenu_->setDelegate(std::dynamic_pointer_cast<appkit::MenuDelegate>(self));
  // Shows a preset that was set before the view existed, when refreshControls had returned without
  // doing anything.
  refreshControls();
}

// The order matters: removeObservers needs the old preset still in editedPreset_, and addObservers
// needs the new one, because registering reports the current values at once and the handlers read
// them through editedPreset_.
void SCPresetEditorController::setEditedPreset(const std::shared_ptr<SCPScanPreset>& preset) {
  if (preset == editedPreset_) return;
  removeObservers();
  willChangeValueForKey("editedPreset");
  editedPreset_ = preset;
  didChangeValueForKey("editedPreset");
  if (editedPreset_) addObservers();
  refreshControls();
}

void SCPresetEditorController::setDeviceCapabilities(const foundation::Dictionary& capabilities) {
  if (capabilities == deviceCapabilities_) return;
  setAutomatically("deviceCapabilities", deviceCapabilities_, capabilities);
  // The duplexer rule reads the stored capabilities, so it runs after they have been replaced.
  processScanSourceSelection();
}

void SCPresetEditorController::setScanTaskEditorUI(bool taskEditor) {
  if (taskEditor == scanTaskEditorUI_) return;
  setAutomatically("scanTaskEditorUI", scanTaskEditorUI_, taskEditor);
  // The task editor does not use the scanner's list of sources as a sign of two-sided scanning, so
  // switching this flag can change the more-options view.
  processScanSourceSelection();
}

void SCPresetEditorController::addObservers() {
  // The Initial option reports each current choice during registration, so optionDidChange runs
  // for every observed option before this loop ends. The option name goes along as the context,
  // which spares observeValueForKeyPath from taking the key path apart.
  for (const char* name : kObservedOptions)
    editedPreset_->addObserver(this, keyPathOf(name),
                               foundation::ObservingOptions::New | foundation::ObservingOptions::Initial, name);
  // The preset manager posts this as it fits its presets to a device.
  foundation::NotificationCenter::defaultCenter().addObserver(
      this, [this](const foundation::Notification& n) { presetDidFinishUpdating(n); },
      kSCMPresetDidFinishUpdatingNotificationName);
  // removeObservers relies on this flag: while it is set, editedPreset_ is the preset that holds
  // the registrations.
  observing_ = true;
}

void SCPresetEditorController::removeObservers() {
  if (!observing_) return;
  // Key path and context have to be the same as in addObservers for the registration to be found.
  for (const char* name : kObservedOptions) editedPreset_->removeObserver(this, keyPathOf(name), name);
  foundation::NotificationCenter::defaultCenter().removeObserver(this);
  observing_ = false;
}

void SCPresetEditorController::observeValueForKeyPath(const std::string&, foundation::Object*,
                                                      const foundation::KeyValueChange&,
                                                      const foundation::ObservationContext& context) {
  // Changes whose context carries no text are ignored here.
  if (const std::string* name = context.text()) optionDidChange(*name);
}

// Brings whatever depends on the changed option up to date, then its pop-up. The type also decides
// the more-options view, while orientation only affects the picture and the crop items. Optimize
// and bindings have no branch, as nothing but their pop-up depends on them.
void SCPresetEditorController::optionDidChange(const std::string& name) {
  if (name == kSCMTypeOptionName || name == kSCMOrientationOptionName) {
    updateScanTypeImage();
    enableAllCropMenuItems();
    if (name == kSCMTypeOptionName) selectMoreOptionsView();
  } else if (name == kSCMSourceOptionName) {
    processScanSourceSelection();
  } else if (name == kSCMResolutionOptionName) {
    updateResolutionWarning();
    updateEstimatedSize();
  } else if (name == kSCMModeOptionName || name == kSCMCropOptionName) {
    updateEstimatedSize();
  } else if (name == kSCMDeskewOptionName) {
    auto choice = editedPreset_->option(kSCMDeskewOptionName)->currentChoice();
    // The setter changes the controller's value and its check boxes but does not write to the
    // preset, so this reaction does not set off another change.
    setShouldStraightenSkewedPages(choice && choice->value().boolValue());
  } else if (name == kSCMDuplexOptionName) {
    auto choice = editedPreset_->option(kSCMDuplexOptionName)->currentChoice();
    setShouldScanBothSides(choice && choice->value().boolValue());
  }
  // For deskew and duplex this returns at once, since they have check boxes and no pop-up.
  refreshPopUp(name);
}

void SCPresetEditorController::presetDidFinishUpdating(const foundation::Notification&) {
  // refreshControls repeats these two steps, but it returns at once while the view is not loaded.
  // Calling them here keeps the duplexer flag and the picture name current in that case too.
  processScanSourceSelection();
  updateScanTypeImage();
  refreshControls();
}

// ------------------------------------------------------------------ derived values

void SCPresetEditorController::setShouldStraightenSkewedPages(bool on) {
  // Observers hear only of a real change, but the check boxes are set every time: they may have
  // been created after the value was set, or only one of the two may have been clicked.
  if (on != shouldStraightenSkewedPages_)
    setAutomatically("shouldStraightenSkewedPages", shouldStraightenSkewedPages_, on);
  for (const auto& box : {straightenCheckBox_, duplexStraightenCheckBox_})
    if (box) box->setState(on ? 1 : 0);
}

void SCPresetEditorController::setShouldScanBothSides(bool on) {
  if (on != shouldScanBothSides_) setAutomatically("shouldScanBothSides", shouldScanBothSides_, on);
  // Set even when the value is the same, because the box may be newer than the value.
  if (bothSidesCheckBox_) bothSidesCheckBox_->setState(on ? 1 : 0);
}

void SCPresetEditorController::setDuplexerSupported(bool supported) {
  // This does not swap the more-options view; processScanSourceSelection does that right after
  // calling it.
  if (supported != duplexerSupported_) setAutomatically("duplexerSupported", duplexerSupported_, supported);
}

void SCPresetEditorController::updateResolutionWarning() {
  // A missing preset gives an empty value and so no warning. The test for a value above 0 comes
  // before the cast to unsigned, because a negative number would turn into a huge one and raise
  // the warning.
  const auto value = editedPreset_ ? editedPreset_->valueOf(kSCMResolutionOptionName) : foundation::Value();
  // Unsigned as the scanner gives it: 600 is the last value without a warning.
  const bool warn = value.isNumber() && value.doubleValue() > 0 && static_cast<unsigned long>(value.integerValue()) > 600;
  if (warn != shouldShowResolutionWarning_)
    setAutomatically("shouldShowResolutionWarning", shouldShowResolutionWarning_, warn);
  if (resolutionWarningView_) resolutionWarningView_->setHidden(!warn);
}

// Works out the size of the raw image from crop, resolution and mode. A letter page at 300 ppi has
// 8.5 * 11 * 300 * 300 = 8,415,000 pixels; in colour that is 25,245,000 bytes, shown as "24 MB",
// and in black and white 1,051,875 bytes, shown as "1.0 MB".
void SCPresetEditorController::updateEstimatedSize() {
  if (!editedPreset_) {
    estimatedSizeChoice_.reset();
  } else {
    // Uncompressed pixels: three bytes each in colour, one in grey, one bit in black and white.
    const auto [w, h] = cropInches(integerValueOf(editedPreset_, kSCMCropOptionName));
    const double dpi = editedPreset_->valueOf(kSCMResolutionOptionName).doubleValue();
    const long mode = integerValueOf(editedPreset_, kSCMModeOptionName);
    // Any mode other than colour and greyscale is counted as one bit per pixel.
    const double bytesPerPixel = mode == kSCMModeColor ? 3 : mode == kSCMModeGrayscale ? 1 : 1.0 / 8;
    const double megabytes = w * h * dpi * dpi * bytesPerPixel / (1024.0 * 1024.0);
    char text[32];
    std::snprintf(text, sizeof text, megabytes < 10 ? "%.1f MB" : "%.0f MB", megabytes);
    // The number is the choice's value and the text its name, so one object carries both the
    // amount and the label to show.
    estimatedSizeChoice_ = std::make_shared<SCPPresetChoice>(foundation::Value(megabytes), text);
  }
  // The estimate is kept even when no view is loaded; the rest only shows it.
  if (!estimatedSize_) return;
  estimatedSize_->setStringValue(estimatedSizeChoice_ ? estimatedSizeChoice_->localizedName() : std::string());
  // Red above 1024 MB.
  auto transformer = foundation::ValueTransformer::valueTransformerForName(SCEstimatedSizeChoiceToColorTransformer::kName);
  const auto colour = transformer->transformedValue(foundation::PropertyValue(estimatedSizeChoice_))
                          .objectAs<appkit::ColorValue>();
  // When the transformer gives no colour, the field keeps the one it has.
  if (colour) estimatedSize_->setTextColor(colour->color());
}

// Decides whether two-sided scanning can be offered and then picks the more-options view. The
// flatbed or the feeder entry of the capabilities is consulted, depending on the source; a missing
// entry leaves unit null and counts as not supported.
void SCPresetEditorController::processScanSourceSelection() {
  const long source = integerValueOf(editedPreset_, kSCMSourceOptionName);
  const foundation::Dictionary* unit = nullptr;
  if (source == kSCMSourceFlatbed)
    unit = deviceCapabilities_.get(kSCMCapabilityFlatBed).dictionary();
  else if (source == kSCMSourceAutomatic || source == kSCMSourceDocumentFeeder)
    unit = deviceCapabilities_.get(kSCMCapabilityDocumentFeeder).dictionary();
  bool supported = unit && unit->get(kSCMCapabilityDuplexSupported).boolValue();
  // A feeder that does not say so may still scan both sides when the scanner
  // lists two-sided scanning among its sources; the task editor does not
  // offer that.
  if (source != kSCMSourceFlatbed && !scanTaskEditorUI_ && !supported) {
    supported = false;
    // The list is searched for the number 1. Booleans are left out because true would also read as
    // 1: a list of 0 and 1 turns support on, a list holding only true does not.
    if (const auto* sources = deviceCapabilities_.get(kSCMCapabilitySupportedScanSources).array())
      for (const auto& s : *sources)
        if (s.isNumber() && !s.isBoolean() && s.integerValue() == 1) supported = true;
  }
  // The flag must be set first, as selectMoreOptionsView reads it to choose between the two
  // document views.
  setDuplexerSupported(supported);
  selectMoreOptionsView();
}

// A type other than document or photo leaves the view null, which makes updateMoreOptionView take
// the current one out and shrink the editor to its fixed rows.
void SCPresetEditorController::selectMoreOptionsView() {
  const long type = integerValueOf(editedPreset_, kSCMTypeOptionName);
  std::shared_ptr<appkit::View> view;
  if (type == kSCMTypeDocument)
    view = duplexerSupported_ ? duplexMoreOptionView_ : documentMoreOptionView_;
  else if (type == kSCMTypePhoto)
    view = photoMoreOptionView_;
  updateMoreOptionView(view);
}

void SCPresetEditorController::updateMoreOptionView(const std::shared_ptr<appkit::View>& view) {
  // Before the layout is built there is no box to change; awakeFromNib comes back here through
  // refreshControls.
  if (!presetBox_) return;
  auto content = presetBox_->contentView();
  // The same view again skips the swap, so its height is not added a second time, but the layout
  // pass below still runs.
  if (view != currentMoreOptionView_) {
    // The editor grows or shrinks by the difference; the fixed rows keep to
    // the top of the content view, and the new view fills what is below the
    // estimated size, flush with the bottom.
    const double oldHeight = currentMoreOptionView_ ? currentMoreOptionView_->frame().height() : 0;
    // Going from the one-row document view to the two-sided one changes 30 to 82, so the editor
    // grows by 52; going from there to no view makes it 82 lower.
    const double newHeight = view ? view->frame().height() : 0;
    if (currentMoreOptionView_) {
      // The constraints name the view that is about to leave, so they go first. Clearing the list
      // keeps the next swap from removing them again.
      content->removeConstraints(moreOptionConstraints_);
      moreOptionConstraints_.clear();
      currentMoreOptionView_->removeFromSuperview();
    }
    auto editorView = this->view();
    // Only the editor view is resized by hand; the box follows through its autoresizing mask.
    editorView->setFrameSize({editorView->frame().width(), editorView->frame().height() - oldHeight + newHeight});
    if (view && estimatedSize_) {
      // Otherwise the view's old frame would be turned into constraints that conflict with the
      // ones added below.
      view->setTranslatesAutoresizingMaskIntoConstraints(false);
      content->addSubview(view);
      // The keys must be spelled as in the format strings, which find their views by these names.
      const std::map<std::string, std::shared_ptr<appkit::View>> views{{"theBottomView", estimatedSize_},
                                                                       {"theMoreOptionsView", view}};
      for (const char* format : {"V:[theBottomView]-0-[theMoreOptionsView]-0-|", "H:|-0-[theMoreOptionsView]-0-|"})
        for (auto& c : LayoutConstraint::constraintsWithVisualFormat(format, {}, views))
          moreOptionConstraints_.push_back(c);
      content->addConstraints(moreOptionConstraints_);
    }
    // The old view is needed up to this point for its height and its removal, so the current view
    // is replaced last.
    setAutomatically("currentMoreOptionView", currentMoreOptionView_, view);
  }
  // At once, without animation.
  content->setNeedsLayout(true);
  // The content view is laid out first and the whole editor after it, so the new sizes hold by the
  // time this returns.
  content->layoutSubtreeIfNeeded();
  this->view()->layoutSubtreeIfNeeded();
}

void SCPresetEditorController::updateScanTypeImage() {
  const long type = integerValueOf(editedPreset_, kSCMTypeOptionName);
  // Every orientation other than portrait counts as landscape. A photo preset in portrait gives
  // "QXPic_Por".
  const bool landscape = integerValueOf(editedPreset_, kSCMOrientationOptionName) != kSCMOrientationPortrait;
  std::string name;
  if (type == kSCMTypeDocument)
    name = landscape ? "QXDoc_Lan" : "QXDoc_Por";
  else if (type == kSCMTypePhoto)
    name = landscape ? "QXPic_Lan" : "QXPic_Por";
  else if (type == kSCMTypeAutomatic)
    name = "QXAuto";
  // The second condition tries again when the name is unchanged but no image was found for it
  // before. Observers are told only when the name itself differs.
  if (name != scanTypeImageName_ || (!scanTypeImage_ && !name.empty())) {
    scanTypeImage_ = name.empty() ? nullptr : appkit::Image::imageNamed(name);
    if (name != scanTypeImageName_) setAutomatically("scanTypeImageName", scanTypeImageName_, name);
  }
  // Also when the view was loaded after the preset was set.
  if (scanTypeImageView_ && scanTypeImageView_->image() != scanTypeImage_) scanTypeImageView_->setImage(scanTypeImage_);
}

// ------------------------------------------------------------------ actions

void SCPresetEditorController::presetOptionChanged(foundation::Object* sender) {
  // Handles both ways a choice arrives. An ordinary pop-up sends itself, and its selected item
  // counts. A crop item sends itself, because updateItem makes this controller its target, and its
  // pop-up is then found by comparing menus.
  if (!editedPreset_) return;
  // The chosen item's choice (a pop-up's selected one, or the menu item that
  // sent the action) becomes its option's current one.
  auto* sentItem = dynamic_cast<appkit::MenuItem*>(sender);
  for (const auto& [name, popUp] : optionPopUps_) {
    std::shared_ptr<appkit::MenuItem> item;
    if (popUp.get() == sender)
      item = popUp->selectedItem();
    else if (sentItem && sentItem->menu() == popUp->menu())
      item = std::static_pointer_cast<appkit::MenuItem>(sentItem->shared_from_this());
    // Pop-ups that have nothing to do with the sender are passed over.
    if (!item) continue;
    // Selecting the value changes currentChoice, so optionDidChange may rebuild this pop-up's
    // items while the call is still running. The shared pointers keep the item and its choice
    // alive meanwhile.
    if (auto choice = item->representedObject().objectAs<SCPPresetChoice>())
      editedPreset_->option(name)->selectChoiceWithValue(choice->value());
  }
  editedPreset_->setModified(true);
}

void SCPresetEditorController::selectBooleanChoice(const char* optionName, bool on) {
  if (!editedPreset_) return;
  // The two choices of a yes-or-no option are found by the numbers 1 and 0. The resulting change
  // comes back through optionDidChange.
  if (auto option = editedPreset_->option(optionName)) option->selectChoiceWithValue(foundation::Value(on ? 1 : 0));
  editedPreset_->setModified(true);
}

void SCPresetEditorController::deskewChanged(foundation::Object* sender) {
  // The setter runs first because the next line writes the stored value to the preset. When the
  // preset then reports its change, the value is already the same and observers are not told
  // twice. If the sender is not a button, the stored value is written as it stands.
  if (auto button = dynamic_cast<appkit::Button*>(sender)) setShouldStraightenSkewedPages(button->state() != 0);
  selectBooleanChoice(kSCMDeskewOptionName, shouldStraightenSkewedPages_);
}

void SCPresetEditorController::duplexChanged(foundation::Object* sender) {
  // As with deskew, the stored value has to follow the button before it is written to the preset.
  if (auto button = dynamic_cast<appkit::Button*>(sender)) setShouldScanBothSides(button->state() != 0);
  selectBooleanChoice(kSCMDuplexOptionName, shouldScanBothSides_);
}

// ------------------------------------------------------------------ controls

std::shared_ptr<appkit::PopUpButton> SCPresetEditorController::popUpForOption(const std::string& optionName) const {
  // The result is null for the options shown as check boxes, and for all options until the layout
  // has been built.
  auto it = optionPopUps_.find(optionName);
  return it == optionPopUps_.end() ? nullptr : it->second;
}

void SCPresetEditorController::refreshPopUp(const std::string& optionName) {
  auto popUp = popUpForOption(optionName);
  if (!popUp) return;
  auto option = editedPreset_ ? editedPreset_->option(optionName) : nullptr;
  if (optionName == kSCMCropOptionName) {
    // The crop menu is not filled here: update asks numberOfItemsInMenu and updateItem for its
    // contents, and validateMenuItem for which items are enabled.
    cropMenu_->update();
  } else {
    popUp->removeAllItems();
    if (option)
      for (const auto& choice : option->availableChoices()) {
        // Resolutions show their number: the "ppi" label follows the pop-up.
        popUp->addItemWithTitle(optionName == kSCMResolutionOptionName
                                    ? std::to_string(choice->value().integerValue())
                                    : SCLocalizedString(choice->localizedName()));
        // The item carries its choice, which presetOptionChanged reads back and the loop below
        // uses to find the current item.
        popUp->lastItem()->setRepresentedObject(foundation::PropertyValue(choice));
        popUp->lastItem()->setEnabled(choice->isEnabled());
      }
  }
  // Without a preset or without this option the pop-up is disabled, and all but the crop pop-up
  // are empty as well.
  popUp->setEnabled(option && option->isEnabled());
  const auto current = option ? option->currentChoice() : nullptr;
  // Items are matched by the identity of the choice object and not by title or value, so the menu
  // has to hold the option's own choice objects.
  bool listed = false;
  for (long i = 0; i < popUp->numberOfItems(); ++i)
    if (current && popUp->itemAtIndex(i)->representedObject().objectAs<SCPPresetChoice>() == current) {
      popUp->selectItemAtIndex(i);
      listed = true;
    }
  // A choice the menu does not offer (the crop that is not specified) still
  // shows its name on the pop-up, whose menu lists the sizes to choose.
  auto& cell = popUp->popUpCell();
  if (!listed && current) {
    auto shown = std::make_shared<appkit::MenuItem>(SCLocalizedString(current->localizedName()), std::string());
    // The cell is given an item that is not part of the menu, so the name can be shown without
    // being offered as something to choose.
    cell.setUsesItemFromMenu(false);
    cell.setMenuItem(shown);
  } else if (!cell.usesItemFromMenu()) {
    // Undoes the branch above once the current choice is in the menu again; without it the pop-up
    // would go on showing the separate item.
    cell.setUsesItemFromMenu(true);
  }
  popUp->setNeedsDisplay(true);
}

// Brings the whole view in line with the edited preset. It also works without one: the pop-ups are
// then disabled, and the check boxes and the estimate are cleared.
void SCPresetEditorController::refreshControls() {
  if (!isViewLoaded()) return;
  for (const auto& [name, popUp] : optionPopUps_) refreshPopUp(name);
  const std::string title = presetBoxTitle();
  if (presetBox_->title() != title) {
    presetBox_->setTitle(title);
    // A changed title only marks the content for layout; the pass itself runs at the end of
    // processScanSourceSelection below.
    presetBox_->contentView()->setNeedsLayout(true);
  }
  updateResolutionWarning();
  updateEstimatedSize();
  updateScanTypeImage();
  setShouldStraightenSkewedPages(editedPreset_ && editedPreset_->valueOf(kSCMDeskewOptionName).boolValue());
  setShouldScanBothSides(editedPreset_ && editedPreset_->valueOf(kSCMDuplexOptionName).boolValue());
  // Last, because it may resize the editor and it always ends in a layout pass once the view is
  // loaded.
  processScanSourceSelection();
}

void SCPresetEditorController::enableAllCropMenuItems() {
  if (!cropMenu_) return;
  // This lifts any disabled state left on the items. The menu enables its items automatically, so
  // validateMenuItem still has its say the next time they are checked.
  for (const auto& item : cropMenu_->items()) item->setEnabled(true);
}

// ------------------------------------------------------------------ crop menu

long SCPresetEditorController::numberOfItemsInMenu(appkit::Menu& menu) {
  // The controller fills only the menu with this title and reports no items for another one. The
  // count comes from the same list that updateItem indexes, so both must keep using
  // userAvailableChoices.
  if (menu.title() != kSCCropMenuTitle || !editedPreset_) return 0;
  auto crop = editedPreset_->option(kSCMCropOptionName);
  return crop ? static_cast<long>(userAvailableChoices(*crop).size()) : 0;
}

bool SCPresetEditorController::updateItem(appkit::Menu& menu, appkit::MenuItem& item, long index, bool) {
  if (menu.title() != kSCCropMenuTitle || !editedPreset_) return true;
  const auto choices = userAvailableChoices(*editedPreset_->option(kSCMCropOptionName));
  // An index outside the list leaves its item untouched. Returning true lets the menu go on with
  // its next item.
  if (index < 0 || index >= static_cast<long>(choices.size())) return true;
  const auto& choice = choices[static_cast<std::size_t>(index)];
  if (choice->localizedName() == kSCCropMenuDividerTitle) {
    // The separator takes the place of the item at the same index, so the number of items and the
    // positions after it stay right. The item passed in has left the menu by then and must not be
    // used any more, hence the return.
    menu.removeItemAtIndex(index);
    menu.insertItem(appkit::MenuItem::separatorItem(), index);
    return true;
  }
  item.setTitle(SCLocalizedString(choice->localizedName()));
  item.setRepresentedObject(foundation::PropertyValue(choice));
  // Crop items send their action straight to the controller, so presetOptionChanged receives the
  // menu item and not the pop-up.
  item.setTarget(shared_from_this());
  item.setAction(kOptionChangedAction);
  return true;
}

bool SCPresetEditorController::validateMenuItem(appkit::MenuItem& item) {
  auto menu = item.menu();
  if (!menu || menu->title() != kSCCropMenuTitle) return true;
  auto choice = item.representedObject().objectAs<SCPPresetChoice>();
  // An item without a choice, such as a separator, is not enabled.
  return choice && choice->isEnabled();
}

// Turns the action names set in the layout into calls. The result is true when the action was
// handled here; other names are left to the base class.
bool SCPresetEditorController::performAction(const std::string& action, foundation::Object* sender) {
  if (action == kOptionChangedAction) {
    presetOptionChanged(sender);
  } else if (action == kDeskewChangedAction) {
    deskewChanged(sender);
  } else if (action == kDuplexChangedAction) {
    duplexChanged(sender);
  } else {
    return appkit::ViewController::performAction(action, sender);
  }
  return true;
}

const foundation::KeyValueClass& SCPresetEditorController::keyValueClass() const {
  // The description is built once, on the first call, and shared by all controllers of this class.
  // It extends the one of the base class.
  static const auto cls = foundation::KeyValueClass::describe<SCPresetEditorController>(
      appkit::ViewController::keyValueClass(), [](auto& c) {
        c.property("editedPreset", &SCPresetEditorController::editedPreset);
        c.property("deviceCapabilities", &SCPresetEditorController::deviceCapabilities);
        c.property("scanTaskEditorUI", &SCPresetEditorController::isScanTaskEditorUI);
        // These names have to be spelled like the keys passed to setAutomatically and
        // willChangeValueForKey, or observers of a property would miss its changes.
        c.property("shouldStraightenSkewedPages", &SCPresetEditorController::shouldStraightenSkewedPages);
        c.property("shouldScanBothSides", &SCPresetEditorController::shouldScanBothSides);
        c.property("shouldShowResolutionWarning", &SCPresetEditorController::shouldShowResolutionWarning);
        c.property("duplexerSupported", &SCPresetEditorController::isDuplexerSupported);
        c.property("scanTypeImageName", &SCPresetEditorController::scanTypeImageName);
        c.property("currentMoreOptionView", &SCPresetEditorController::currentMoreOptionView);
        c.property("presetBoxTitle", &SCPresetEditorController::presetBoxTitle);
        // The title is computed and has no setter, so its observers are notified through the
        // values it is made from: another preset, or a new name for the same one.
        c.affectedBy("presetBoxTitle", {"editedPreset", "editedPreset.name"});
      });
  return cls;
}
