// What the three edit panels share: their section box built in code (a
// title bar over a content area whose lower part is the auxiliary row), and
// the one-way-each-side link between a control's value and a property of an
// observable object, through a value transformer registered by name.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "appkit/control.h"
#include "appkit/layout_constraint.h"
#include "appkit/view.h"
#include "foundation/key_value.h"
#include "lumiro/pages/SCCollapsibleBox.h"

// A view whose y grows downwards, so that rows are placed from the top.
class SCFlippedView : public appkit::View {
 public:
  using appkit::View::View;
  bool isFlipped() const override { return true; }
};

// Contract.
// - The box is kSectionWidth wide and as high as its title bar plus its
//   content while open (kTitleHeight closed); the box's own height
//   constraint follows the content height constraint as the box animates.
// - content holds the rows from its top; auxiliary is the row under them,
//   contentHeight from the top.
struct SCEditSection {
  std::shared_ptr<SCCollapsibleBox> box;
  std::shared_ptr<SCFlippedView> content;
  std::shared_ptr<SCFlippedView> auxiliary;
  std::shared_ptr<appkit::LayoutConstraint> boxHeight;
  foundation::KeyValueObservation followContentHeight;

  static constexpr double kSectionWidth = 240;
  static constexpr double kTitleHeight = 28;

  static std::unique_ptr<SCEditSection> make(const std::string& title, double contentHeight, double auxiliaryHeight);
};

// Contract.
// - The control shows the value at keyPath of the object (transformed by the
//   named transformer when one is registered), now and on every change.
// - push() writes the control's value back (reverse-transformed).
// - Ends when reset or destroyed; a new object re-links it.
class SCValueLink {
 public:
  SCValueLink(std::shared_ptr<appkit::Control> control, std::string keyPath, std::string transformerName = {});
  void setObject(const std::shared_ptr<foundation::Object>& object);
  const std::shared_ptr<foundation::Object> object() const { return object_.lock(); }
  void push();
  void pull();
  const std::shared_ptr<appkit::Control>& control() const { return control_; }

 private:
  std::shared_ptr<appkit::Control> control_;
  std::string keyPath_;
  std::string transformerName_;
  std::weak_ptr<foundation::Object> object_;
  foundation::KeyValueObservation observation_;
};

// A label of the panels: white 11-point text on the dark side bar.
std::shared_ptr<appkit::View> SCPanelLabel(const std::string& text, const foundation::Rect& frame);
