// The drawn buttons: the rounded push button (Apply, Reset) and the scan
// button, whose images follow whether it is the default button and where
// the pointer is.
#pragma once

#include <memory>
#include <string>

#include "appkit/button.h"

// Contract.
// - A cell that shows its state is drawn the standard way.
// - Otherwise the body, the frame inset 0 × 4.5, a rounded rectangle of radii
//   11.5, is filled with a gradient at 90 degrees from grey 0.34 to 0.13
//   (0.18 to 0.28 while highlighted) and outlined in black at width 0.4; the
//   title is drawn under a shadow of offset (0, 1), blur 0.3, black at 0.5.
// - Title: the first character's attributes, white (enabled) or grey, in the
//   standard title rectangle moved 1 point down.
class SCRoundedButtonCell : public appkit::ButtonCell {
 public:
  using ButtonCell::ButtonCell;
  appkit::AttributedString displayedText() const override;
  foundation::Rect titleRectForBounds(const foundation::Rect& rect) const override;
  void drawWithFrame(const foundation::Rect& cellFrame, appkit::View& controlView) override;
  void drawInteriorWithFrame(const foundation::Rect& cellFrame, appkit::View& controlView) override;
};

class SCRoundedButton : public appkit::Button {
 public:
  explicit SCRoundedButton(const foundation::Rect& frame = {});
};

// Contract.
// - mouseEntered and mouseExited set and clear isMouseEntered and redisplay.
// - Colour word "Blue" for an enabled button whose key equivalent is "\r",
//   else "Grey"; state word, while the pointer is in or the cell
//   highlighted: "Enabled" when disabled, else "Pressed" (highlighted) or
//   "Highlighted"; otherwise "Enabled". Images "GIEScanButtonCS-Left",
//   "-Fill", "-Right" (colour, then state) drawn as SCDrawCapsAndRepeatedFill
//   lays them at y = minY, then the title.
// - Title: the first character's attributes, white (enabled) or grey, in the
//   standard title rectangle moved 1 point down.
class SCScanButtonCell : public appkit::ButtonCell {
 public:
  using ButtonCell::ButtonCell;
  bool isMouseEntered() const { return mouseEntered_; }
  void setMouseEntered(bool entered) { mouseEntered_ = entered; }
  std::string colorWord() const;
  std::string stateWord() const;
  // "GIEScanButton" + colour + state, the stem of the three image names.
  std::string imageStem() const;

  void mouseEntered(const appkit::Event& event) override;
  void mouseExited(const appkit::Event& event) override;
  appkit::AttributedString displayedText() const override;
  foundation::Rect titleRectForBounds(const foundation::Rect& rect) const override;
  void drawWithFrame(const foundation::Rect& cellFrame, appkit::View& controlView) override;

 private:
  bool mouseEntered_ = false;
};

// Contract.
// - awakeFromNib: the border only while the mouse is inside, and a resize.
//   Every setTitle resizes too: to fit the title, at least 82 points wide,
//   always 32 high, at the same origin.
class SCScanButton : public appkit::Button {
 public:
  static constexpr double kMinimumWidth = 82;
  static constexpr double kHeight = 32;

  explicit SCScanButton(const foundation::Rect& frame = {});
  SCScanButtonCell& scanCell() const;
  void setTitle(std::string title) override;
  void resizeButtonToFit();
  void awakeFromNib();
};
