// Geometry helpers of the page code: the transform that turns an image
// upright for its EXIF orientation, comparisons within the page tolerance,
// and fitting and scaling of sizes and rectangles. Lengths are pixels, y runs
// upwards from the lower left.
#pragma once

#include "foundation/affine_transform.h"
#include "foundation/geometry.h"

// The tolerance of every geometric comparison of the page code: 0.0001 taken
// in single precision (9.999999747378752e-05), compared strictly.
inline constexpr double kSCGeometricTolerance = static_cast<double>(0.0001f);

// A stored double as the page code reads many of its values: through single
// precision, widened back for comparison with double constants.
inline constexpr double sc_singlePrecision(double value) { return static_cast<double>(static_cast<float>(value)); }

class SCGeometricUtility {
 public:
  // Turns an image of `size` upright for an EXIF orientation (1 to 8; any
  // other value gives the identity).
  static foundation::AffineTransform transformWithSize(foundation::Size size, int orientation);

  // Minimum x and y, width and height each differ by less than the tolerance.
  // (The rectangle and size types of both drawing layers are one type here;
  // both names are kept for their callers.)
  static bool CGRect(const foundation::Rect& a, const foundation::Rect& b);
  static bool NSRect(const foundation::Rect& a, const foundation::Rect& b) { return CGRect(a, b); }
  // Width and height each differ by less than the tolerance.
  static bool CGSize(foundation::Size a, foundation::Size b);
  static bool NSSize(foundation::Size a, foundation::Size b) { return CGSize(a, b); }

  // The smallest rectangle that holds the transformed rectangle.
  static foundation::Rect rectByApplyingAffineTransform(const foundation::AffineTransform& transform,
                                                        const foundation::Rect& rect);
  static foundation::Point pointByApplyingAffineTransform(const foundation::AffineTransform& transform,
                                                          foundation::Point point);
  // Orientations 5 to 8 swap width and height.
  static bool isObjectRotatedWithOrientation(int orientation);

  // With f = min(fit.width / scaling.width, fit.height / scaling.height): the
  // rectangle (origin and size) or the size multiplied by f.
  static foundation::Rect scaleRect(const foundation::Rect& rect, foundation::Size scalingSize,
                                    foundation::Size fitSize);
  static foundation::Size scaleSize(foundation::Size size, foundation::Size scalingSize, foundation::Size fitSize);
  // Scaled down to fit when wider or taller than the target, else unchanged.
  static foundation::Size downscaledSize(foundation::Size size, foundation::Size fitSize);
  // Scaled up to fit when smaller than the target in both sides, else unchanged.
  static foundation::Size upscaledSize(foundation::Size size, foundation::Size fitSize);
};
