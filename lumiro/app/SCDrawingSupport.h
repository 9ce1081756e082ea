// What Lumiro's drawn controls share: the title font (a setting), images of
// the application drawn at their own size, and three-part images (two caps
// and a fill repeated one point apart between them).
#pragma once

#include <memory>
#include <string>

#include "appkit/font.h"
#include "appkit/image.h"
#include "foundation/geometry.h"

// The user default naming the family of the drawn controls' titles.
inline constexpr const char* kSCTitleFontFamilyKey = "SCTitleFontFamily";

// The title font: the family of the setting (DejaVu Sans unless set) at `size`.
appkit::Font SCTitleFont(double size = 12);

// The application's image of that name (an empty image when there is none,
// so geometry still works and nothing is drawn).
std::shared_ptr<appkit::Image> SCImageNamed(const std::string& name);

// Draws the image at its own size with its lower left (its top left in
// flipped coordinates) at the point, source-over, fully opaque, upright.
void SCDrawImageAtPoint(const appkit::Image& image, foundation::Point point);

// Caps and a fill as the preset pop-up and the scan button draw them: the
// left cap at (minX, y); n = the frame width less both caps' widths,
// rounded; when n > 0 the fill n times at x = minX + left width + i; the right
// cap at minX + left width + n (overlapping the left one when n ≤ 0).
// Returns the right cap's x.
double SCDrawCapsAndRepeatedFill(const appkit::Image& left, const appkit::Image& fill, const appkit::Image& right,
                                 const foundation::Rect& frame, double y);
