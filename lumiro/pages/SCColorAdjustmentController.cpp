// The colour panel: sliders, snapping, reset and Done.
#include "lumiro/pages/SCColorAdjustmentController.h"

#include <cmath>
#include <mutex>

#include "appkit/button.h"
#include "appkit/slider.h"
#include "appkit/window.h"
#include "foundation/bundle.h"
#include "foundation/undo_manager.h"
#include "foundation/value_transformer.h"
#include "imaging/filter.h"
#include "lumiro/app/SCRoundedButton.h"
#include "lumiro/app/SCSliderCell.h"
#include "lumiro/pages/SCColorTemperatureValueTransformer.h"
#include "lumiro/pages/SCImageProcessingAttributes.h"
#include "lumiro/pages/SCInvertNumberTransformer.h"
#include "lumiro/pages/SCUtilites.h"

using foundation::Rect;

namespace {

// Builds one shared panel of six sliders and two buttons and ties it to the colour settings it is
// handed. awakeFromNib makes the rows from a table, giving each slider an SCValueLink that knows
// its key path and transformer name; the transformers must therefore be registered first, which
// defaultColorAdjustController sees to. setImageAttributes passes a new object to the links. In
// the other direction a slider's action arrives in performAction, the value is snapped, and that
// slider's link pushes it. The reset button follows the observed "resetEnabled" key.
constexpr double kRowHeight = 26;
constexpr double kButtonRowHeight = 34;
// A slider snaps to its closest tick mark within this share of its range.
constexpr double kSnapShareOfRange = 2.0 / 100;

// One row of the panel. The title is also the key for its localized text, and the transformer is
// the name it was registered under.
struct SliderSpec {
  const char* title;
  const char* keyPath;
  const char* transformer;
  double min, max;
  long ticks;
};

}  // namespace

// Takes the undo manager of the box's window and falls back to the shared one when the box is
// null, is in no window or its window has none. With neither, no name is set. It has to follow the
// change it names.
void SCNameUndoAction(const std::shared_ptr<SCCollapsibleBox>& section, const char* key) {
  std::shared_ptr<foundation::UndoManager> undo;
  if (section)
    if (auto window = section->window()) undo = window->undoManager();
  if (!undo) undo = SCUtilites::sharedUndoManager();
  if (undo) undo->setActionName(foundation::Bundle::mainBundle()->localizedString(key, {}));
}

void SCColorAdjustmentController::initialize() {
  static std::once_flag once;
  // The function is public and also runs on the way to the shared panel, so the flag keeps a
  // second call from registering again.
  std::call_once(once, [] {
    // The range has to agree with the minimum and maximum of the temperature row in awakeFromNib,
    // as positions are computed for that slider. The same holds for -100 to 100 and the tint row.
    foundation::ValueTransformer::setValueTransformer(
        SCColorTemperatureValueTransformer::valueTransformerWithMinColorTemperatureUIValue(2000, 8000),
        "SCColorTemperatureValueTransformer");
    foundation::ValueTransformer::setValueTransformer(SCInvertNumberTransformer::valueTransformerWithMinValue(-100, 100),
                                                      "SCInvertNumberTransformer");
  });
}

std::shared_ptr<SCColorAdjustmentController> SCColorAdjustmentController::defaultColorAdjustController() {
  static std::shared_ptr<SCColorAdjustmentController> shared = [] {
    initialize();
    std::shared_ptr<SCColorAdjustmentController> c(new SCColorAdjustmentController());
    // Needs the shared pointer to exist already, because awakeFromNib calls shared_from_this. That
    // is why this is not done in the constructor.
    c->awakeFromNib();
    return c;
  }();
  return shared;
}

void SCColorAdjustmentController::awakeFromNib() {
  // The saturation range is the colour-controls filter's own.
  double saturationMin = 0, saturationMax = 2;
  // Without the filter the range stays 0 to 2.
  if (auto filter = imaging::Filter::filterWithName(imaging::kColorControlsFilterName)) {
    filter->setDefaults();
    const auto saturation = filter->attributes()[imaging::kFilterInputSaturationKey];
    saturationMin = saturation[imaging::kFilterAttributeSliderMin].doubleValue(saturationMin);
    saturationMax = saturation[imaging::kFilterAttributeSliderMax].doubleValue(saturationMax);
  }
  // The order matters: the loop picks slider class and parent view by index, with the first four
  // in the content and the last two in the auxiliary view, and the header's slider accessors use
  // the same positions.
  const SliderSpec specs[] = {
      {"Exposure", "exposureValue", "", -2.5, 2.5, 0},
      {"Brightness", "brightnessValue", "", -0.5, 0.5, 0},
      {"Contrast", "contrastValue", "", -100, 100, 0},
      {"Saturation", "saturationValue", "", saturationMin, saturationMax, 0},
      {"Temperature", "tempratureValue", "SCColorTemperatureValueTransformer", 2000, 8000, 1},
      {"Tint", "tintValue", "SCInvertNumberTransformer", -100, 100, 1},
  };
  // Four rows and the buttons; temperature and tint are the auxiliary row,
  // which the main window hides for grey pages.
  const double contentHeight = 4 * kRowHeight + kButtonRowHeight + 6;
  section_ = SCEditSection::make(foundation::Bundle::mainBundle()->localizedString("Adjust", {}), contentHeight,
                                 2 * kRowHeight + 6);
  auto self = std::static_pointer_cast<SCColorAdjustmentController>(shared_from_this());
  double y = 6;
  int index = 0;
  for (const SliderSpec& spec : specs) {
    std::shared_ptr<appkit::Slider> slider;
    if (index == 4)
      slider = std::make_shared<SCColorTemperatureSlider>();
    else if (index == 5)
      slider = std::make_shared<SCTintSlider>();
    else
      slider = std::make_shared<SCTexturedSlider>();
    auto& row = index < 4 ? section_->content : section_->auxiliary;
    // The auxiliary view has its own coordinates, so the count starts again: its rows sit at 4 and
    // 30, while those of the content sit at 6, 32, 58 and 84.
    if (index == 4) y = 4;
    // The label ends at 94 and the slider starts at 96, leaving a margin of 10 at the right.
    slider->setFrame(Rect(96, y, SCEditSection::kSectionWidth - 106, 21));
    slider->setMinValue(spec.min);
    slider->setMaxValue(spec.max);
    slider->setNumberOfTickMarks(spec.ticks);
    slider->setTarget(self);
    slider->setAction("sliderValueDidChange:");
    row->addSubview(SCPanelLabel(foundation::Bundle::mainBundle()->localizedString(spec.title, {}),
                                 Rect(10, y + 3, 84, 16)));
    row->addSubview(slider);
    sliders_.push_back(slider);
    links_.push_back(std::make_unique<SCValueLink>(slider, spec.keyPath, spec.transformer));
    y += kRowHeight;
    ++index;
  }
  // Gives 112, below which the last content slider ends at 84 + 21 = 105.
  const double buttons = 4 * kRowHeight + 8;
  resetButton_ = std::make_shared<SCRoundedButton>(Rect(10, buttons, 100, 24));
  resetButton_->setTitle(foundation::Bundle::mainBundle()->localizedString("Reset", {}));
  resetButton_->setTarget(self);
  resetButton_->setAction("resetAttributes:");
  doneButton_ = std::make_shared<SCRoundedButton>(Rect(SCEditSection::kSectionWidth - 110, buttons, 100, 24));
  doneButton_->setTitle(foundation::Bundle::mainBundle()->localizedString("Done", {}));
  doneButton_->setTarget(self);
  doneButton_->setAction("done:");
  section_->content->addSubview(resetButton_);
  section_->content->addSubview(doneButton_);
  section_->box->setShowsAuxiliaryView(true, false);
  // The reset button is enabled while the page's colour settings differ
  // from the defaults, however they came to change (undo included).
  std::weak_ptr<SCColorAdjustmentController> weak = self;
  // The controller owns this observation, so a strong capture would make it keep itself alive.
  resetEnabledObservation_ = observe("resetEnabled", foundation::ObservingOptions::None, [weak](const auto&) {
    if (auto c = weak.lock()) c->resetButton_->setEnabled(c->isResetEnabled());
  });
  // The observation asks for no initial call, so the state before the first attributes arrive is
  // set by hand.
  resetButton_->setEnabled(false);
}

void SCColorAdjustmentController::setImageAttributes(std::shared_ptr<SCImageProcessingAttributes> attributes) {
  // Announces the change, which also announces "resetEnabled" and so brings the button in line
  // with the new page. The links then get the member, since the parameter has been moved from.
  setAutomatically("imageAttributes", imageAttributes_, std::move(attributes));
  for (auto& link : links_) link->setObject(imageAttributes_);
}

bool SCColorAdjustmentController::isResetEnabled() const { return imageAttributes_ && imageAttributes_->isModified(); }

void SCColorAdjustmentController::sliderValueDidChange(appkit::Slider& slider) {
  const double value = slider.doubleValue();
  const double tick = slider.closestTickMarkValueToValue(value);
  // The temperature slider spans 6000, so a value less than 120 from its middle tick at 5000
  // snaps: 5100 becomes 5000, while 5200 stays. For tint, with a span of 200, the distance is 4.
  if (std::fabs(tick - value) < (slider.maxValue() - slider.minValue()) * kSnapShareOfRange)
    slider.setDoubleValue(tick);
  // What the slider shows after snapping is what the page gets.
  for (auto& link : links_)
    if (link->control().get() == &slider) link->push();
}

void SCColorAdjustmentController::resetAttributes() {
  if (!imageAttributes_) return;
  imageAttributes_->resetToDefaultValues();
  SCNameUndoAction(section_->box, "Reset Adjust");
}

void SCColorAdjustmentController::done(appkit::Button* sender) {
  // The sender is null when the action did not come from a button; the section closes all the
  // same.
  if (sender) sender->setIgnoresMultipleClicks(true);
  section_->box->setExpanded(false);
}

// The names must match those given to setAction in awakeFromNib. True means the action is known,
// even if the sender was not a slider and nothing was done.
bool SCColorAdjustmentController::performAction(const std::string& action, foundation::Object* sender) {
  if (action == "sliderValueDidChange:") {
    if (auto* slider = dynamic_cast<appkit::Slider*>(sender)) sliderValueDidChange(*slider);
    return true;
  }
  if (action == "resetAttributes:") {
    resetAttributes();
    return true;
  }
  if (action == "done:") {
    done(dynamic_cast<appkit::Button*>(sender));
    return true;
  }
  return false;
}

const foundation::KeyValueClass& SCColorAdjustmentController::keyValueClass() const {
  static const auto cls = foundation::KeyValueClass::describe<SCColorAdjustmentController>(
      Object::keyValueClass(), [](auto& c) {
        c.property("imageAttributes", &SCColorAdjustmentController::imageAttributes);
        c.property("resetEnabled", &SCColorAdjustmentController::isResetEnabled);
        // The first key covers a change of page, the second an edit or undo within one. Without
        // the first the button would keep the state of the previous page.
        c.affectedBy("resetEnabled", {"imageAttributes", "imageAttributes.modified"});
      });
  return cls;
}
