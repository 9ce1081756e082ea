// Fonts and their metrics.
#include "appkit/font.h"

#include <cmath>

#include "appkit/detail/pango_support.h"
#include "foundation/user_defaults.h"

namespace appkit {

// Makes fonts by name or by system role and measures them. The bold and label makers go through
// systemFontOfSize and end in fontWithName, whose check can refuse a family or size, so a null
// result travels up; heights come from detail::fontMetrics anew on each call.
std::string Font::systemFontFamily() {
  auto family = foundation::UserDefaults::standard().stringForKey("AppKitSystemFontFamily");
  return family && !family->empty() ? *family : std::string("DejaVu Sans");
}

std::shared_ptr<Font> Font::fontWithName(const std::string& familyName, double pointSize) {
  // Written as a negated comparison so that NaN is refused along with 0 and negative sizes.
  if (familyName.empty() || !(pointSize > 0) || !std::isfinite(pointSize)) return nullptr;
  return std::make_shared<Font>(familyName, pointSize);
}

std::shared_ptr<Font> Font::systemFontOfSize(double pointSize) {
  return fontWithName(systemFontFamily(), pointSize > 0 ? pointSize : systemFontSize());
}

std::shared_ptr<Font> Font::boldSystemFontOfSize(double pointSize) {
  auto font = systemFontOfSize(pointSize);
  if (font) font->bold_ = true;
  return font;
}

std::shared_ptr<Font> Font::labelFontOfSize(double pointSize) {
  return systemFontOfSize(pointSize > 0 ? pointSize : labelFontSize());
}

double Font::lineHeight() const {
  double ascent = 0, descent = 0;
  detail::fontMetrics(*this, ascent, descent);
  return ascent + descent;
}

double Font::ascender() const {
  double ascent = 0, descent = 0;
  detail::fontMetrics(*this, ascent, descent);
  return ascent;
}

}  // namespace appkit
