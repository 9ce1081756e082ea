// Buttons: the standard cell's geometry and look, and the button's title.
#include "appkit/button.h"

#include <cmath>

#include "appkit/bezier_path.h"
#include "appkit/gradient.h"
#include "appkit/graphics_context.h"
#include "appkit/image.h"

namespace appkit {

using foundation::Point;
using foundation::Rect;
using foundation::Size;

namespace {
// The title and image rectangles and the cell's width all reserve this strip, so they must change
// together. It holds the 12-unit box that drawImage places 3 in, with 3 left after it.
constexpr double kStateBoxWidth = 18;
}

// Bordered is the starting value, but cells that show their state get neither a bezel nor the
// wider bordered insets.
ButtonCell::ButtonCell() { setBordered(true); }
ButtonCell::ButtonCell(std::string title) : Cell(std::move(title)) { setBordered(true); }

// A radio button answers true only while off, so clicking one that is already on leaves it on.
// Button::clickChangesState passes this answer on.
bool ButtonCell::changesStateOnClick() const {
  switch (type_) {
    case ButtonType::PushOnPushOff:
    case ButtonType::Toggle:
    case ButtonType::Switch:
    case ButtonType::OnOff:
      return true;
    case ButtonType::Radio:
      return state() == kOffState;  // a radio button is turned off by another
    default:
      return false;
  }
}

// The padding matches titleRectForBounds: 12 is its inset of 6 on both sides, 4 its inset of 2. A
// bordered cell with 40 by 14 text needs 52 by 21, the height coming from the 21 minimum. One
// showing its state needs 40 + 4 + 18 = 62 by 18. Results are rounded up so that fractional text
// sizes still fit.
Size ButtonCell::cellSize() const {
  const Size text = displayedText().size();
  double w = text.width + (isBordered() && !showsState() ? 12 : 4);
  if (showsState()) w += kStateBoxWidth;
  if (image() && !showsState()) w += image()->size().width + 4;
  double h = text.height + 4;
  if (isBordered() && !showsState()) h = std::max(h, 21.0);
  if (image()) h = std::max(h, image()->size().height + 4);
  return {std::ceil(w), std::ceil(h)};
}

Rect ButtonCell::titleRectForBounds(const Rect& rect) const {
  const double inset = isBordered() && !showsState() ? 6 : 2;
  Rect r = rect.insetBy(inset, 2);
  if (showsState()) {
    r.origin.x += kStateBoxWidth;
    r.size.width -= kStateBoxWidth;
  }
  return r;
}

// When state is shown, this is the leading strip, cut to the width of narrow cells and kept at
// full height so that drawImage can centre its box vertically.
Rect ButtonCell::imageRectForBounds(const Rect& rect) const {
  if (showsState()) return Rect(rect.minX(), rect.minY(), std::min(kStateBoxWidth, rect.width()), rect.height());
  return rect.insetBy(isBordered() ? 6 : 2, 2);
}

void ButtonCell::drawBezelWithFrame(const Rect& frame, View&) {
  // A plain light bezel; darker while pressed.
  const Rect r = frame.insetBy(1.5, 2.5);
  auto path = BezierPath::bezierPathWithRoundedRect(r, 4, 4);
  const double top = isHighlighted() ? 0.75 : 0.98, bottom = isHighlighted() ? 0.65 : 0.88;
  Gradient(Color::colorWithCalibratedWhite(top, 1), Color::colorWithCalibratedWhite(bottom, 1))
      .drawInBezierPath(path, 90);
  Color::colorWithCalibratedWhite(0.6, 1).setStroke();
  // The insets of 1.5 and 2.5 put the path on half units, so in a whole-number frame this stroke
  // covers whole ones, from 1 to 2 in from each side.
  path.setLineWidth(1);
  path.stroke();
}

// A cell that shows its state draws the box and mark and returns before looking at the image, so a
// null image is fine there.
void ButtonCell::drawImage(const std::shared_ptr<Image>& image, const Rect& frame, View& controlView) {
  if (showsState()) {
    // The standard box: 12 points, centred in the leading area.
    const Rect box(frame.minX() + 3, frame.midY() - 6, 12, 12);
    auto path = type_ == ButtonType::Radio ? BezierPath::bezierPathWithOvalInRect(box)
                                           : BezierPath::bezierPathWithRoundedRect(box, 2, 2);
    Color::colorWithCalibratedWhite(isHighlighted() ? 0.8 : 1, 1).setFill();
    path.fill();
    Color::colorWithCalibratedWhite(0.45, 1).setStroke();
    path.setLineWidth(1);
    path.stroke();
    if (state() != kOffState) {
      Color::colorWithCalibratedWhite(0.15, 1).setFill();
      Color::colorWithCalibratedWhite(0.15, 1).setStroke();
      if (type_ == ButtonType::Radio) {
        // An inset of 3.5 on each side of the 12-unit box leaves a dot 5 across.
        BezierPath::bezierPathWithOvalInRect(box.insetBy(3.5, 3.5)).fill();
      } else {
        // A tick when on; a dash when mixed (a filled square reads as mixed).
        BezierPath mark;
        const bool up = !controlView.isFlipped();
        // Takes y as measured down from the box's top edge and mirrors it for unflipped views, so
        // the tick stays upright in both. With a box from 10 to 22, y = 9.5 becomes 19.5 when
        // flipped and 12.5 when not.
        auto at = [&](double x, double y) { return foundation::Point{box.minX() + x, up ? box.maxY() - y : box.minY() + y}; };
        if (state() == kOnState) {
          mark.moveToPoint(at(2.5, 6.5));
          mark.lineToPoint(at(5, 9.5));
          mark.lineToPoint(at(9.8, 2.5));
        } else {
          mark.moveToPoint(at(3, 6));
          mark.lineToPoint(at(9, 6));
        }
        mark.setLineWidth(2);
        mark.setLineCapStyle(LineCapStyle::Round);
        mark.setLineJoinStyle(LineJoinStyle::Round);
        mark.stroke();
      }
    }
    return;
  }
  if (!image) return;
  const Size s = image->size();
  // The image keeps its own size and may extend past a smaller frame. Rounding down puts its
  // corner on whole units: a centre of 20 and a width of 15 give 12, not 12.5.
  const Rect r(std::floor(frame.midX() - s.width / 2), std::floor(frame.midY() - s.height / 2), s.width, s.height);
  image->drawInRect(r, {}, CompositingOperation::SourceOver, isEnabled() ? 1.0 : 0.5, controlView.isFlipped());
}

Rect ButtonCell::drawTitle(const AttributedString& title, const Rect& frame, View& controlView) {
  auto context = GraphicsContext::currentContext();
  // This also guards attributesAtIndex(0) below, which needs a first character.
  if (!context || title.string().empty()) return frame;
  const double h = title.size().height;
  // Both branches leave the same rounded gap above the text. For a frame from 0 to 21 and text 14
  // high the gap is 3, so y is 3 when flipped and 21 - 3 - 14 = 4 when not.
  const double y = controlView.isFlipped() ? frame.minY() + std::floor((frame.height() - h) / 2)
                                           : frame.maxY() - std::floor((frame.height() - h) / 2) - h;
  AttributedString centred = title;
  TextAttributes a = title.attributesAtIndex(0);
  // Only natural alignment is turned into centred. An explicit choice is kept, and a title beside
  // a state box stays next to it.
  if (a.alignment == TextAlignment::Natural && !showsState()) {
    a.alignment = TextAlignment::Center;
    centred.setAttributes(a, 0, title.length());
  }
  const Rect r(frame.minX(), y, frame.width(), h + 1);
  context->drawAttributedString(centred, r);
  return r;
}

void ButtonCell::drawInteriorWithFrame(const Rect& cellFrame, View& controlView) {
  drawTitle(displayedText(), titleRectForBounds(cellFrame), controlView);
}

// Later steps paint over earlier ones, so the bezel must come first and the title last.
void ButtonCell::drawWithFrame(const Rect& cellFrame, View& controlView) {
  if (isBordered() && !showsState()) drawBezelWithFrame(cellFrame, controlView);
  if (showsState() || image()) drawImage(image(), imageRectForBounds(cellFrame), controlView);
  drawInteriorWithFrame(cellFrame, controlView);
}

// A null cell is replaced by a new ButtonCell.
Button::Button(const Rect& frame, std::shared_ptr<ButtonCell> cell)
    : Control(frame, cell ? std::static_pointer_cast<Cell>(std::move(cell)) : std::make_shared<ButtonCell>()) {}

// The cast is unchecked, so call this only while the cell is a ButtonCell. clickChangesState tests
// the type instead and answers false for other cells.
ButtonCell& Button::buttonCell() const { return static_cast<ButtonCell&>(*cell()); }

void Button::setTitle(std::string title) { cell()->setTitle(std::move(title)); }

void Button::setAttributedTitle(AttributedString title) { cell()->setAttributedTitle(std::move(title)); }

bool Button::clickChangesState() const {
  auto* c = dynamic_cast<ButtonCell*>(cell().get());
  return c && c->changesStateOnClick();
}

}  // namespace appkit
