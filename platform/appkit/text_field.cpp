// Text fields and their cells: drawing, editing, formatting.
#include "appkit/text_field.h"

#include <cmath>

#include "appkit/bezier_path.h"
#include "appkit/formatter.h"
#include "appkit/graphics_context.h"
#include "appkit/window.h"

namespace appkit {

using foundation::Rect;
using foundation::Size;

// Splits a line of text between a cell, which holds and draws it, and a field, which turns focus,
// mouse and keyboard events into an edit. Becoming first responder copies the string value into
// the cell's edit text, typing and deleting pass through setEditing, and endEditing turns the
// result into the value. An edit text that is set is what makes the field count as editing, so the
// stored value stays untouched until the edit ends and can be returned to by dropping the edit
// text.
TextFieldCell::TextFieldCell() { setBordered(false); }
TextFieldCell::TextFieldCell(std::string text) {
  setBordered(false);
  setStringValue(std::move(text));
}

void TextFieldCell::setTextColor(const Color& color) {
  if (color == textColor_) return;
  textColor_ = color;
  redisplay();
}

void TextFieldCell::setBackgroundColor(const Color& color) {
  backgroundColor_ = color;
  redisplay();
}

void TextFieldCell::setDrawsBackground(bool draws) {
  drawsBackground_ = draws;
  redisplay();
}

void TextFieldCell::setPlaceholderString(std::string placeholder) {
  placeholder_ = std::move(placeholder);
  redisplay();
}

// No value means not editing, whereas an empty string means editing a text that is currently
// empty.
void TextFieldCell::setEditingText(std::optional<std::string> text) {
  editing_ = std::move(text);
  redisplay();
}

AttributedString TextFieldCell::displayedText() const {
  TextAttributes a = titleAttributes();
  a.foregroundColor = isEnabled() ? textColor_ : textColor_.colorWithAlphaComponent(textColor_.alphaComponent() * 0.5);
  const std::string text = editing_ ? *editing_ : stringValue();
  // Also true while an empty text is being edited, so the placeholder stays until the first
  // character arrives.
  if (text.empty() && !placeholder_.empty()) {
    a.foregroundColor = Color::grayColor();
    return AttributedString(placeholder_, a);
  }
  return AttributedString(text, a);
}

Rect TextFieldCell::titleRectForBounds(const Rect& rect) const {
  return isBezeled() || isBordered() ? rect.insetBy(4, 3) : rect.insetBy(2, 1);
}

void TextFieldCell::drawWithFrame(const Rect& cellFrame, View& controlView) {
  if (drawsBackground_) {
    backgroundColor_.setFill();
    rectFill(cellFrame);
  }
  if (isBezeled() || isBordered()) {
    Color::colorWithCalibratedWhite(isBezeled() ? 0.55 : 0.3, 1).setStroke();
    // A line of width 1 is centred on its path, so moving the path in by half a unit keeps the
    // stroke inside the frame.
    auto border = BezierPath::bezierPathWithRect(cellFrame.insetBy(0.5, 0.5));
    border.setLineWidth(1);
    border.stroke();
  }
  drawInteriorWithFrame(cellFrame, controlView);
}

void TextFieldCell::drawInteriorWithFrame(const Rect& cellFrame, View& controlView) {
  auto context = GraphicsContext::currentContext();
  if (!context) return;
  const AttributedString text = displayedText();
  const Rect r = titleRectForBounds(cellFrame);
  const Size size = text.size();
  // Where the text measures no height, the font's line height stands in, so that the caret of an
  // empty field still has a length.
  const double h = size.height > 0 ? size.height : font().lineHeight();
  // Both branches measure the same whole-number gap from the visual top. With a rectangle 16 high
  // and text 13 high the gap is floor(1.5) = 1, added to minY in a flipped view; otherwise y is
  // maxY - 1 - 13.
  const double y = controlView.isFlipped() ? r.minY() + std::floor((r.height() - h) / 2)
                                           : r.maxY() - std::floor((r.height() - h) / 2) - h;
  context->drawAttributedString(text, Rect(r.minX(), y, r.width(), h + 1));
  // The insertion point, at the end of the text being edited.
  auto window = controlView.window();
  if (editing_ && window && window->isKeyWindow()) {
    // When the edit text is empty, size may be that of the placeholder, so the caret is put at the
    // left edge instead of behind it.
    const double x = r.minX() + (editing_->empty() ? 0 : size.width) + 0.5;
    textColor_.setStroke();
    auto caret = BezierPath();
    caret.moveToPoint({x, y});
    caret.lineToPoint({x, y + h});
    caret.setLineWidth(1);
    caret.stroke();
  }
}

TextField::TextField(const Rect& frame, std::shared_ptr<TextFieldCell> cell)
    : Control(frame, cell ? std::static_pointer_cast<Cell>(cell) : std::make_shared<TextFieldCell>()) {
  // A field to type into unless told otherwise (labels are not).
  if (!cell) {
    setEditable(true);
    setBezeled(true);
    setDrawsBackground(true);
  }
  setStringValue({});
}

std::shared_ptr<TextField> TextField::labelWithString(const std::string& text) {
  auto field = std::make_shared<TextField>();
  field->setStringValue(text);
  field->setEditable(false);
  field->setSelectable(false);
  field->setBezeled(false);
  field->setBordered(false);
  field->setDrawsBackground(false);
  // Sized last, once the text is in and the bezel and border, which decide the text's insets, are
  // off.
  field->sizeToFit();
  return field;
}

// The unchecked cast relies on the field's cell being a TextFieldCell, so a cell of another kind
// must not be put in its place.
TextFieldCell& TextField::textFieldCell() const { return static_cast<TextFieldCell&>(*cell()); }

std::string TextField::editingString() const {
  const auto& editing = textFieldCell().editingText();
  return editing ? *editing : stringValue();
}

bool TextField::becomeFirstResponder() {
  if (!acceptsFirstResponder()) return false;
  // A field that is only selectable takes focus without an edit. One already editing is left
  // alone, which keeps the typed text and spares the delegate a second begin.
  if (isEditable() && !isEditing()) {
    textFieldCell().setEditingText(stringValue());
    if (auto d = delegate()) d->controlTextDidBeginEditing(*this);
  }
  return true;
}

bool TextField::resignFirstResponder() {
  if (!isEditing()) return true;
  // Tells endEditing that focus is on its way out; the window may still name this field as first
  // responder, which would otherwise start a new edit.
  resigning_ = true;
  const bool ended = endEditing(false);
  resigning_ = false;
  return ended;
}

bool TextField::acceptsFirstMouse(const Event*) const { return isEditable(); }

void TextField::mouseDown(const Event& event) {
  // A label lets the click through to the view holding it.
  if (!acceptsFirstResponder()) {
    Responder::mouseDown(event);
    return;
  }
  if (!isEnabled()) return;
  if (auto w = window())
    if (w->firstResponder().get() != this) w->makeFirstResponder(std::static_pointer_cast<Responder>(weak_from_this().lock()));
  (void)event;
}

void TextField::mouseUp(const Event& event) {
  if (!acceptsFirstResponder()) Responder::mouseUp(event);
}

// Returns false, leaving the edit text as it was, when the formatter refuses without an offer. An
// empty replacement counts as no offer, and a replacement is taken without asking the formatter
// again.
bool TextField::setEditing(const std::string& text) {
  std::string accepted = text;
  if (auto f = formatter()) {
    std::string replacement, error;
    if (!f->isPartialStringValid(text, &replacement, &error)) {
      if (replacement.empty()) return false;
      accepted = replacement;
    }
  }
  textFieldCell().setEditingText(accepted);
  if (auto d = delegate()) d->controlTextDidChange(*this);
  return true;
}

void TextField::insertText(const std::string& text) {
  if (!isEditing() || !isEnabled()) return;
  setEditing(editingString() + text);
}

namespace {
// The text without its last UTF-8 character.
std::string withoutLastCharacter(std::string s) {
  if (s.empty()) return s;
  // Steps back over UTF-8 continuation bytes to the lead byte. For "aé", bytes 61 C3 A9, i goes
  // from 2 to 1 and erasing from there leaves "a".
  std::size_t i = s.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) --i;
  s.erase(i);
  return s;
}
}  // namespace

void TextField::doCommand(const std::string& command) {
  if (!isEditing()) {
    Control::doCommand(command);
    return;
  }
  // Keeps the field alive until the command is done, even if the delegate or the action drops its
  // last other owner.
  auto self = weak_from_this().lock();
  if (auto d = delegate())
    if (d->doCommandBySelector(*this, command)) return;
  if (command == "deleteBackward:") {
    setEditing(withoutLastCharacter(editingString()));
  } else if (command == "insertNewline:") {
    endEditing(true);
  } else if (command == "insertTab:" || command == "insertBacktab:") {
    if (endEditing(false))
      if (auto w = window()) w->makeFirstResponder(nullptr);
  } else if (command == "cancelOperation:") {
    abortEditing();
  }
}

bool TextField::validateEditing() { return !isEditing() || endEditing(false); }

// A refused text returns before anything is changed, so the edit simply continues. If the delegate
// accepts it instead, the value is whatever the formatter left in formatted.
bool TextField::endEditing(bool sendsAction) {
  auto self = weak_from_this().lock();
  const std::string text = editingString();
  foundation::PropertyValue value = text;
  if (auto f = formatter()) {
    std::string error;
    foundation::PropertyValue formatted;
    if (!f->getObjectValue(formatted, text, &error)) {
      auto d = delegate();
      if (!d || !d->didFailToFormatString(*this, text, error)) return false;
    }
    value = formatted;
  }
  // Cleared before the value is set and the delegate told, so that in those callbacks the field no
  // longer counts as editing and editingString gives the new value.
  textFieldCell().setEditingText(std::nullopt);
  setObjectValue(value);
  if (auto d = delegate()) d->controlTextDidEndEditing(*this);
  if (sendsAction) sendAction(action(), target().get());
  if (!resigning_ && isEditable() && window() && window()->firstResponder().get() == this)
    textFieldCell().setEditingText(stringValue());  // still first responder: editing goes on
  return true;
}

void TextField::abortEditing() {
  if (!isEditing()) return;
  // Has to come before giving up focus: resignFirstResponder then finds no edit and returns at
  // once, where it would otherwise commit the text being dropped.
  textFieldCell().setEditingText(std::nullopt);
  if (auto w = window())
    if (w->firstResponder().get() == this) w->makeFirstResponder(nullptr);
}

Size TextField::intrinsicContentSize() const { return cell()->cellSize(); }

}  // namespace appkit
