// Images defined over the plane: a bitmap placed with its lower-left corner at
// the origin (y upwards, units are pixels), and what cropping, affine
// transforms, per-pixel colour maps and Lanczos scaling make of it. Each
// operation returns a new immutable image that only records the recipe; a
// render context evaluates the pixels of the rectangle it is asked for.
//
// Pixel (i, j) covers [i, i + 1) × [j, j + 1) and is sampled at its centre.
// Outside its extent an image is transparent. Values are stored sample values
// (8-bit samples / 255, 16-bit / 65535, no colour space), premultiplied by
// alpha between operations and never clipped there: a render clips them.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/affine_transform.h"
#include "foundation/geometry.h"
#include "imaging/bitmap.h"

namespace imaging {

namespace detail {
class ImageNode;
}

// A per-pixel colour map on unpremultiplied (r, g, b): out = M · (r, g, b) + offset;
// alpha is kept. Colour filters are such maps, so a chain of them composes
// into one.
struct ColorMatrix {
  // Row-major: rows r, g, b; columns r, g, b, offset.
  std::array<double, 12> m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};

  static ColorMatrix identity() { return {}; }
  static ColorMatrix scale(double r, double g, double b);
  static ColorMatrix offset(double r, double g, double b);
  // A 3 × 3 map without offset, row-major.
  static ColorMatrix linear(const std::array<double, 9>& matrix);

  // This map, then `next`.
  ColorMatrix followedBy(const ColorMatrix& next) const;
  std::array<double, 3> apply(double r, double g, double b) const;
  bool isIdentity() const { return m == identity().m; }
  bool operator==(const ColorMatrix&) const = default;
};

class ExtentImage;
using ExtentImagePtr = std::shared_ptr<const ExtentImage>;

class ExtentImage : public std::enable_shared_from_this<ExtentImage> {
 public:
  // A bitmap's pixels over (0, 0, width, height); its top row is the highest.
  // The bitmap is kept as it is, shared (an empty bitmap gives an empty image).
  static ExtentImagePtr withBitmap(std::shared_ptr<const Bitmap> bitmap);
  static ExtentImagePtr withBitmap(Bitmap bitmap);
  // Nothing anywhere, extent empty.
  static ExtentImagePtr emptyImage();

  // Where the image has pixels; may have a non-zero, fractional origin.
  const foundation::Rect& extent() const { return extent_; }
  bool isEmpty() const { return extent_.isEmpty(); }

  // The part inside rect: extent = the intersection (the receiver itself when
  // rect holds the whole extent).
  ExtentImagePtr croppedTo(const foundation::Rect& rect) const;
  // Moved, turned or scaled; extent = the bounding box of the transformed
  // extent. Sampled bilinearly, except that a transform within a small
  // epsilon of a quarter-turn or mirror with whole-pixel offsets maps pixels
  // one to one and keeps the extent integral. Identity gives the receiver.
  ExtentImagePtr transformedBy(const foundation::AffineTransform& transform) const;
  // Every pixel through a colour map; `operation` names the step (a filter
  // name) for operations(). An identity map still records its step.
  ExtentImagePtr colorMapped(const ColorMatrix& matrix, std::string_view operation) const;
  // Separable Lanczos-3 resampling by scale × aspectRatio across and scale
  // up; the edges of the scaled extent are rounded to whole pixels. Both
  // factors must be positive and finite (else an empty image).
  ExtentImagePtr lanczosScaled(double scale, double aspectRatio) const;

  // The steps that make this image, from the source up: "bitmap", "empty",
  // "crop", "transform", "lanczos", and each colour step by its name
  // (consecutive colour steps share one map but keep their names).
  std::vector<std::string> operations() const;
  // The bitmap of a source image, nullptr for every other kind.
  std::shared_ptr<const Bitmap> sourceBitmap() const;

  const detail::ImageNode& node() const { return *node_; }

  ExtentImage(std::shared_ptr<const detail::ImageNode> node, foundation::Rect extent);

 private:
  std::shared_ptr<const detail::ImageNode> node_;
  foundation::Rect extent_;
};

}  // namespace imaging
