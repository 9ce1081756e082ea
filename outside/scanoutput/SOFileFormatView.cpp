// The save sheet's format view, built in code on our view layer.
#include "scanoutput/SOFileFormatView.h"

#include <algorithm>

#include "scanoutput/SOConstants.h"
#include "scanoutput/SOMainController.h"
#include "scanoutput/detail/ocr.h"
#include "scanoutput/detail/output_formats.h"

namespace {

using foundation::Rect;

// Shows the output format and its options as rows of controls, with the choices kept in the
// controller's parameter dictionary and not in the view. reloadParameters carries values from the
// dictionary to the controls, and performAction carries a user's change back through edit. Three
// lookups from format to parameter key steer both directions: an empty key hides the row in
// layoutRows and stops the write in edit. Setup ends in create, since the constructor neither aims
// the controls nor fills them.
constexpr const char* kFormatChanged = "formatChanged:";
constexpr const char* kQualityChanged = "qualityChanged:";
constexpr const char* kMultiPageChanged = "multiPageChanged:";
constexpr const char* kLanguageChanged = "languageChanged:";

constexpr double kWidth = 360;
constexpr double kRowHeight = 30;
constexpr double kLabelWidth = 108;  // controls line up with a sheet's own at 108

using scanoutput_detail::FormatName;
using scanoutput_detail::kFormats;
using scanoutput_detail::titleOfFormat;

}  // namespace

SOFileFormatView::SOFileFormatView(std::weak_ptr<SOMainController> controller)
    : appkit::View(Rect(0, 0, kWidth, 4 * kRowHeight)), controller_(std::move(controller)) {
  build();
}

// Targets are set here and not in the constructor, because a shared pointer to the view exists
// only once make_shared has returned. The last call fills the controls and places the rows.
std::shared_ptr<SOFileFormatView> SOFileFormatView::create(std::weak_ptr<SOMainController> controller) {
  auto view = std::make_shared<SOFileFormatView>(std::move(controller));
  auto target = std::static_pointer_cast<foundation::Object>(view);
  for (const std::shared_ptr<appkit::Control>& control : std::vector<std::shared_ptr<appkit::Control>>{
           view->formatPopUp_, view->qualitySlider_, view->multiPageCheckbox_, view->languagePopUp_})
    control->setTarget(target);
  view->reloadParameters();
  return view;
}

std::vector<std::string> SOFileFormatView::offeredFormats() const {
  auto controller = controller_.lock();
  // With the controller gone, recognition counts as not offered, so only formats that need none
  // remain.
  bool ocr = controller && controller->isOCREnabled();
  std::vector<std::string> out;
  for (const FormatName& f : kFormats)
    if (!f.recognizes || ocr) out.push_back(f.format);
  return out;
}

std::string SOFileFormatView::qualityKeyForFormat(const std::string& format) {
  if (format == kDestImageJPEGType) return kJPEG_ImageQualityKey;
  if (format == kDestImageJPEG2000Type) return kJPEG2000_ImageQualityKey;
  if (format == kDestImagePDFType) return kPDF_ImageQualityKey;
  return {};
}

// PNG, JPEG and JPEG2000 fall through to the empty key, so the checkbox is hidden for them and an
// edit is dropped.
std::string SOFileFormatView::multiPageKeyForFormat(const std::string& format) {
  if (format == kDestImagePDFType) return kPDF_MultiPageKey;
  if (format == kDestImagePDF_SearchType) return kPDFSearch_MultiPageKey;
  if (format == kDestImageRTFType) return kRTF_MultiPageKey;
  if (format == kDestImageTXTType) return kTXT_MultiPageKey;
  if (format == kDestImageTIFFType) return kTIFF_MultiPageKey;
  return {};
}

// Each recognition format has a language key of its own, so changing the language for RTF leaves
// the one for TXT as it was.
std::string SOFileFormatView::languageKeyForFormat(const std::string& format) {
  if (format == kDestImagePDF_SearchType) return kPDFSearch_OCRTextLanguageKey;
  if (format == kDestImageRTFType) return kRTF_OCRTextLanguageKey;
  if (format == kDestImageTXTType) return kTXT_OCRTextLangauge;
  return {};
}

void SOFileFormatView::build() {
  auto label = [&](const std::string& text) {
    auto field = appkit::TextField::labelWithString(text);
    field->setAlignment(appkit::TextAlignment::Right);
    addSubview(field);
    return field;
  };
  formatLabel_ = label("Format:");
  qualityLabel_ = label("Quality:");
  languageLabel_ = label("Language:");
  // Only the sizes in these control frames matter; layoutRows sets the positions and keeps the
  // sizes.
  formatPopUp_ = std::make_shared<appkit::PopUpButton>(Rect(0, 0, 200, 24));
  formatPopUp_->setAction(kFormatChanged);
  qualitySlider_ = std::make_shared<appkit::Slider>(Rect(0, 0, 200, 22));
  qualitySlider_->setMinValue(0);
  qualitySlider_->setMaxValue(1);
  qualitySlider_->setNumberOfTickMarks(5);
  qualitySlider_->setAction(kQualityChanged);
  multiPageCheckbox_ = std::make_shared<appkit::Button>(Rect(0, 0, 240, 20));
  multiPageCheckbox_->setButtonType(appkit::ButtonType::Switch);
  multiPageCheckbox_->setTitle("Combine into single document");
  multiPageCheckbox_->setAction(kMultiPageChanged);
  languagePopUp_ = std::make_shared<appkit::PopUpButton>(Rect(0, 0, 200, 24));
  languagePopUp_->setAction(kLanguageChanged);
  for (const std::shared_ptr<appkit::View>& view : std::vector<std::shared_ptr<appkit::View>>{
           formatPopUp_, qualitySlider_, multiPageCheckbox_, languagePopUp_})
    addSubview(view);
}

// The y coordinate starts at the top edge and drops by one row before each placement. For PDF in a
// view 120 high, the format row starts at 90, quality at 60 and the checkbox at 30. No format has
// both a quality and a language key, so at most three rows show.
void SOFileFormatView::layoutRows(const std::string& format) {
  bool quality = !qualityKeyForFormat(format).empty();
  bool multiPage = !multiPageKeyForFormat(format).empty();
  auto controller = controller_.lock();
  bool language = !languageKeyForFormat(format).empty() && controller && controller->isOCREnabled();
  qualityLabel_->setHidden(!quality);
  qualitySlider_->setHidden(!quality);
  multiPageCheckbox_->setHidden(!multiPage);
  languageLabel_->setHidden(!language);
  languagePopUp_->setHidden(!language);
  // Rows from the top, the shown ones only; the view keeps the height of
  // all four so the sheet does not change size with the format.
  double y = frame().size.height;
  auto row = [&](const std::shared_ptr<appkit::TextField>& label, const std::shared_ptr<appkit::View>& control) {
    y -= kRowHeight;
    if (label) label->setFrame(Rect(12, y + 7, kLabelWidth - 20, 17));
    foundation::Size size = control->frame().size;
    // Centres the control in its row: a pop-up 24 high in the row at 90 lands at 90 + (30 - 24) /
    // 2 = 93.
    control->setFrame(Rect(kLabelWidth, y + (kRowHeight - size.height) / 2, size.width, size.height));
  };
  row(formatLabel_, formatPopUp_);
  if (quality) row(qualityLabel_, qualitySlider_);
  if (language) row(languageLabel_, languagePopUp_);
  if (multiPage) row(nullptr, multiPageCheckbox_);
  setNeedsDisplay(true);
}

void SOFileFormatView::reloadParameters() {
  auto controller = controller_.lock();
  if (!controller) return;
  // Until this is cleared at the end, edit ignores what the controls report, so filling them
  // cannot write values back or mark the parameters edited. A return added in between must clear
  // it too, or later user changes are lost.
  reloading_ = true;

  const foundation::Dictionary& parameters = controller->parametersDictionary();
  std::vector<std::string> formats = offeredFormats();
  std::string format = parameters.get(kCurrentSelectedFileFormat).stringValue(kDestImagePDFType);
  if (std::find(formats.begin(), formats.end(), format) == formats.end()) {
    // A recognition format stored while recognition is not offered now: the
    // sheet shows, and the save writes, the plain PDF.
    format = kDestImagePDFType;
    // Passes false where edit passes true, because this change does not come from the user.
    controller->setParameterValue(kCurrentSelectedFileFormat, format, false);
  }
  formatPopUp_->removeAllItems();
  for (const std::string& f : formats) {
    formatPopUp_->addItemWithTitle(titleOfFormat(f));
    // performAction stores this value and not the title, so a title can change without affecting
    // stored parameters.
    formatPopUp_->lastItem()->setRepresentedObject(f);
  }
  formatPopUp_->selectItemAtIndex(std::find(formats.begin(), formats.end(), format) - formats.begin());

  // With no stored value the slider shows 0.85 and the checkbox below is on; showing a default
  // does not store it.
  if (std::string key = qualityKeyForFormat(format); !key.empty())
    qualitySlider_->setDoubleValue(parameters.get(key).doubleValue(0.85));
  if (std::string key = multiPageKeyForFormat(format); !key.empty())
    multiPageCheckbox_->setState(parameters.get(key).boolValue(true) ? 1 : 0);

  languageKeys_.clear();
  languagePopUp_->removeAllItems();
  std::string languageKey = languageKeyForFormat(format);
  std::string language = languageKey.empty() ? std::string() : parameters.get(languageKey).stringValue("en");
  scanoutput_detail::OfferedLanguages offered = scanoutput_detail::offeredLanguages(language);
  // Must stay in step with the pop-up's items, since performAction finds the chosen key by item
  // index.
  languageKeys_ = offered.keys;
  for (const std::string& title : offered.titles) languagePopUp_->addItemWithTitle(title);
  auto selected = std::find(languageKeys_.begin(), languageKeys_.end(), language);
  if (selected != languageKeys_.end()) languagePopUp_->selectItemAtIndex(selected - languageKeys_.begin());
  layoutRows(format);
  reloading_ = false;
}

void SOFileFormatView::edit(const std::string& key, foundation::Value value) {
  if (reloading_ || key.empty()) return;
  if (auto controller = controller_.lock()) controller->setParameterValue(key, std::move(value), true);
}

bool SOFileFormatView::performAction(const std::string& action, foundation::Object* sender) {
  (void)sender;
  auto controller = controller_.lock();
  // Options are written for the format in the parameters. With the controller gone this is empty,
  // so no option key is found.
  std::string format = controller ? controller->parametersDictionary().get(kCurrentSelectedFileFormat).stringValue()
                                  : std::string();
  if (action == kFormatChanged) {
    auto item = formatPopUp_->selectedItem();
    if (!item) return true;
    edit(kCurrentSelectedFileFormat, item->representedObject().stringValue());
    // A new format brings other keys and other rows, so the controls are filled again.
    reloadParameters();
  } else if (action == kQualityChanged) {
    edit(qualityKeyForFormat(format), qualitySlider_->doubleValue());
  } else if (action == kMultiPageChanged) {
    edit(multiPageKeyForFormat(format), multiPageCheckbox_->state() != 0);
  } else if (action == kLanguageChanged) {
    long index = languagePopUp_->indexOfSelectedItem();
    // An index with no matching key, such as -1 for no selection, writes nothing.
    if (index >= 0 && static_cast<std::size_t>(index) < languageKeys_.size())
      edit(languageKeyForFormat(format), languageKeys_[index]);
  } else {
    return appkit::View::performAction(action, sender);
  }
  return true;
}
