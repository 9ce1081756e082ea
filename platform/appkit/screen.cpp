// The headless main screen.
#include "appkit/screen.h"

#include "appkit/application.h"

namespace appkit {

using foundation::Rect;

namespace {
const Rect kBuiltInFrame(0, 0, 1920, 1080);
const Rect kBuiltInVisibleFrame(0, 0, 1920, 1055);
Rect gFrame = kBuiltInFrame;
Rect gVisibleFrame = kBuiltInVisibleFrame;
}  // namespace

Screen Screen::mainScreen() { return Screen(gFrame, gVisibleFrame); }

void Screen::setMainScreenFrame(const Rect& frame, const Rect& visibleFrame) {
  // Equal frames return here, so the application hears only of real changes. Both frames are
  // stored before the notice goes out, so code that asks for mainScreen() while handling it gets
  // the new values.
  if (frame == gFrame && visibleFrame == gVisibleFrame) return;
  gFrame = frame;
  gVisibleFrame = visibleFrame;
  Application::shared()->screenParametersDidChange();
}

void Screen::resetForTesting() {
  gFrame = kBuiltInFrame;
  gVisibleFrame = kBuiltInVisibleFrame;
}

}  // namespace appkit
