// The drawn pop-up buttons.
#include "lumiro/app/SCPopUpButton.h"

#include "appkit/graphics_context.h"
#include "lumiro/app/SCDrawingSupport.h"

using appkit::Color;
using foundation::Rect;

// Both button kinds pick their images by a state word worked out afresh at each draw, paint the
// caps and fill, and then let the inherited interior drawing put the title on top. The preset cell
// inherits the title's look and placement and replaces only the background. Its hover flag is set
// by the pointer events and read by stateWord, which is why each event ends in a redisplay.
std::string SCPopUpButtonCell::stateSuffix() const { return isEnabled() && isHighlighted() ? "P" : "N"; }

appkit::AttributedString SCPopUpButtonCell::displayedText() const {
  appkit::AttributedString base = PopUpButtonCell::displayedText();
  appkit::TextAttributes a = base.attributesAtIndex(0);
  // Only font and colour are replaced; the first character's other attributes then cover the whole
  // string, so differences between later characters are lost.
  a.font = SCTitleFont(12);
  a.foregroundColor = isEnabled() ? Color::whiteColor() : Color::grayColor();
  return appkit::AttributedString(base.string(), a);
}

Rect SCPopUpButtonCell::titleRectForBounds(const Rect& rect) const {
  return PopUpButtonCell::titleRectForBounds(rect).offsetBy(2, 0);
}

void SCPopUpButtonCell::drawWithFrame(const Rect& frame, appkit::View& controlView) {
  const std::string s = stateSuffix();
  auto left = SCImageNamed("EP-PopUpButtonLeft-" + s);
  auto fill = SCImageNamed("EP-PopUpButtonFill-" + s);
  auto right = SCImageNamed("EP-PopUpButtonRight-" + s);
  const double lw = left->size().width, rw = right->size().width;
  SCDrawImageAtPoint(*left, {frame.minX(), frame.minY() + 3});
  SCDrawImageAtPoint(*right, {frame.maxX() - rw, frame.minY() + 3});
  // The fill is drawn after the caps and overlaps each by one point, which leaves no gap at the
  // joints. With a frame 100 wide at x 0 and caps of 10, it starts at 9 and is 82 wide, ending at
  // 91, while the right cap starts at 90.
  fill->drawInRect(Rect(frame.minX() + lw - 1, frame.minY() + 3, frame.width() - lw - rw + 2, fill->size().height), {},
                   appkit::CompositingOperation::SourceOver, 1.0, true);
  drawInteriorWithFrame(frame, controlView);
}

SCPopUpButton::SCPopUpButton(const Rect& frame) : PopUpButton(frame, std::make_shared<SCPopUpButtonCell>()) {}

bool SCPopUpButton::acceptsFirstMouse(const appkit::Event*) const { return true; }

std::string SCPresetPopUpButtonCell::stateWord() const {
  // A press wins over hovering, and a disabled cell gives "Enabled" even with the pointer inside,
  // since there is no separate disabled image set.
  if ((mouseEntered_ || isHighlighted()) && isEnabled()) return isHighlighted() ? "Pressed" : "Highlighted";
  return "Enabled";
}

void SCPresetPopUpButtonCell::mouseEntered(const appkit::Event&) {
  mouseEntered_ = true;
  redisplay();
}

void SCPresetPopUpButtonCell::mouseExited(const appkit::Event&) {
  mouseEntered_ = false;
  redisplay();
}

void SCPresetPopUpButtonCell::drawPopUpWithFrame(const Rect& frame) {
  const std::string w = stateWord();
  auto left = SCImageNamed("GIEPresetPopUpButton" + w + "-Left");
  auto fill = SCImageNamed("GIEPresetPopUpButton" + w + "-Fill");
  auto right = SCImageNamed("GIEPresetPopUpButton" + w + "-Right");
  auto arrow = SCImageNamed("GIEPresetPopUpButtonArrow");
  const double rightX = SCDrawCapsAndRepeatedFill(*left, *fill, *right, frame, frame.minY() + 2.5);
  // The arrow ends where the right cap begins. For a frame 26 high and an arrow 8 high, y is (26 -
  // 8 + 2) * 0.5 = 10, one point more than exact centring.
  SCDrawImageAtPoint(*arrow, {rightX - arrow->size().width, (frame.height() - arrow->size().height + 2) * 0.5});
}

void SCPresetPopUpButtonCell::drawWithFrame(const Rect& frame, appkit::View& controlView) {
  drawPopUpWithFrame(frame);
  drawInteriorWithFrame(frame, controlView);
}

void SCPresetPopUpButtonCell::drawFocusRingMaskWithFrame(const Rect& frame, appkit::View&) { drawPopUpWithFrame(frame); }

SCPresetPopUpButton::SCPresetPopUpButton(const Rect& frame)
    : PopUpButton(frame, std::make_shared<SCPresetPopUpButtonCell>()) {}

SCPresetPopUpButtonCell& SCPresetPopUpButton::presetCell() const {
  // The cast is unchecked and relies on the cell still being the one the constructor installed; a
  // cell of another type must not be set on this button.
  return static_cast<SCPresetPopUpButtonCell&>(*cell());
}

void SCPresetPopUpButton::awakeFromNib() { setShowsBorderOnlyWhileMouseInside(true); }
