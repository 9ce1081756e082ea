// Buttons and their cells: push buttons, toggles, check boxes and radio
// buttons with a title and an image, drawn in a plain light look unless a
// cell of another class draws them.
#pragma once

#include <memory>
#include <string>

#include "appkit/control.h"

namespace appkit {

enum class ButtonType {
  MomentaryLight = 0,
  PushOnPushOff = 1,
  Toggle = 2,
  Switch = 3,  // a check box
  Radio = 4,
  MomentaryChange = 5,
  OnOff = 6,
  MomentaryPushIn = 7,
};

// Contract.
// - A cell of the check box or radio type shows its state: a box (or dot)
//   beside the title. Toggles and the on/off types change state on each
//   click without showing a box; momentary ones keep theirs.
// - drawWithFrame: bezel (bordered cells), then the image, then the title
//   (drawInteriorWithFrame); a cell that shows its state draws its box with
//   drawImage in the leading 18 points and the title after it.
// - Standard geometry: the title rectangle is the frame inset 6 points
//   horizontally (bordered) or 2, and 18 points more on the leading side for
//   a check box or radio button; cellSize is the title's size plus those
//   insets, at least 21 points high for bordered buttons.
class ButtonCell : public Cell {
 public:
  ButtonCell();
  explicit ButtonCell(std::string title);

  ButtonType buttonType() const { return type_; }
  void setButtonType(ButtonType type) { type_ = type; }
  bool showsState() const { return type_ == ButtonType::Switch || type_ == ButtonType::Radio; }
  bool changesStateOnClick() const;

  foundation::Size cellSize() const override;
  foundation::Rect titleRectForBounds(const foundation::Rect& rect) const override;
  foundation::Rect imageRectForBounds(const foundation::Rect& rect) const override;
  void drawWithFrame(const foundation::Rect& cellFrame, View& controlView) override;
  void drawInteriorWithFrame(const foundation::Rect& cellFrame, View& controlView) override;
  // Draws the title in the frame (centred vertically); returns where it went.
  virtual foundation::Rect drawTitle(const AttributedString& title, const foundation::Rect& frame, View& controlView);
  // Draws the cell's image, or for a check box or radio button its box.
  virtual void drawImage(const std::shared_ptr<Image>& image, const foundation::Rect& frame, View& controlView);
  virtual void drawBezelWithFrame(const foundation::Rect& frame, View& controlView);

 private:
  ButtonType type_ = ButtonType::MomentaryPushIn;
};

class Button : public Control {
 public:
  explicit Button(const foundation::Rect& frame = {}, std::shared_ptr<ButtonCell> cell = nullptr);

  ButtonCell& buttonCell() const;
  std::string title() const { return cell()->title(); }
  virtual void setTitle(std::string title);
  const AttributedString& attributedTitle() const { return cell()->attributedTitle(); }
  void setAttributedTitle(AttributedString title);
  std::shared_ptr<Image> image() const { return cell()->image(); }
  void setImage(std::shared_ptr<Image> image) { cell()->setImage(std::move(image)); }
  int state() const { return cell()->state(); }
  void setState(int state) { cell()->setState(state); }
  void setButtonType(ButtonType type) { buttonCell().setButtonType(type); }
  const std::string& keyEquivalent() const { return cell()->keyEquivalent(); }
  void setKeyEquivalent(std::string key) { cell()->setKeyEquivalent(std::move(key)); }
  bool isBordered() const { return cell()->isBordered(); }
  void setBordered(bool bordered) { cell()->setBordered(bordered); }
  bool showsBorderOnlyWhileMouseInside() const { return cell()->showsBorderOnlyWhileMouseInside(); }
  void setShowsBorderOnlyWhileMouseInside(bool shows) { cell()->setShowsBorderOnlyWhileMouseInside(shows); }
  // A click sets the state of a check box, a toggle or an on/off button.
  bool clickChangesState() const override;
};

}  // namespace appkit
