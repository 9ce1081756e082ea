// Text fields: a line of text shown by a text field cell, edited in place
// when the field is first responder, checked by the cell's formatter as it
// is typed and when the editing ends.
#pragma once

#include <memory>
#include <string>

#include "appkit/control.h"

namespace appkit {

class TextField;

// The field's delegate; every operation is optional. Not retained.
class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual void controlTextDidBeginEditing(TextField&) {}
  virtual void controlTextDidChange(TextField&) {}
  virtual void controlTextDidEndEditing(TextField&) {}
  // The formatter refused the finished text; true takes it anyway (as the
  // formatter's value), false keeps the field editing.
  virtual bool didFailToFormatString(TextField&, const std::string& string, const std::string& errorDescription) {
    (void)string;
    (void)errorDescription;
    return false;
  }
  // A command while editing ("insertTab:", "insertNewline:", ...); true when
  // the delegate handled it.
  virtual bool doCommandBySelector(TextField&, const std::string& command) {
    (void)command;
    return false;
  }
};

// Contract.
// - Drawing: background (when drawn), a bezel or border, then the text
//   (drawInteriorWithFrame) in the text colour, the placeholder in grey when
//   the text is empty.
class TextFieldCell : public Cell {
 public:
  TextFieldCell();
  explicit TextFieldCell(std::string text);

  const Color& textColor() const { return textColor_; }
  void setTextColor(const Color& color);
  const Color& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const Color& color);
  bool drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(bool draws);
  const std::string& placeholderString() const { return placeholder_; }
  void setPlaceholderString(std::string placeholder);

  AttributedString displayedText() const override;
  foundation::Rect titleRectForBounds(const foundation::Rect& rect) const override;
  void drawWithFrame(const foundation::Rect& cellFrame, View& controlView) override;
  void drawInteriorWithFrame(const foundation::Rect& cellFrame, View& controlView) override;

  // While the field edits, the cell shows the text being edited.
  void setEditingText(std::optional<std::string> text);
  const std::optional<std::string>& editingText() const { return editing_; }

 private:
  Color textColor_ = Color::blackColor();
  Color backgroundColor_ = Color::whiteColor();
  bool drawsBackground_ = false;
  std::string placeholder_;
  std::optional<std::string> editing_;
};

// Contract.
// - A label (neither editable nor selectable) passes the mouse on to its
//   next responder.
// - A field made with the standard cell is editable, bezeled and draws its
//   background; one made with a cell of another class keeps the cell's
//   settings (not editable by default).
// - An editable or selectable field accepts first responder; becoming it
//   starts editing with the current string. Typed text is appended (the
//   insertion point stays at the end); delete backward removes the last
//   character. With a formatter every new text is asked about first: a
//   refused text is dropped, or replaced by the formatter's offer.
// - Editing ends with Return (or Enter), Tab, losing first responder or
//   validateEditing: the formatter's value of the text becomes the value
//   (without one, the text does); when the formatter refuses, the delegate
//   decides, and a refusal keeps the field editing (and first responder).
//   Then the delegate is told and the action is sent (for Return).
// - Escape (cancelOperation) or abortEditing drops the edit.
class TextField : public Control {
 public:
  explicit TextField(const foundation::Rect& frame = {}, std::shared_ptr<TextFieldCell> cell = nullptr);
  // A label: not editable, not bezeled, no background.
  static std::shared_ptr<TextField> labelWithString(const std::string& text);

  TextFieldCell& textFieldCell() const;
  bool isEditable() const { return cell()->isEditable(); }
  void setEditable(bool editable) { cell()->setEditable(editable); }
  bool isSelectable() const { return cell()->isSelectable(); }
  void setSelectable(bool selectable) { cell()->setSelectable(selectable); }
  const Color& textColor() const { return textFieldCell().textColor(); }
  void setTextColor(const Color& color) { textFieldCell().setTextColor(color); }
  bool isBezeled() const { return cell()->isBezeled(); }
  void setBezeled(bool bezeled) { cell()->setBezeled(bezeled); }
  bool isBordered() const { return cell()->isBordered(); }
  void setBordered(bool bordered) { cell()->setBordered(bordered); }
  bool drawsBackground() const { return textFieldCell().drawsBackground(); }
  void setDrawsBackground(bool draws) { textFieldCell().setDrawsBackground(draws); }
  const Color& backgroundColor() const { return textFieldCell().backgroundColor(); }
  void setBackgroundColor(const Color& color) { textFieldCell().setBackgroundColor(color); }
  void setPlaceholderString(std::string placeholder) { textFieldCell().setPlaceholderString(std::move(placeholder)); }

  void setDelegate(const std::shared_ptr<TextFieldDelegate>& delegate) { delegate_ = delegate; }
  std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }

  bool isEditing() const { return textFieldCell().editingText().has_value(); }
  // The text being edited (the string value when not editing).
  std::string editingString() const;
  // Ends editing as Return would (without the action); false when the
  // formatter and the delegate refused the text.
  bool validateEditing();
  void abortEditing();

  bool acceptsFirstResponder() const override { return isEditable() || isSelectable(); }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  bool acceptsFirstMouse(const Event* event) const override;
  void mouseDown(const Event& event) override;
  void mouseUp(const Event& event) override;
  void insertText(const std::string& text) override;
  void doCommand(const std::string& command) override;
  foundation::Size intrinsicContentSize() const override;

 private:
  bool setEditing(const std::string& text);
  bool endEditing(bool sendsAction);
  std::weak_ptr<TextFieldDelegate> delegate_;
  bool resigning_ = false;
};

}  // namespace appkit
