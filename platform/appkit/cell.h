// Cells: what a control shows and how it is drawn and clicked, apart from
// the control's view: a value, a title, an image, the enabled, highlighted
// and on/off states, a target and action, a key equivalent and a formatter.
// Controls draw through their cell, so a control of another look is the
// same control with a cell of another class.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "appkit/accessibility.h"
#include "appkit/attributed_string.h"
#include "appkit/font.h"
#include "foundation/geometry.h"
#include "foundation/key_value.h"
#include "foundation/property_value.h"

namespace appkit {

class Event;
class Formatter;
class Image;
class View;

inline constexpr int kOffState = 0;
inline constexpr int kOnState = 1;
inline constexpr int kMixedState = -1;

// Contract.
// - The control view is not retained; it is set when the cell is given to a
//   control. Redisplays go to it.
// - The value is one object value; the string, double and integer readings
//   read it loosely (through the formatter for the string, when there is one).
// - The title is the attributed title's text; setting the title keeps the
//   attributes of the old title's first character.
// - drawWithFrame draws the whole cell (by default just the interior);
//   drawInteriorWithFrame the title or value inside titleRectForBounds.
// - Coordinates are those of the control view, which is flipped.
class Cell : public foundation::Object {
 public:
  Cell();
  explicit Cell(std::string title);
  ~Cell() override;

  // ---- value
  const foundation::PropertyValue& objectValue() const { return value_; }
  virtual void setObjectValue(foundation::PropertyValue value);
  std::string stringValue() const;
  void setStringValue(std::string value) { setObjectValue(std::move(value)); }
  double doubleValue() const { return value_.doubleValue(); }
  virtual void setDoubleValue(double value) { setObjectValue(value); }
  long integerValue() const { return static_cast<long>(value_.integerValue()); }
  void setIntegerValue(long value) { setObjectValue(static_cast<std::int64_t>(value)); }
  const std::shared_ptr<Formatter>& formatter() const { return formatter_; }
  void setFormatter(std::shared_ptr<Formatter> formatter);
  const foundation::PropertyValue& representedObject() const { return representedObject_; }
  void setRepresentedObject(foundation::PropertyValue object) { representedObject_ = std::move(object); }

  // ---- title and look
  std::string title() const { return title_.string(); }
  virtual void setTitle(std::string title);
  const AttributedString& attributedTitle() const { return title_; }
  virtual void setAttributedTitle(AttributedString title);
  // The system font of 13 points unless set.
  Font font() const;
  void setFont(std::optional<Font> font);
  TextAlignment alignment() const { return alignment_; }
  void setAlignment(TextAlignment alignment);
  const std::shared_ptr<Image>& image() const { return image_; }
  void setImage(std::shared_ptr<Image> image);
  bool isBordered() const { return bordered_; }
  void setBordered(bool bordered);
  bool isBezeled() const { return bezeled_; }
  void setBezeled(bool bezeled);

  // ---- states
  bool isEnabled() const { return enabled_; }
  virtual void setEnabled(bool enabled);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted);
  // kOffState, kOnState or kMixedState.
  int state() const { return state_; }
  virtual void setState(int state);
  bool allowsMixedState() const { return allowsMixed_; }
  void setAllowsMixedState(bool allows) { allowsMixed_ = allows; }
  // The state a click leads to (off → on → (mixed →) off).
  int nextState() const;
  bool isEditable() const { return editable_; }
  void setEditable(bool editable) { editable_ = editable; }
  bool isSelectable() const { return selectable_ || editable_; }
  void setSelectable(bool selectable) { selectable_ = selectable; }
  bool isContinuous() const { return continuous_; }
  void setContinuous(bool continuous) { continuous_ = continuous; }
  long tag() const { return tag_; }
  void setTag(long tag) { tag_ = tag; }

  // ---- target and action (the target is not retained)
  std::shared_ptr<foundation::Object> target() const { return target_.lock(); }
  void setTarget(const std::shared_ptr<foundation::Object>& target) { target_ = target; }
  const std::string& action() const { return action_; }
  void setAction(std::string action) { action_ = std::move(action); }

  // ---- keys
  const std::string& keyEquivalent() const { return keyEquivalent_; }
  void setKeyEquivalent(std::string key) { keyEquivalent_ = std::move(key); }
  unsigned keyEquivalentModifierMask() const { return keyModifiers_; }
  void setKeyEquivalentModifierMask(unsigned mask) { keyModifiers_ = mask; }

  // ---- the control
  View* controlView() const { return controlView_; }
  void setControlView(View* view) { controlView_ = view; }
  // Marks the control view for display.
  void redisplay() const;

  // ---- geometry and drawing
  // The size that shows the whole title (or value) with the cell's borders.
  virtual foundation::Size cellSize() const;
  virtual foundation::Rect drawingRectForBounds(const foundation::Rect& rect) const;
  virtual foundation::Rect titleRectForBounds(const foundation::Rect& rect) const;
  virtual foundation::Rect imageRectForBounds(const foundation::Rect& rect) const;
  virtual void drawWithFrame(const foundation::Rect& cellFrame, View& controlView);
  virtual void drawInteriorWithFrame(const foundation::Rect& cellFrame, View& controlView);
  // The text the cell shows: the title, else the value's string.
  virtual AttributedString displayedText() const;

  // ---- accessibility
  AccessibilityAttributes& accessibility() { return accessibility_; }
  const AccessibilityAttributes& accessibility() const { return accessibility_; }

  // ---- the pointer
  bool showsBorderOnlyWhileMouseInside() const { return showsBorderOnlyWhileMouseInside_; }
  virtual void setShowsBorderOnlyWhileMouseInside(bool shows);
  virtual void mouseEntered(const Event& event);
  virtual void mouseExited(const Event& event);

 protected:
  // The title's attributes with this cell's font and alignment filled in.
  TextAttributes titleAttributes() const;

 private:
  foundation::PropertyValue value_;
  std::shared_ptr<Formatter> formatter_;
  foundation::PropertyValue representedObject_;
  AttributedString title_;
  std::optional<Font> font_;
  TextAlignment alignment_ = TextAlignment::Natural;
  std::shared_ptr<Image> image_;
  bool bordered_ = false;
  bool bezeled_ = false;
  bool enabled_ = true;
  bool highlighted_ = false;
  int state_ = kOffState;
  bool allowsMixed_ = false;
  bool editable_ = false;
  bool selectable_ = false;
  bool continuous_ = false;
  long tag_ = 0;
  std::weak_ptr<foundation::Object> target_;
  std::string action_;
  std::string keyEquivalent_;
  unsigned keyModifiers_ = 0;
  View* controlView_ = nullptr;
  bool showsBorderOnlyWhileMouseInside_ = false;
  AccessibilityAttributes accessibility_;
};

}  // namespace appkit
