// The orientation transforms (one row of the EXIF table each) and the
// tolerant comparisons and fits.
#include "lumiro/pages/SCGeometricUtility.h"

#include <algorithm>
#include <cmath>

using foundation::AffineTransform;
using foundation::Point;
using foundation::Rect;
using foundation::Size;

// Picks a matrix per EXIF orientation whose last two entries shift the turned or mirrored image
// back to the origin; w and h are the sides before turning. For 6, the corner (400, 0) of a 400 by
// 300 image goes to (0, -400 + 400) = (0, 0), and the result is 300 wide and 400 high. The
// comparisons below all go through near(), the scalers through fitFactor().
AffineTransform SCGeometricUtility::transformWithSize(Size size, int orientation) {
  const double w = size.width, h = size.height;
  switch (orientation) {
    case 2: return {-1, 0, 0, 1, w, 0};
    case 3: return {-1, 0, 0, -1, w, h};
    case 4: return {1, 0, 0, -1, 0, h};
    case 5: return {0, -1, -1, 0, h, w};
    case 6: return {0, -1, 1, 0, 0, w};
    case 7: return {0, 1, 1, 0, 0, 0};
    case 8: return {0, 1, -1, 0, h, 0};
    default: return AffineTransform::identity();
  }
}

namespace {
// NaN compares false, so a rectangle holding one equals nothing, not even itself.
bool near(double a, double b) { return std::fabs(a - b) < kSCGeometricTolerance; }
// The smaller factor makes both sides fit: 400 by 300 into 200 by 200 gives min(0.5, 0.667) = 0.5.
// Both sides of scaling must be nonzero.
double fitFactor(Size scaling, Size fit) { return std::min(fit.width / scaling.width, fit.height / scaling.height); }
}  // namespace

bool SCGeometricUtility::CGRect(const Rect& a, const Rect& b) {
  return near(a.minX(), b.minX()) && near(a.minY(), b.minY()) && near(a.width(), b.width()) &&
         near(a.height(), b.height());
}

bool SCGeometricUtility::CGSize(Size a, Size b) { return near(a.width, b.width) && near(a.height, b.height); }

Rect SCGeometricUtility::rectByApplyingAffineTransform(const AffineTransform& transform, const Rect& rect) {
  return transform.apply(rect);
}

Point SCGeometricUtility::pointByApplyingAffineTransform(const AffineTransform& transform, Point point) {
  return transform.apply(point);
}

bool SCGeometricUtility::isObjectRotatedWithOrientation(int orientation) { return orientation >= 5 && orientation <= 8; }

Rect SCGeometricUtility::scaleRect(const Rect& rect, Size scalingSize, Size fitSize) {
  const double f = fitFactor(scalingSize, fitSize);
  return {rect.origin.x * f, rect.origin.y * f, rect.size.width * f, rect.size.height * f};
}

Size SCGeometricUtility::scaleSize(Size size, Size scalingSize, Size fitSize) {
  const double f = fitFactor(scalingSize, fitSize);
  return {size.width * f, size.height * f};
}

Size SCGeometricUtility::downscaledSize(Size size, Size fitSize) {
  if (size.width > fitSize.width || size.height > fitSize.height) return scaleSize(size, size, fitSize);
  return size;
}

Size SCGeometricUtility::upscaledSize(Size size, Size fitSize) {
  // Both sides must be smaller, or the factor would be at most 1.
  if (size.width < fitSize.width && size.height < fitSize.height) return scaleSize(size, size, fitSize);
  return size;
}
