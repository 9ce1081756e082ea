// Boxes: a view that frames its content view, with a type, a title, and
// for the custom type its own corner radius, border and fill colour.
#pragma once

#include <memory>
#include <string>

#include "appkit/color.h"
#include "appkit/view.h"

namespace appkit {

enum class BoxType { Primary = 0, Secondary = 1, Separator = 2, OldStyle = 3, Custom = 4 };

// Contract.
// - The content view is a subview filling the box inside the margins (and
//   below a title); it follows the box's size.
// - drawRect: a custom box fills its bounds, rounded by the corner radius,
//   with the fill colour and strokes a border of the border width (none for
//   0) in the border colour inside the bounds; a separator draws a line
//   across its middle; the other types a light rounded panel with a grey
//   border. A title (not for custom boxes) goes above the content.
class Box : public View {
 public:
  explicit Box(const foundation::Rect& frame = {});

  BoxType boxType() const { return type_; }
  void setBoxType(BoxType type);
  double cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(double radius);
  double borderWidth() const { return borderWidth_; }
  void setBorderWidth(double width);
  const Color& borderColor() const { return borderColor_; }
  void setBorderColor(const Color& color);
  const Color& fillColor() const { return fillColor_; }
  void setFillColor(const Color& color);
  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  foundation::Size contentViewMargins() const { return margins_; }
  void setContentViewMargins(foundation::Size margins);

  std::shared_ptr<View> contentView() const { return contentView_; }
  void setContentView(std::shared_ptr<View> view);

  void drawRect(const foundation::Rect& dirtyRect) override;

 private:
  foundation::Rect contentFrame() const;
  BoxType type_ = BoxType::Primary;
  double cornerRadius_ = 0;
  double borderWidth_ = 1;
  Color borderColor_ = Color::colorWithCalibratedWhite(0, 0.42);
  Color fillColor_ = Color::clearColor();
  std::string title_;
  foundation::Size margins_{5, 5};
  std::shared_ptr<View> contentView_;
};

}  // namespace appkit
