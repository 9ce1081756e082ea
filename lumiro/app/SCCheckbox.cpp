// The drawn check box.
#include "lumiro/app/SCCheckbox.h"

#include "appkit/bezier_path.h"
#include "appkit/gradient.h"
#include "appkit/graphics_context.h"

using appkit::Color;
using foundation::Rect;

// Draws a check box cell by hand, title and box, and keeps the title of the button that uses it
// white. The button installs the cell in its constructor and rewrites its attributed title on each
// change, while the cell takes the title's colour from the enabled state at drawing time.
SCCheckboxCell::SCCheckboxCell() { setButtonType(appkit::ButtonType::Switch); }

SCCheckboxCell::SCCheckboxCell(std::string title) : ButtonCell(std::move(title)) {
  setButtonType(appkit::ButtonType::Switch);
}

Rect SCCheckboxCell::drawTitle(const appkit::AttributedString& title, const Rect& frame, appkit::View& controlView) {
  appkit::TextAttributes a = attributedTitle().attributesAtIndex(0);
  if (!a.font) a.font = font();
  a.foregroundColor = isEnabled() ? Color::whiteColor() : Color::grayColor();
  // Restores the graphics state on return, so the shadow does not reach later drawing.
  appkit::GraphicsStateScope state;
  appkit::Shadow({0, -1}, 0.3, Color::colorWithCalibratedWhite(0, 0.5)).set();
  ButtonCell::drawTitle(appkit::AttributedString(title.string(), a), frame, controlView);
  return frame;
}

// A frame at (0, 0) of 18 by 18 becomes (3, 3, 12, 12) after the inset and (2, 4, 12, 12) after
// the move.
Rect SCCheckboxCell::boxRectForFrame(const Rect& frame) { return frame.insetBy(3, 3).offsetBy(-1, 1); }

void SCCheckboxCell::drawImage(const std::shared_ptr<appkit::Image>& image, const Rect& frame,
                               appkit::View& controlView) {
  if (!showsState()) {
    ButtonCell::drawImage(image, frame, controlView);
    return;
  }
  const Rect box = boxRectForFrame(frame);
  auto outline = appkit::BezierPath::bezierPathWithRoundedRect(box, box.height() / 6, box.height() / 6);
  Color::colorWithCalibratedWhite(20.0 / 255, 1).setStroke();
  outline.setLineWidth(0.9);
  outline.stroke();
  const Color light = Color::colorWithCalibratedWhite(100.0 / 255, 1), dark = Color::colorWithCalibratedWhite(40.0 / 255, 1);
  // Filling after the stroke covers the inner half of the outline, so about 0.45 of its width
  // stays visible.
  appkit::Gradient(isHighlighted() ? dark : light, isHighlighted() ? light : dark).drawInBezierPath(outline, 80);
  // Only off stops here; a mixed state gets the check mark too.
  if (state() == appkit::kOffState) return;
  appkit::BezierPath check;
  // For the box (2, 4, 12, 12) the mark runs through (12, 5), (6.8, 13) and (4, 10).
  check.moveToPoint({box.maxX() - 2, box.minY() + 1});
  check.lineToPoint({box.minX() + box.width() / 2.5, box.maxY() - 3});
  check.lineToPoint({box.minX() + 2, box.minY() + box.height() * 0.5});
  check.setLineWidth(2);
  Color::whiteColor().setStroke();
  check.stroke();
}

SCCheckbox::SCCheckbox(const Rect& frame) : Button(frame, std::make_shared<SCCheckboxCell>()) {}

void SCCheckbox::setTitle(std::string title) {
  appkit::TextAttributes a = cell()->attributedTitle().attributesAtIndex(0);
  a.foregroundColor = Color::whiteColor();
  setAttributedTitle(appkit::AttributedString(std::move(title), a));
}

// Sends the loaded title through setTitle, as it has not yet been given the white foreground.
void SCCheckbox::awakeFromNib() { setTitle(title()); }
