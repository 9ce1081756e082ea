// Text cells with a fixed look.
#include "lumiro/app/SCTextCells.h"

#include "appkit/graphics_context.h"
#include "appkit/window.h"

using appkit::Color;
using appkit::Shadow;

namespace {
// The standard interior in the colour, under the shadow.
void drawWith(appkit::TextFieldCell& cell, const Color& text, const Shadow& shadow, const foundation::Rect& frame,
              appkit::View& view) {
  // Restores the graphics state when the function returns, so the shadow does not reach whatever
  // is drawn next.
  appkit::GraphicsStateScope state;
  cell.setTextColor(text);
  shadow.set();
  // The qualified name bypasses virtual dispatch; a plain call would land in the override that
  // called this function and recurse without end.
  cell.appkit::TextFieldCell::drawInteriorWithFrame(frame, view);
}
}  // namespace

void SCWhiteTextShadowBelowCell::drawInteriorWithFrame(const foundation::Rect& frame, appkit::View& view) {
  drawWith(*this, Color::whiteColor(), Shadow({0, -1}, 0.3, Color::colorWithCalibratedWhite(0, 0.4)), frame, view);
}

void SCWhiteTextShadowAboveCell::drawInteriorWithFrame(const foundation::Rect& frame, appkit::View& view) {
  drawWith(*this, Color::whiteColor(), Shadow({0, 1}, 0.3, Color::colorWithCalibratedWhite(0, 0.4)), frame, view);
}

void SCEtchedTextCell::setShadowColor(const Color& color) {
  shadowColor_ = color;
  redisplay();
}

// A view that is in no window counts as inactive.
bool SCEtchedTextCell::isActiveIn(const appkit::View& view) const {
  auto window = view.window();
  return isEnabled() && window && window->isKeyWindow();
}

void SCEtchedTextCell::drawInteriorWithFrame(const foundation::Rect& frame, appkit::View& view) {
  // Read once, so that the text colour and the shadow's alpha come from the same state.
  const bool active = isActiveIn(view);
  drawWith(*this, active ? Color::blackColor() : Color::darkGrayColor(),
           Shadow({0, -1}, 0.3, shadowColor_.colorWithAlphaComponent(active ? 0.4 : 0.2)), frame, view);
}

// The cast is unchecked and relies on the constructor having installed an SCEtchedTextCell; the
// field's cell must stay of that type.
void SCEtchedText::setShadowColor(const Color& color) { static_cast<SCEtchedTextCell&>(*cell()).setShadowColor(color); }

void SCEtchedText::awakeFromNib() { setShadowColor(Color::whiteColor()); }

void SCCustomTextField::setObjectValue(foundation::PropertyValue value) {
  TextField::setObjectValue(std::move(value));
  // The superview is marked only after the field holds its new value; a field without a superview
  // just updates itself.
  if (auto super = superview()) super->setNeedsDisplay(true);
}

void SCCustomTextField::setNeedsDisplay(bool needsDisplay) {
  TextField::setNeedsDisplay(needsDisplay);
  // Clearing the mark after drawing leaves the superview alone.
  if (needsDisplay)
    if (auto super = superview()) super->setNeedsDisplay(true);
}
