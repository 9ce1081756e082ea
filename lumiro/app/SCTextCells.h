// Text fields with a fixed look: white text with a shadow below or above,
// etched text that follows whether its window is active, and the text field
// that redraws its superview with itself.
#pragma once

#include <memory>
#include <string>

#include "appkit/text_field.h"

// Each draws its interior inside a saved graphics state with its text colour
// and shadow, then restores it.
// - Shadow below: white, shadow (0, −1), blur 0.3, black at 0.4.
// - Shadow above: white, shadow (0, 1), blur 0.3, black at 0.4.
// - Etched: black while active, dark grey otherwise; shadow (0, −1), blur
//   0.3, in the shadow colour at alpha 0.4 while active, 0.2 otherwise.
//   Active: the control is enabled and its window is the key window.
class SCWhiteTextShadowBelowCell : public appkit::TextFieldCell {
 public:
  void drawInteriorWithFrame(const foundation::Rect& cellFrame, appkit::View& controlView) override;
};

class SCWhiteTextShadowAboveCell : public appkit::TextFieldCell {
 public:
  void drawInteriorWithFrame(const foundation::Rect& cellFrame, appkit::View& controlView) override;
};

class SCEtchedTextCell : public appkit::TextFieldCell {
 public:
  const appkit::Color& shadowColor() const { return shadowColor_; }
  void setShadowColor(const appkit::Color& color);
  bool isActiveIn(const appkit::View& controlView) const;
  void drawInteriorWithFrame(const foundation::Rect& cellFrame, appkit::View& controlView) override;

 private:
  appkit::Color shadowColor_ = appkit::Color::blackColor();
};

class SCWhiteTextShadowBelow : public appkit::TextField {
 public:
  explicit SCWhiteTextShadowBelow(const foundation::Rect& frame = {})
      : TextField(frame, std::make_shared<SCWhiteTextShadowBelowCell>()) {}
};

class SCWhiteTextShadowAbove : public appkit::TextField {
 public:
  explicit SCWhiteTextShadowAbove(const foundation::Rect& frame = {})
      : TextField(frame, std::make_shared<SCWhiteTextShadowAboveCell>()) {}
};

// awakeFromNib gives it a white shadow colour.
class SCEtchedText : public appkit::TextField {
 public:
  explicit SCEtchedText(const foundation::Rect& frame = {}) : TextField(frame, std::make_shared<SCEtchedTextCell>()) {}
  void setShadowColor(const appkit::Color& color);
  void awakeFromNib();
};

// After the standard setObjectValue, and after every mark for display, the
// superview is marked for display too.
class SCCustomTextField : public appkit::TextField {
 public:
  using TextField::TextField;
  void setObjectValue(foundation::PropertyValue value) override;
  void setNeedsDisplay(bool needsDisplay) override;
};
