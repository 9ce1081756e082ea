// The drawn check box: a dark box with a white check mark and a white title
// with a soft shadow.
#pragma once

#include <memory>
#include <string>

#include "appkit/button.h"

// Contract.
// - Title: the first character's attributes of the current attributed
//   title, white (enabled) or grey (disabled), drawn the standard way under
//   a shadow of offset (0, −1), blur 0.3, black at alpha 0.5; the given frame
//   is returned.
// - Box (for a cell that shows its state): the frame inset 3, moved −1 in x
//   and +1 in y; outlined as a rounded rectangle of radii height / 6 in grey
//   20/255 at width 0.9 and filled with a gradient at 80 degrees from grey
//   100/255 to 40/255 (reversed while highlighted). A state other than off
//   adds a white check mark of width 2 through (maxX − 2, minY + 1),
//   (minX + width / 2.5, maxY − 3) and (minX + 2, minY + height × 0.5).
class SCCheckboxCell : public appkit::ButtonCell {
 public:
  SCCheckboxCell();
  explicit SCCheckboxCell(std::string title);

  foundation::Rect drawTitle(const appkit::AttributedString& title, const foundation::Rect& frame,
                             appkit::View& controlView) override;
  void drawImage(const std::shared_ptr<appkit::Image>& image, const foundation::Rect& frame,
                 appkit::View& controlView) override;
  // The box of the check box for the image frame.
  static foundation::Rect boxRectForFrame(const foundation::Rect& frame);
};

// Contract.
// - awakeFromNib and every setTitle make the title an attributed one that
//   keeps the old title's first-character attributes with a white foreground.
class SCCheckbox : public appkit::Button {
 public:
  explicit SCCheckbox(const foundation::Rect& frame = {});
  void setTitle(std::string title) override;
  void awakeFromNib();
};
