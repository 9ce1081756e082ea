// Cells: values, titles, states, and the standard drawing of a title.
#include "appkit/cell.h"

#include <cmath>

#include "appkit/event.h"
#include "appkit/formatter.h"
#include "appkit/graphics_context.h"
#include "appkit/image.h"
#include "appkit/view.h"

namespace appkit {

using foundation::Rect;
using foundation::Size;

// Keeps the value, title, look and state that a control shows, and draws them as one line of text.
// Setters that affect the look store the new value and then call redisplay, which does nothing
// until a control view is set. Measuring and drawing both start from displayedText, so cellSize
// and drawInteriorWithFrame work on the same string with the same attributes.
Cell::Cell() = default;
Cell::Cell(std::string title) : title_(std::move(title)) {}
Cell::~Cell() = default;

void Cell::setObjectValue(foundation::PropertyValue value) {
  value_ = std::move(value);
  redisplay();
}

// The formatter has the first say; when it yields no string, the value is read as if there were no
// formatter.
std::string Cell::stringValue() const {
  if (formatter_)
    if (auto s = formatter_->stringForObjectValue(value_)) return *s;
  const foundation::Value* v = value_.value();
  if (v && v->isReal()) {
    // Whole numbers without a fraction, as a number's description reads.
    const double d = v->doubleValue();
    // So 3.0 reads "3", while 2.5 falls through to the value's own string. Below 1e15 the cast
    // fits in 64 bits and a double still holds whole numbers exactly.
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) return std::to_string(std::int64_t(d));
  }
  return value_.stringValue();
}

void Cell::setFormatter(std::shared_ptr<Formatter> formatter) {
  formatter_ = std::move(formatter);
  redisplay();
}

void Cell::setTitle(std::string title) {
  // Read before title_ is replaced. Only the first character's attributes survive, so the later
  // runs of a styled title lose theirs.
  TextAttributes attributes = title_.attributesAtIndex(0);
  title_ = AttributedString(std::move(title), attributes);
  redisplay();
}

void Cell::setAttributedTitle(AttributedString title) {
  title_ = std::move(title);
  redisplay();
}

Font Cell::font() const { return font_.value_or(Font(Font::systemFontFamily(), Font::systemFontSize())); }

void Cell::setFont(std::optional<Font> font) {
  font_ = std::move(font);
  redisplay();
}

void Cell::setAlignment(TextAlignment alignment) {
  alignment_ = alignment;
  redisplay();
}

void Cell::setImage(std::shared_ptr<Image> image) {
  image_ = std::move(image);
  redisplay();
}

void Cell::setBordered(bool bordered) {
  bordered_ = bordered;
  redisplay();
}

void Cell::setBezeled(bool bezeled) {
  bezeled_ = bezeled;
  redisplay();
}

void Cell::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  // The member goes in together with its key, and nothing else here writes enabled_. The test
  // above keeps an unchanged value from getting this far.
  setAutomatically("enabled", enabled_, enabled);
  redisplay();
}

void Cell::setHighlighted(bool highlighted) {
  if (highlighted_ == highlighted) return;
  highlighted_ = highlighted;
  redisplay();
}

void Cell::setState(int state) {
  // Any other number is folded before the comparison: 5 becomes -1 when mixed is allowed and 1
  // when not, so a cell already in that state sees no change.
  if (state != kOnState && state != kOffState) state = allowsMixed_ ? kMixedState : kOnState;
  if (state_ == state) return;
  setAutomatically("state", state_, state);
  redisplay();
}

int Cell::nextState() const {
  if (state_ == kOffState) return kOnState;
  if (state_ == kOnState && allowsMixed_) return kMixedState;
  // Reached from mixed, and from on when mixed is not allowed. A cell left in the mixed state
  // after mixed was disallowed therefore still goes to off.
  return kOffState;
}

void Cell::redisplay() const {
  if (controlView_) controlView_->setNeedsDisplay(true);
}

TextAttributes Cell::titleAttributes() const {
  TextAttributes a = title_.attributesAtIndex(0);
  if (!a.font) a.font = font();
  if (a.alignment == TextAlignment::Natural) a.alignment = alignment_;
  // The enabled state only colours text that has no colour of its own; an explicit colour stays
  // the same on a disabled cell.
  if (!a.foregroundColor) a.foregroundColor = enabled_ ? Color::blackColor() : Color::grayColor();
  return a;
}

AttributedString Cell::displayedText() const {
  if (!title_.string().empty()) {
    AttributedString s = title_;
    // Runs without a font or colour of their own take the cell's.
    const TextAttributes base = titleAttributes();
    // Walks the runs of title_ but writes to the copy, so filling in attributes changes neither
    // the stored title nor the runs being read.
    for (const auto& run : title_.runs()) {
      TextAttributes a = run.attributes;
      if (!a.font) a.font = base.font;
      if (!a.foregroundColor) a.foregroundColor = base.foregroundColor;
      if (a.alignment == TextAlignment::Natural) a.alignment = base.alignment;
      s.setAttributes(a, run.start, run.length);
    }
    return s;
  }
  // Without a title the value is shown, still styled by the empty title's attributes and the
  // cell's defaults.
  return AttributedString(stringValue(), titleAttributes());
}

Size Cell::cellSize() const {
  const Size text = displayedText().size();
  // These are twice the insets of drawingRectForBounds, so a frame of this size leaves room for
  // the text. Text of 40.2 by 15.5 gives 47 by 22 with a border and 45 by 18 without.
  const double inset = bordered_ || bezeled_ ? 6 : 4;
  return {std::ceil(text.width + inset), std::ceil(text.height + (bordered_ || bezeled_ ? 6 : 2))};
}

Rect Cell::drawingRectForBounds(const Rect& rect) const {
  const double inset = bordered_ || bezeled_ ? 3 : 2;
  return rect.insetBy(inset, bordered_ || bezeled_ ? 3 : 1);
}

Rect Cell::titleRectForBounds(const Rect& rect) const { return drawingRectForBounds(rect); }

Rect Cell::imageRectForBounds(const Rect& rect) const { return drawingRectForBounds(rect); }

void Cell::drawWithFrame(const Rect& cellFrame, View& controlView) { drawInteriorWithFrame(cellFrame, controlView); }

void Cell::drawInteriorWithFrame(const Rect& cellFrame, View& controlView) {
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  const AttributedString text = displayedText();
  const Rect r = titleRectForBounds(cellFrame);
  // With a title rectangle from 0 to 20 and text 15 high, the margin is floor(2.5) = 2, so y is 2
  // in a flipped view and 20 - 2 - 15 = 3 otherwise. Taller text gets a negative margin and sticks
  // out at both ends.
  const double h = text.size().height;
  // One line, centred vertically in the title rectangle.
  const double y = controlView.isFlipped() ? r.minY() + std::floor((r.height() - h) / 2)
                                           : r.maxY() - std::floor((r.height() - h) / 2) - h;
  context->drawAttributedString(text, Rect(r.minX(), y, r.width(), h + 1));
}

void Cell::setShowsBorderOnlyWhileMouseInside(bool shows) {
  showsBorderOnlyWhileMouseInside_ = shows;
  // The flag must be stored first, because a control reads it back from the cell during this call.
  if (controlView_) controlView_->updateTrackingAreas();  // a control tracks the mouse for it
}

void Cell::mouseEntered(const Event&) {}
void Cell::mouseExited(const Event&) {}

}  // namespace appkit
