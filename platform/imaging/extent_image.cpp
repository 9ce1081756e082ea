// Extent images: colour maps, and the operations that stack recipe nodes,
// folding what composes (crops into crops, transforms into transforms,
// colour maps into colour maps) so a render walks as few nodes as possible.
#include "imaging/extent_image.h"

#include <cmath>

#include "imaging/detail/image_nodes.h"

namespace imaging {

using foundation::AffineTransform;
using foundation::Rect;

// Builds recipes without touching a pixel: an operation wraps the current node, or what lies
// beneath it when two steps fold, in a new node and leaves the existing image as it was. New
// images get their extent from their node, so the two agree. Degenerate requests end in one shared
// empty image, while an identity transform or a crop that cuts nothing returns the image itself.
// Colour matrices hold three rows of four: the red, green and blue factors, then a constant.
ColorMatrix ColorMatrix::scale(double r, double g, double b) { return {{r, 0, 0, 0, 0, g, 0, 0, 0, 0, b, 0}}; }

ColorMatrix ColorMatrix::offset(double r, double g, double b) { return {{1, 0, 0, r, 0, 1, 0, g, 0, 0, 1, b}}; }

ColorMatrix ColorMatrix::linear(const std::array<double, 9>& x) {
  return {{x[0], x[1], x[2], 0, x[3], x[4], x[5], 0, x[6], x[7], x[8], 0}};
}

// Order matters: doubling followed by an offset of 0.1 gives 2r + 0.1, while the offset followed
// by doubling gives 2r + 0.2. Nothing is clamped between the two steps.
ColorMatrix ColorMatrix::followedBy(const ColorMatrix& next) const {
  // next · [this; 0 0 0 1]
  ColorMatrix out;
  for (int row = 0; row < 3; ++row) {
    for (int col = 0; col < 4; ++col) {
      double v = 0;
      for (int k = 0; k < 3; ++k) v += next.m[row * 4 + k] * m[k * 4 + col];
      // The implied fourth row 0 0 0 1 lets next's own constant reach only the constant column.
      if (col == 3) v += next.m[row * 4 + 3];
      out.m[row * 4 + col] = v;
    }
  }
  return out;
}

std::array<double, 3> ColorMatrix::apply(double r, double g, double b) const {
  return {m[0] * r + m[1] * g + m[2] * b + m[3], m[4] * r + m[5] * g + m[6] * b + m[7],
          m[8] * r + m[9] * g + m[10] * b + m[11]};
}

ExtentImage::ExtentImage(std::shared_ptr<const detail::ImageNode> node, Rect extent)
    : node_(std::move(node)), extent_(extent) {}

namespace {

ExtentImagePtr make(std::shared_ptr<const detail::ImageNode> node) {
  Rect extent = node->extent();
  return std::make_shared<const ExtentImage>(std::move(node), extent);
}

// Values this close to a whole number are taken as that number, so that sums
// of sines and cosines of quarter turns give whole pixels again.
constexpr double kMatrixEpsilon = 1e-9;
constexpr double kOffsetEpsilon = 1e-6;

double snapped(double v, double epsilon) {
  double r = std::round(v);
  return std::fabs(v - r) < epsilon ? r : v;
}

// Snaps the edges rather than the size, so a width is the difference of two snapped edges.
Rect snappedRect(const Rect& r) {
  double x0 = snapped(r.minX(), kOffsetEpsilon), y0 = snapped(r.minY(), kOffsetEpsilon);
  double x1 = snapped(r.maxX(), kOffsetEpsilon), y1 = snapped(r.maxY(), kOffsetEpsilon);
  return {x0, y0, x1 - x0, y1 - y0};
}

// The transform with its entries snapped when it is a quarter turn or mirror
// with whole offsets; nothing otherwise.
std::optional<AffineTransform> exactForm(const AffineTransform& t) {
  AffineTransform s{snapped(t.a, kMatrixEpsilon), snapped(t.b, kMatrixEpsilon), snapped(t.c, kMatrixEpsilon),
                    snapped(t.d, kMatrixEpsilon), snapped(t.tx, kOffsetEpsilon), snapped(t.ty, kOffsetEpsilon)};
  // A 45 degree turn (0.707...) or a scale by 2 stops here and is sampled bilinearly.
  for (double v : {s.a, s.b, s.c, s.d})
    if (v != 0 && v != 1 && v != -1) return std::nullopt;
  // Entries of 0 and ±1 can still be a shear, such as a = b = d = 1, so the zeros must also lie on
  // one diagonal.
  const bool straight = s.b == 0 && s.c == 0 && s.a != 0 && s.d != 0;
  const bool turned = s.a == 0 && s.d == 0 && s.b != 0 && s.c != 0;
  if (!straight && !turned) return std::nullopt;
  // A half-pixel shift would put output centres between input pixels, which one-to-one sampling
  // cannot represent.
  if (s.tx != std::round(s.tx) || s.ty != std::round(s.ty)) return std::nullopt;
  return s;
}

bool isFinite(const AffineTransform& t) {
  for (double v : {t.a, t.b, t.c, t.d, t.tx, t.ty})
    if (!std::isfinite(v)) return false;
  return true;
}

}  // namespace

ExtentImagePtr ExtentImage::withBitmap(std::shared_ptr<const Bitmap> bitmap) {
  if (!bitmap || bitmap->empty()) return emptyImage();
  return make(std::make_shared<detail::SourceNode>(std::move(bitmap)));
}

ExtentImagePtr ExtentImage::withBitmap(Bitmap bitmap) {
  return withBitmap(std::make_shared<const Bitmap>(std::move(bitmap)));
}

ExtentImagePtr ExtentImage::emptyImage() {
  // Built on first use and shared by all callers from then on.
  static const ExtentImagePtr empty = make(std::make_shared<detail::EmptyNode>());
  return empty;
}

ExtentImagePtr ExtentImage::croppedTo(const Rect& rect) const {
  // shared_from_this needs the image to be owned by a shared_ptr, as make ensures.
  if (isEmpty()) return shared_from_this();
  const Rect r = rect.standardized();
  if (r.contains(extent_) || r == extent_) return shared_from_this();
  // Already limited to the current extent, so the inner crop can be dropped below without bringing
  // back pixels it removed.
  const Rect within = extent_.intersection(r);
  if (within.isEmpty()) return emptyImage();
  // A crop of a crop is one crop of the common part.
  if (auto* crop = dynamic_cast<const detail::CropNode*>(node_.get()))
    return make(std::make_shared<detail::CropNode>(crop->input(), within));
  return make(std::make_shared<detail::CropNode>(node_, within));
}

ExtentImagePtr ExtentImage::transformedBy(const AffineTransform& transform) const {
  // A zero determinant flattens the image to a line or point and has no inverse to sample through.
  if (!isFinite(transform) || transform.a * transform.d - transform.b * transform.c == 0) return emptyImage();
  if (transform.isIdentity() || isEmpty()) return shared_from_this();
  std::shared_ptr<const detail::ImageNode> input = node_;
  AffineTransform total = transform;
  if (auto* inner = dynamic_cast<const detail::TransformNode*>(node_.get())) {
    input = inner->input();
    // The earlier transform applies first. Working from the innermost input means pixels are
    // resampled once and bounding boxes do not pile up: two 45 degree turns become one exact
    // quarter turn of the original.
    total = inner->transform().concatenating(transform);
  }
  if (auto exact = exactForm(total)) {
    // A turn followed by its opposite drops the transform node altogether.
    if (exact->isIdentity()) return make(input);
    Rect extent = snappedRect(exact->apply(input->extent()));
    return make(std::make_shared<detail::TransformNode>(input, *exact, extent, true));
  }
  Rect extent = snappedRect(total.apply(input->extent()));
  return make(std::make_shared<detail::TransformNode>(input, total, extent, false));
}

ExtentImagePtr ExtentImage::colorMapped(const ColorMatrix& matrix, std::string_view operation) const {
  if (isEmpty()) return shared_from_this();
  std::vector<std::string> steps;
  std::shared_ptr<const detail::ImageNode> input = node_;
  ColorMatrix total = matrix;
  if (auto* inner = dynamic_cast<const detail::ColorNode*>(node_.get())) {
    input = inner->input();
    // The matrices merge into one, but the name of each step is kept in order.
    steps = inner->steps();
    total = inner->matrix().followedBy(matrix);
  }
  steps.emplace_back(operation);
  return make(std::make_shared<detail::ColorNode>(input, total, std::move(steps)));
}

ExtentImagePtr ExtentImage::lanczosScaled(double scale, double aspectRatio) const {
  const double sx = scale * aspectRatio, sy = scale;
  // Written as negated comparisons so that NaN is refused along with zero and negative scales.
  if (!(sx > 0) || !(sy > 0) || !std::isfinite(sx) || !std::isfinite(sy)) return emptyImage();
  if (isEmpty()) return shared_from_this();
  // Edges are rounded to whole pixels, but the node still gets the unrounded scales. A width of
  // 101 from x = 0 at scale 0.5 ends at 50.5, rounded to 51; a width of 10 at 0.04 rounds to
  // nothing and gives the empty image.
  const double x0 = std::round(extent_.minX() * sx), x1 = std::round(extent_.maxX() * sx);
  const double y0 = std::round(extent_.minY() * sy), y1 = std::round(extent_.maxY() * sy);
  Rect extent{x0, y0, x1 - x0, y1 - y0};
  if (extent.isEmpty() || !std::isfinite(x0) || !std::isfinite(x1) || !std::isfinite(y0) || !std::isfinite(y1))
    return emptyImage();
  return make(std::make_shared<detail::LanczosNode>(node_, sx, sy, extent));
}

std::vector<std::string> ExtentImage::operations() const {
  std::vector<std::string> out;
  node_->appendOperations(out);
  return out;
}

// Gives the bitmap only while a source node is on top, so null after a crop or colour map, yet
// available again once transforms cancel out.
std::shared_ptr<const Bitmap> ExtentImage::sourceBitmap() const {
  if (auto* source = dynamic_cast<const detail::SourceNode*>(node_.get())) return source->bitmap();
  return nullptr;
}

}  // namespace imaging
