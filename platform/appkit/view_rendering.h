// Drawing a tree of views into a graphics context, and rendering a view or
// a whole window (background and view tree) into a bitmap, a PNG file or a
// PDF page.
#pragma once

#include <optional>
#include <string>

#include "foundation/error.h"
#include "foundation/geometry.h"
#include "imaging/bitmap.h"

namespace appkit {

class GraphicsContext;
class View;
class Window;

// Draws `rect` (the view's coordinates) of the view and its subviews into
// the context, whose current transform must map the view's coordinates:
// the view's drawRect with the context current and clipped to the rect,
// then each visible subview under its own transform, clipped to its frame.
// The drawn views lose their needs-display marks. State is saved around
// every view. Without clipToBounds the view itself is clipped to the rect
// only (printing draws pages wherever the view puts them).
void drawView(View& view, const foundation::Rect& rect, GraphicsContext& context, bool clipToBounds = true);

// The window's content area into the context (base coordinates: the
// window's): the tree laid out first, its background colour, then the view
// tree. The marks for display are cleared.
void drawWindow(Window& window, GraphicsContext& context);

// Renders `rect` of the view (its bounds when empty) into a transparent
// bitmap, `scale` pixels per point: RGBA, 8 bits, straight alpha.
std::optional<imaging::Bitmap> renderView(View& view, const foundation::Rect& rect = {}, double scale = 1,
                                          foundation::Error* error = nullptr);
// The window's content area: its background colour, then the view tree.
std::optional<imaging::Bitmap> renderWindow(Window& window, double scale = 1, foundation::Error* error = nullptr);
bool writeWindowPNG(Window& window, const std::string& path, double scale = 1, foundation::Error* error = nullptr);
// One PDF page of the window's size.
bool writeWindowPDF(Window& window, const std::string& path, foundation::Error* error = nullptr);

}  // namespace appkit
