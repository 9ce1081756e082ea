// The lookup of a window's tool tip under a point.
#include "appkit/tooltip.h"

#include "appkit/view.h"
#include "appkit/window.h"

namespace appkit {

std::optional<std::string> toolTipAtWindowPoint(Window& window, foundation::Point point) {
  auto content = window.contentView();
  if (!content) return std::nullopt;
  // The content view's superview coordinates are the window's.
  std::shared_ptr<View> hit = content->hitTest(point);
  for (View* view = hit.get(); view; view = view->superviewPointer()) {
    if (auto* provider = dynamic_cast<ToolTipProvider*>(view))
      if (auto tip = provider->toolTipAtPoint(view->convertPointFromView(point, nullptr))) return tip;
    if (!view->toolTip().empty()) return view->toolTip();
  }
  return std::nullopt;
}

}  // namespace appkit
