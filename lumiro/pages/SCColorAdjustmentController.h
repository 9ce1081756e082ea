// The colour section of the edit side bar: six sliders over the current
// page's colour settings (exposure, brightness, contrast, saturation, colour
// temperature and tint), a reset and a Done button. One shared panel.
#pragma once

#include <memory>
#include <vector>

#include "appkit/responder.h"
#include "foundation/key_value.h"
#include "lumiro/pages/SCEditSection.h"

class SCImageProcessingAttributes;
class SCTexturedSlider;
namespace appkit {
class Button;
class Slider;
}  // namespace appkit

// Contract.
// - Made once, on first use, from any thread (the panel itself is used on
//   the main thread only). Its class's first use registers the
//   "SCColorTemperatureValueTransformer" (2000 to 8000) and
//   "SCInvertNumberTransformer" (-100 to 100) transformers.
// - The sliders show imageAttributes' values (temperature through the
//   temperature transformer, tint through the inverting one) and write
//   them back as they move; the tint and temperature sliders snap to their
//   middle within 2 % of their range.
// - isResetEnabled follows "imageAttributes.modified".
class SCColorAdjustmentController : public foundation::Object, public appkit::ActionTarget {
 public:
  static std::shared_ptr<SCColorAdjustmentController> defaultColorAdjustController();
  // Registers the transformers (done by the first use of the class).
  static void initialize();

  const std::shared_ptr<SCImageProcessingAttributes>& imageAttributes() const { return imageAttributes_; }
  void setImageAttributes(std::shared_ptr<SCImageProcessingAttributes> attributes);
  const std::shared_ptr<SCCollapsibleBox>& adjustView() const { return section_->box; }
  bool isResetEnabled() const;

  // The actions: the sliders send sliderValueDidChange, the reset button
  // resetAttributes and the Done button done.
  void sliderValueDidChange(appkit::Slider& slider);
  void resetAttributes();
  void done(appkit::Button* sender);
  bool performAction(const std::string& action, foundation::Object* sender) override;

  const std::shared_ptr<appkit::Slider>& mExposureSettingSlider() const { return sliders_[0]; }
  const std::shared_ptr<appkit::Slider>& mBrightnessSettingSlider() const { return sliders_[1]; }
  const std::shared_ptr<appkit::Slider>& mContrastSettingSlider() const { return sliders_[2]; }
  const std::shared_ptr<appkit::Slider>& mSaturationSettingSlider() const { return sliders_[3]; }
  const std::shared_ptr<appkit::Slider>& mTempratureSettingSlider() const { return sliders_[4]; }
  const std::shared_ptr<appkit::Slider>& mTintSettingSlider() const { return sliders_[5]; }
  const std::shared_ptr<appkit::Button>& resetButton() const { return resetButton_; }
  const std::shared_ptr<appkit::Button>& doneButton() const { return doneButton_; }

  const foundation::KeyValueClass& keyValueClass() const override;

 private:
  SCColorAdjustmentController() = default;
  void awakeFromNib();

  std::shared_ptr<SCImageProcessingAttributes> imageAttributes_;
  std::unique_ptr<SCEditSection> section_;
  std::vector<std::shared_ptr<appkit::Slider>> sliders_;
  std::vector<std::unique_ptr<SCValueLink>> links_;
  std::shared_ptr<appkit::Button> resetButton_;
  std::shared_ptr<appkit::Button> doneButton_;
  foundation::KeyValueObservation resetEnabledObservation_;
};

// Names the last undo group of the main window's undo manager after a
// reset with the localized text of the key.
void SCNameUndoAction(const std::shared_ptr<SCCollapsibleBox>& section, const char* key);
