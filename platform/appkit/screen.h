// The screen a headless program pretends to have: a frame and a visible
// frame (without the menu bar), which tests and settings may change.
#pragma once

#include "foundation/geometry.h"

namespace appkit {

class Screen {
 public:
  // 1920 x 1080 points, of which the top 25 are the menu bar, unless set.
  static Screen mainScreen();

  foundation::Rect frame() const { return frame_; }
  foundation::Rect visibleFrame() const { return visibleFrame_; }

  // Changes the main screen; when the frames differ from before, the shared
  // application is told its screen parameters changed.
  static void setMainScreenFrame(const foundation::Rect& frame, const foundation::Rect& visibleFrame);
  // Back to the built-in screen, without telling anyone.
  static void resetForTesting();

 private:
  Screen(const foundation::Rect& frame, const foundation::Rect& visibleFrame)
      : frame_(frame), visibleFrame_(visibleFrame) {}
  foundation::Rect frame_;
  foundation::Rect visibleFrame_;
};

}  // namespace appkit
