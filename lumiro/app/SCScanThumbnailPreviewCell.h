// The cell of one thumbnail in the page list: the page's thumbnail image
// drawn with a drop shadow, fitted so that a landscape page has the size of
// the same page turned upright; without an image (the header row) it draws
// its text.
#pragma once

#include "appkit/shadow.h"
#include "appkit/text_field.h"

class SCScanThumbnailPreviewCell : public appkit::TextFieldCell {
 public:
  // Offset (4, -4), blur radius 6, black at alpha 0.5; made once.
  static const appkit::Shadow& sharedShadow();

  void drawWithFrame(const foundation::Rect& cellFrame, appkit::View& controlView) override;
  // No expansion tooltips: always the zero rectangle.
  foundation::Rect expansionFrameWithFrame(const foundation::Rect& cellFrame, appkit::View& view) const;

  // The image's rectangle in the target: fitted and centred; a landscape
  // image (wider than high) gets the fitted size of its turned shape,
  // turned back. An empty size gives an empty rectangle at the centre.
  static foundation::Rect displayRectForImageWithSize(foundation::Size size, const foundation::Rect& targetRect);
  // The origin rounded down, the size rounded up.
  static foundation::Rect rectByRoundingSizeAndOriginValesOfRect(const foundation::Rect& rect);
};
