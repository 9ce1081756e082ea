// The drawn pop-up buttons: the crop size pop-up (caps and a stretched fill)
// and the preset pop-up (caps, a fill repeated point by point, an arrow, and
// a hover look while the pointer is over it).
#pragma once

#include <memory>
#include <string>

#include "appkit/pop_up_button.h"

// Contract.
// - Images "EP-PopUpButtonLeft-S", "EP-PopUpButtonFill-S",
//   "EP-PopUpButtonRight-S" with S "P" while enabled and highlighted, else
//   "N": the left cap at (minX, minY + 3), the right cap at (maxX − its
//   width, minY + 3), both at their own size; the fill stretched to (width −
//   both caps + 2) at (minX + left width − 1, minY + 3). Then the title.
// - Title: the first character's attributes in the title font at 12 points,
//   white (enabled) or grey, in the standard title rectangle moved 2 points
//   to the right.
class SCPopUpButtonCell : public appkit::PopUpButtonCell {
 public:
  std::string stateSuffix() const;
  appkit::AttributedString displayedText() const override;
  foundation::Rect titleRectForBounds(const foundation::Rect& rect) const override;
  void drawWithFrame(const foundation::Rect& cellFrame, appkit::View& controlView) override;
};

class SCPopUpButton : public appkit::PopUpButton {
 public:
  explicit SCPopUpButton(const foundation::Rect& frame = {});
  // A click in an inactive window acts at once.
  bool acceptsFirstMouse(const appkit::Event* event) const override;
};

// Contract.
// - mouseEntered and mouseExited set and clear isMouseEntered, each followed
//   by a redisplay.
// - State word: "Pressed" (highlighted) or "Highlighted" while the pointer is
//   in or the cell highlighted, and enabled; else "Enabled". Images
//   "GIEPresetPopUpButtonW-Left", "-Fill", "-Right" for the word W and
//   "GIEPresetPopUpButtonArrow", drawn as SCDrawCapsAndRepeatedFill lays them
//   at y = minY + 2.5; the arrow at (right cap x − arrow width,
//   (frame height − arrow height + 2) × 0.5), without the frame's minY.
// - The focus ring mask is the same image drawing. Title as the pop-up's.
class SCPresetPopUpButtonCell : public SCPopUpButtonCell {
 public:
  bool isMouseEntered() const { return mouseEntered_; }
  void setMouseEntered(bool entered) { mouseEntered_ = entered; }
  std::string stateWord() const;

  void mouseEntered(const appkit::Event& event) override;
  void mouseExited(const appkit::Event& event) override;
  void drawWithFrame(const foundation::Rect& cellFrame, appkit::View& controlView) override;
  void drawPopUpWithFrame(const foundation::Rect& cellFrame);
  void drawFocusRingMaskWithFrame(const foundation::Rect& cellFrame, appkit::View& controlView);

 private:
  bool mouseEntered_ = false;
};

// Contract.
// - awakeFromNib: the border only while the mouse is inside, so the cell
//   hears the pointer enter and leave.
class SCPresetPopUpButton : public appkit::PopUpButton {
 public:
  explicit SCPresetPopUpButton(const foundation::Rect& frame = {});
  SCPresetPopUpButtonCell& presetCell() const;
  void awakeFromNib();
};
