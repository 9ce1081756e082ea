// Tool tips: areas of a view whose text an owner gives when asked, and the
// lookup of the tip under a point of a window (the on-screen backend asks it
// when the pointer rests).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/geometry.h"

namespace appkit {

class View;
class Window;

using ToolTipTag = std::int64_t;

// The owner of tool-tip areas: answers the text of an area when shown.
class ToolTipOwner {
 public:
  virtual ~ToolTipOwner() = default;
  virtual std::string viewStringForToolTip(View& view, ToolTipTag tag, foundation::Point point, void* userData) = 0;
};

// A view with tool tips of its own answers for a point of its coordinates.
class ToolTipProvider {
 public:
  virtual ~ToolTipProvider() = default;
  virtual std::optional<std::string> toolTipAtPoint(foundation::Point point) = 0;
};

// The tip of the deepest view under the window point that has one (its own
// tool tip, or a provider's answer; asking its superviews in turn), or none.
std::optional<std::string> toolTipAtWindowPoint(Window& window, foundation::Point point);

}  // namespace appkit
