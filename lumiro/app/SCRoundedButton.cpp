// The drawn rounded and scan buttons.
#include "lumiro/app/SCRoundedButton.h"

#include "appkit/bezier_path.h"
#include "appkit/gradient.h"
#include "appkit/graphics_context.h"
#include "lumiro/app/SCDrawingSupport.h"

using appkit::Color;
using foundation::Rect;

namespace {
// Draws two kinds of button cell by hand, and leaves a cell that shows its state to the standard
// drawing. Each button installs its own cell in its constructor. On drawing, the cell paints its
// body first, from a gradient path or from three images, and then the title over it. displayedText
// and titleRectForBounds take the standard title and rectangle and recolour and shift them. The
// scan cell picks its images from the key equivalent, the enabled and highlighted states and a
// pointer flag.
appkit::AttributedString whiteOrGrey(const appkit::AttributedString& text, bool enabled) {
  appkit::TextAttributes a = text.attributesAtIndex(0);
  a.foregroundColor = enabled ? Color::whiteColor() : Color::grayColor();
  return appkit::AttributedString(text.string(), a);
}
}  // namespace

appkit::AttributedString SCRoundedButtonCell::displayedText() const {
  return whiteOrGrey(ButtonCell::displayedText(), isEnabled());
}

Rect SCRoundedButtonCell::titleRectForBounds(const Rect& rect) const {
  return ButtonCell::titleRectForBounds(rect).offsetBy(0, 1);
}

void SCRoundedButtonCell::drawWithFrame(const Rect& frame, appkit::View& controlView) {
  if (showsState()) {
    ButtonCell::drawWithFrame(frame, controlView);
    return;
  }
  // The inset takes 4.5 points off the top and the bottom, so a frame 32 high gives a body 23
  // high, and the radius of 11.5 makes its ends half circles.
  auto body = appkit::BezierPath::bezierPathWithRoundedRect(frame.insetBy(0, 4.5), 11.5, 11.5);
  const bool pressed = isHighlighted();
  appkit::Gradient(Color::colorWithCalibratedWhite(pressed ? 0.18 : 0.34, 1),
                   Color::colorWithCalibratedWhite(pressed ? 0.28 : 0.13, 1))
      .drawInBezierPath(body, 90);
  Color::blackColor().setStroke();
  body.setLineWidth(0.4);
  body.stroke();
  drawInteriorWithFrame(frame, controlView);
}

void SCRoundedButtonCell::drawInteriorWithFrame(const Rect& frame, appkit::View& controlView) {
  if (showsState()) {
    ButtonCell::drawInteriorWithFrame(frame, controlView);
    return;
  }
  appkit::GraphicsStateScope state;
  // Set inside the state scope and after the body is painted, so the shadow falls on the interior
  // and not on the body.
  appkit::Shadow({0, 1}, 0.3, Color::colorWithCalibratedWhite(0, 0.5)).set();
  ButtonCell::drawInteriorWithFrame(frame, controlView);
}

SCRoundedButton::SCRoundedButton(const Rect& frame) : Button(frame, std::make_shared<SCRoundedButtonCell>()) {}

std::string SCScanButtonCell::colorWord() const { return keyEquivalent() == "\r" && isEnabled() ? "Blue" : "Grey"; }

// An enabled default button held down gives "GIEScanButtonBluePressed"; a disabled one stays at
// "GIEScanButtonGreyEnabled" even under the pointer.
std::string SCScanButtonCell::stateWord() const {
  if (mouseEntered_ || isHighlighted()) {
    if (!isEnabled()) return "Enabled";
    return isHighlighted() ? "Pressed" : "Highlighted";
  }
  return "Enabled";
}

std::string SCScanButtonCell::imageStem() const { return "GIEScanButton" + colorWord() + stateWord(); }

void SCScanButtonCell::mouseEntered(const appkit::Event&) {
  mouseEntered_ = true;
  redisplay();
}

void SCScanButtonCell::mouseExited(const appkit::Event&) {
  mouseEntered_ = false;
  redisplay();
}

appkit::AttributedString SCScanButtonCell::displayedText() const {
  return whiteOrGrey(ButtonCell::displayedText(), isEnabled());
}

Rect SCScanButtonCell::titleRectForBounds(const Rect& rect) const {
  return ButtonCell::titleRectForBounds(rect).offsetBy(0, 1);
}

void SCScanButtonCell::drawWithFrame(const Rect& frame, appkit::View& controlView) {
  if (showsState()) {
    ButtonCell::drawWithFrame(frame, controlView);
    return;
  }
  const std::string stem = imageStem();
  SCDrawCapsAndRepeatedFill(*SCImageNamed(stem + "-Left"), *SCImageNamed(stem + "-Fill"),
                            *SCImageNamed(stem + "-Right"), frame, frame.minY());
  drawInteriorWithFrame(frame, controlView);
}

SCScanButton::SCScanButton(const Rect& frame) : Button(frame, std::make_shared<SCScanButtonCell>()) {}

// The cast holds because the constructor installs an SCScanButtonCell; giving the button another
// kind of cell would break it.
SCScanButtonCell& SCScanButton::scanCell() const { return static_cast<SCScanButtonCell&>(*cell()); }

void SCScanButton::setTitle(std::string title) {
  Button::setTitle(std::move(title));
  resizeButtonToFit();
}

// A fitted width of 60 becomes 82 and one of 120 stays; the fitted height is replaced by 32 in
// either case.
void SCScanButton::resizeButtonToFit() {
  sizeToFit();
  foundation::Size size = frame().size;
  if (size.width < kMinimumWidth) size.width = kMinimumWidth;
  size.height = kHeight;
  setFrameSize(size);
}

void SCScanButton::awakeFromNib() {
  setShowsBorderOnlyWhileMouseInside(true);
  resizeButtonToFit();
}
