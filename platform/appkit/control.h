// Controls: views that show and change a value through their cell, and send
// their action to their target when the user acts on them.
#pragma once

#include <memory>
#include <string>

#include "appkit/cell.h"
#include "appkit/view.h"

namespace appkit {

class TrackingArea;

// Contract.
// - A control holds one cell, which draws it (drawRect draws the cell over
//   the bounds) and keeps its value and states; the accessors here forward to
//   it. Controls are flipped.
// - Clicking: a mouse-down on an enabled control highlights the cell; the
//   highlight follows the mouse into and out of the bounds while it is
//   dragged; a mouse-up inside clears the highlight, moves a cell that shows
//   or toggles its state to its next state and sends the action. A mouse-up
//   outside only clears the highlight. A disabled control ignores the mouse.
// - A key equivalent (the cell's, matched against the key's characters
//   ignoring modifiers and the modifier mask) clicks the control.
// - While the cell shows its border only with the mouse inside, the control
//   tracks the mouse over its bounds and passes entering and leaving to it.
class Control : public View {
 public:
  explicit Control(const foundation::Rect& frame = {}, std::shared_ptr<Cell> cell = nullptr);
  ~Control() override;

  const std::shared_ptr<Cell>& cell() const { return cell_; }
  void setCell(std::shared_ptr<Cell> cell);

  bool isEnabled() const { return cell_->isEnabled(); }
  virtual void setEnabled(bool enabled);
  const foundation::PropertyValue& objectValue() const { return cell_->objectValue(); }
  virtual void setObjectValue(foundation::PropertyValue value);
  std::string stringValue() const { return cell_->stringValue(); }
  void setStringValue(std::string value) { setObjectValue(std::move(value)); }
  double doubleValue() const { return cell_->doubleValue(); }
  void setDoubleValue(double value);
  long integerValue() const { return cell_->integerValue(); }
  void setIntegerValue(long value) { setObjectValue(static_cast<std::int64_t>(value)); }
  std::shared_ptr<Formatter> formatter() const { return cell_->formatter(); }
  void setFormatter(std::shared_ptr<Formatter> formatter) { cell_->setFormatter(std::move(formatter)); }
  Font font() const { return cell_->font(); }
  void setFont(std::optional<Font> font) { cell_->setFont(std::move(font)); }
  TextAlignment alignment() const { return cell_->alignment(); }
  void setAlignment(TextAlignment alignment) { cell_->setAlignment(alignment); }
  long tag() const { return cell_->tag(); }
  void setTag(long tag) { cell_->setTag(tag); }
  std::shared_ptr<foundation::Object> target() const { return cell_->target(); }
  void setTarget(const std::shared_ptr<foundation::Object>& target) { cell_->setTarget(target); }
  const std::string& action() const { return cell_->action(); }
  void setAction(std::string action) { cell_->setAction(std::move(action)); }
  bool isContinuous() const { return cell_->isContinuous(); }
  void setContinuous(bool continuous) { cell_->setContinuous(continuous); }
  bool ignoresMultipleClicks() const { return ignoresMultipleClicks_; }
  void setIgnoresMultipleClicks(bool ignores) { ignoresMultipleClicks_ = ignores; }

  // Sends the action to the target (the responder chain with none); false
  // when nobody took it or there is no action.
  virtual bool sendAction(const std::string& action, foundation::Object* target);
  // As a click would: next state, then the action (an enabled control only).
  virtual void performClick(const void* sender = nullptr);
  // The size the cell wants, at the current origin.
  virtual void sizeToFit();

  bool isFlipped() const override { return true; }
  void drawRect(const foundation::Rect& dirtyRect) override;
  void mouseDown(const Event& event) override;
  void mouseDragged(const Event& event) override;
  void mouseUp(const Event& event) override;
  void mouseEntered(const Event& event) override;
  void mouseExited(const Event& event) override;
  bool performKeyEquivalent(const Event& event) override;
  void updateTrackingAreas() override;

 protected:
  // Whether a click moves the cell to its next state (buttons decide).
  virtual bool clickChangesState() const { return false; }
  // Sets up or removes the tracking of the mouse over the bounds.
  void updateBorderTracking();
  bool isTrackingMouse() const { return tracking_; }
  void endTracking() { tracking_ = false; }

 private:
  std::shared_ptr<Cell> cell_;
  std::shared_ptr<TrackingArea> borderArea_;
  bool tracking_ = false;
  bool ignoresMultipleClicks_ = true;
};

}  // namespace appkit
