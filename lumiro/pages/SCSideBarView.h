// The drawn background of the editing side bar: a vertical grey gradient
// with a dark line along its left edge.
#pragma once

#include "appkit/view.h"

class SCSideBarView : public appkit::View {
 public:
  explicit SCSideBarView(const foundation::Rect& frame = {}) : appkit::View(frame) {}
  // Grey 0.16 at the bottom to 0.26 at the top, then a 1-point line of grey
  // 0.18 from the lower left corner to the upper left one.
  void drawRect(const foundation::Rect& dirtyRect) override;
};
