// Shared drawing of Lumiro's controls.
#include "lumiro/app/SCDrawingSupport.h"

#include <algorithm>
#include <cmath>

#include "foundation/user_defaults.h"

appkit::Font SCTitleFont(double size) {
  // Read on each call, so a changed setting applies to the next font made. An empty setting counts
  // as unset.
  auto family = foundation::UserDefaults::standard().stringForKey(kSCTitleFontFamilyKey);
  return appkit::Font(family && !family->empty() ? *family : std::string("DejaVu Sans"), size);
}

std::shared_ptr<appkit::Image> SCImageNamed(const std::string& name) {
  if (auto image = appkit::Image::imageNamed(name)) return image;
  return std::make_shared<appkit::Image>();
}

void SCDrawImageAtPoint(const appkit::Image& image, foundation::Point point) {
  const auto size = image.size();
  image.drawInRect(foundation::Rect(point, size), {}, appkit::CompositingOperation::SourceOver, 1.0, true);
}

// With caps 10 and 12 wide in a frame of 100, the fill is drawn 78 times and the right cap lands
// at minX + 88. In a frame of 20, n is -2, no fill is drawn and the right cap moves back to minX +
// 8.
double SCDrawCapsAndRepeatedFill(const appkit::Image& left, const appkit::Image& fill, const appkit::Image& right,
                                 const foundation::Rect& frame, double y) {
  const double leftWidth = left.size().width, rightWidth = right.size().width;
  SCDrawImageAtPoint(left, {frame.minX(), y});
  const double span = frame.width() - (leftWidth + rightWidth);
  // The clamp keeps lround within range and the loop to a million steps; an infinite or NaN width
  // counts as 0.
  const long n = std::isfinite(span) ? std::lround(std::clamp(span, -1e6, 1e6)) : 0;
  for (long i = 0; i < n; ++i) SCDrawImageAtPoint(fill, {frame.minX() + leftWidth + double(i), y});
  const double rightX = frame.minX() + leftWidth + double(n);
  SCDrawImageAtPoint(right, {rightX, y});
  return rightX;
}
