// Pixel rectangles and tiles, and the nodes that need no resampling: the
// bitmap source, the crop and the colour map.
#include "imaging/detail/image_nodes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/detail/pixel_access.h"

namespace imaging::detail {

// Rendering pulls pixels: a caller hands a node a tile, and the node fills the whole of it in the
// caller's memory. The source writes stored pixels where the tile lies over the bitmap and zeroes
// the rest. The crop passes a narrowed view of the tile to its input, and the colour map lets its
// input fill the tile, then recolours it in place. The operation lists are built by the same
// recursion, input first.
std::atomic<std::uint64_t> gSourcePixelsRendered{0};

PixelRect PixelRect::intersection(const PixelRect& o) const {
  std::int64_t x0 = std::max(x, o.x), y0 = std::max(y, o.y);
  std::int64_t x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
  // Disjoint spans give a zero size, never a negative one: x 0 to 4 against 6 to 9 gives x0 = 6,
  // x1 = 4 and so w = 0.
  if (x1 <= x0 || y1 <= y0) return {x0, y0, 0, 0};
  return {x0, y0, x1 - x0, y1 - y0};
}

namespace {

// Plane coordinates far beyond any bitmap side are clamped, so that huge or
// infinite rectangles still give sane pixel counts.
constexpr double kPlaneLimit = 1e12;

std::int64_t clampedToPlane(double v) {
  // std::clamp hands a NaN back unchanged, and casting that to an integer is undefined.
  if (std::isnan(v)) return 0;
  return static_cast<std::int64_t>(std::clamp(v, -kPlaneLimit, kPlaneLimit));
}

}  // namespace

// Rectangles that share an edge share no pixel: 0.5 to 2.5 gives pixels 0 and 1, and a neighbour
// starting at 2.5 begins with pixel 2.
PixelRect pixelsCentredIn(const foundation::Rect& rect) {
  if (rect.isEmpty()) return {};
  // Pixel k's centre k + 0.5 lies in [min, max) for ceil(min - 0.5) <= k < ceil(max - 0.5).
  std::int64_t x0 = clampedToPlane(std::ceil(rect.minX() - 0.5)), x1 = clampedToPlane(std::ceil(rect.maxX() - 0.5));
  std::int64_t y0 = clampedToPlane(std::ceil(rect.minY() - 0.5)), y1 = clampedToPlane(std::ceil(rect.maxY() - 0.5));
  return {x0, y0, std::max<std::int64_t>(0, x1 - x0), std::max<std::int64_t>(0, y1 - y0)};
}

PixelRect pixelsTouching(const foundation::Rect& rect) {
  if (rect.isEmpty()) return {};
  // Rounds outwards, so 0.6 to 2.1 gives the three pixels 0 to 2.
  std::int64_t x0 = clampedToPlane(std::floor(rect.minX())), x1 = clampedToPlane(std::ceil(rect.maxX()));
  std::int64_t y0 = clampedToPlane(std::floor(rect.minY())), y1 = clampedToPlane(std::ceil(rect.maxY()));
  return {x0, y0, x1 - x0, y1 - y0};
}

void Tile::clear() const {
  if (rect.empty()) return;
  // Goes row by row because a view's stride can be wider than its rectangle; the floats between
  // belong to the surrounding tile.
  for (std::int64_t y = rect.y; y < rect.maxY(); ++y) std::memset(row(y), 0, std::size_t(rect.w) * 4 * sizeof(float));
}

void Tile::clearOutside(const PixelRect& keep) const {
  const PixelRect k = rect.intersection(keep);
  if (k.empty()) {
    clear();
    return;
  }
  for (std::int64_t y = rect.y; y < rect.maxY(); ++y) {
    float* r = row(y);
    if (y < k.y || y >= k.maxY()) {
      std::memset(r, 0, std::size_t(rect.w) * 4 * sizeof(float));
      continue;
    }
    // k lies inside rect, so neither side width is negative, and a side without a margin clears
    // zero bytes.
    std::memset(r, 0, std::size_t(k.x - rect.x) * 4 * sizeof(float));
    std::memset(r + std::size_t(k.maxX() - rect.x) * 4, 0, std::size_t(rect.maxX() - k.maxX()) * 4 * sizeof(float));
  }
}

void TileBuffer::reset(const PixelRect& rect) {
  const std::size_t need = rect.empty() ? 0 : std::size_t(rect.w) * std::size_t(rect.h) * 4;
  // The storage only grows, and a smaller rectangle reuses it. Growing frees the old floats, so
  // tiles copied from this buffer earlier then dangle.
  if (need > capacity_) {
    storage_.reset(new float[need]);
    capacity_ = need;
  }
  tile_ = {rect, storage_.get(), rect.empty() ? 0 : std::size_t(rect.w) * 4};
}

// ---- source

SourceNode::SourceNode(std::shared_ptr<const Bitmap> bitmap)
    : ImageNode({0, 0, double(bitmap->width()), double(bitmap->height())}), bitmap_(std::move(bitmap)) {}

void SourceNode::render(const Tile& tile) const {
  const PixelRect inside = tile.rect.intersection({0, 0, bitmap_->width(), bitmap_->height()});
  // Comes before the early return, so that a tile wholly off the bitmap is still written.
  tile.clearOutside(inside);
  if (inside.empty()) return;
  gSourcePixelsRendered.fetch_add(std::uint64_t(inside.w) * std::uint64_t(inside.h), std::memory_order_relaxed);
  withStoredPixels(*bitmap_, [&](const auto& pixels) {
    for (std::int64_t y = inside.y; y < inside.maxY(); ++y) pixels.getRow(inside.x, y, inside.w, tile.at(inside.x, y));
  });
}

void SourceNode::fetch(std::int64_t x, std::int64_t y, float out[4]) const {
  withStoredPixels(*bitmap_, [&](const auto& pixels) { pixels.get(x, y, out); });
}

// ---- crop

CropNode::CropNode(std::shared_ptr<const ImageNode> input, foundation::Rect rect)
    : ImageNode(rect), input_(std::move(input)) {}

void CropNode::render(const Tile& tile) const {
  const PixelRect inside = tile.rect.intersection(pixelsCentredIn(extent()));
  tile.clearOutside(inside);
  // The view shares the tile's floats and stride, so the input writes in place and is not asked
  // for cropped pixels.
  if (!inside.empty()) input_->render(tile.view(inside));
}

void CropNode::appendOperations(std::vector<std::string>& out) const {
  input_->appendOperations(out);
  out.emplace_back("crop");
}

// ---- colour map

ColorNode::ColorNode(std::shared_ptr<const ImageNode> input, const ColorMatrix& matrix, std::vector<std::string> steps)
    : ImageNode(input->extent()), input_(std::move(input)), matrix_(matrix), steps_(std::move(steps)) {}

void ColorNode::render(const Tile& tile) const {
  input_->render(tile);
  float m[12];
  for (int i = 0; i < 12; ++i) m[i] = static_cast<float>(matrix_.m[i]);
  for (std::int64_t y = tile.rect.y; y < tile.rect.maxY(); ++y) {
    float* p = tile.row(y);
    for (std::int64_t x = 0; x < tile.rect.w; ++x, p += 4) {
      const float a = p[3];
      if (a == 1.0f) {
        const float r = p[0], g = p[1], b = p[2];
        p[0] = m[0] * r + m[1] * g + m[2] * b + m[3];
        p[1] = m[4] * r + m[5] * g + m[6] * b + m[7];
        p[2] = m[8] * r + m[9] * g + m[10] * b + m[11];
      } else if (a > 0.0f) {
        // The map works on colour, not on colour times coverage.
        const float r = p[0] / a, g = p[1] / a, b = p[2] / a;
        // With alpha 0.5, a stored 0.25 is colour 0.5; adding an offset of 0.1 gives 0.6, stored
        // as 0.3. Mapping the stored value directly would give 0.35. Pixels of zero alpha match
        // neither branch and stay as the input wrote them.
        p[0] = (m[0] * r + m[1] * g + m[2] * b + m[3]) * a;
        p[1] = (m[4] * r + m[5] * g + m[6] * b + m[7]) * a;
        p[2] = (m[8] * r + m[9] * g + m[10] * b + m[11]) * a;
      }
    }
  }
}

void ColorNode::appendOperations(std::vector<std::string>& out) const {
  input_->appendOperations(out);
  out.insert(out.end(), steps_.begin(), steps_.end());
}

}  // namespace imaging::detail
