// What the drawing layer hands Pango: layouts of attributed strings at 72
// units per inch (a point is a unit of Cairo's user space), without hinted
// metrics, so a text measures the same on every target.
#pragma once

#include <cairo.h>
#include <pango/pangocairo.h>

#include <memory>

#include "appkit/font.h"
#include "foundation/geometry.h"

namespace appkit {
class AttributedString;
}

namespace appkit::detail {

struct GObjectDeleter {
  void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using PangoLayoutPtr = std::unique_ptr<PangoLayout, GObjectDeleter>;

// The font of a run without one: the system font at 12 points.
Font defaultFont();
// A layout of the string for the Cairo context; width > 0 aligns (and with
// `wraps` wraps) within it.
PangoLayoutPtr makeLayout(cairo_t* cairo, const AttributedString& string, double width, bool wraps);
// A layout on a private context, for measuring.
PangoLayoutPtr measuringLayout(const AttributedString& string, double width, bool wraps);
foundation::Size layoutSize(PangoLayout* layout);
void showLayout(cairo_t* cairo, PangoLayout* layout);
// Ascent and descent of the font, in points.
void fontMetrics(const Font& font, double& ascent, double& descent);

}  // namespace appkit::detail
