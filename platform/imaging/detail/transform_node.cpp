// The affine-transform node: output pixel centres are mapped back into the
// input and sampled there, one to one for quarter turns and mirrors, else
// bilinearly between the four nearest input pixels (transparent outside the
// input). A bitmap input is sampled in place, so turning a page reads each
// stored pixel where it lies instead of converting the input region first.
#include <cmath>

#include "imaging/detail/image_nodes.h"
#include "imaging/detail/pixel_access.h"

namespace imaging::detail {

using foundation::AffineTransform;

TransformNode::TransformNode(std::shared_ptr<const ImageNode> input, const AffineTransform& transform,
                             foundation::Rect extent, bool exact)
    : ImageNode(extent), input_(std::move(input)), transform_(transform),
      inverse_(transform.inverted().value_or(AffineTransform{})), exact_(exact) {}

void TransformNode::appendOperations(std::vector<std::string>& out) const {
  input_->appendOperations(out);
  out.emplace_back("transform");
}

int TransformNode::preferredStripRows() const {
  // Sampling a computed input renders the strip's preimage first; a taller
  // strip wastes less of it on the slant of a turned strip.
  if (dynamic_cast<const SourceNode*>(input_.get())) return 1;
  return std::max(64, input_->preferredStripRows());
}

namespace {

std::int64_t floorToInt(double v) {
  auto i = static_cast<std::int64_t>(v);
  return v < double(i) ? i - 1 : i;
}

// The input's pixels, the part of them sampling may read, as a tile.
struct TileSampler {
  const Tile& tile;
  void get(std::int64_t x, std::int64_t y, float* o) const {
    const float* p = tile.at(x, y);
    o[0] = p[0], o[1] = p[1], o[2] = p[2], o[3] = p[3];
  }
  // (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1).
  void quad(std::int64_t x, std::int64_t y, float* q) const {
    const float* a = tile.at(x, y);
    const float* b = tile.at(x, y + 1);
    for (int c = 0; c < 4; ++c) q[c] = a[c], q[4 + c] = a[4 + c], q[8 + c] = b[c], q[12 + c] = b[4 + c];
  }
};

template <class Pixels>
struct BitmapSampler {
  const Pixels& pixels;
  void get(std::int64_t x, std::int64_t y, float* o) const { pixels.get(x, y, o); }
  void quad(std::int64_t x, std::int64_t y, float* q) const {
    const std::uint8_t* a = pixels.pixel(x, y);
    const std::uint8_t* b = pixels.pixel(x, y + 1);
    pixels.get(a, q);
    pixels.get(a + Pixels::kPixelBytes, q + 4);
    pixels.get(b, q + 8);
    pixels.get(b + Pixels::kPixelBytes, q + 12);
  }
};

// Bilinear samples of `domain` (the pixels the sampler holds; everything
// else is transparent) at the preimages of the pixel centres of `area`.
// Each pixel's preimage is computed from its own coordinates alone, so a
// pixel comes out the same whatever tile or strip it is rendered in.
template <class Sampler>
void sampleBilinear(const Sampler& s, const PixelRect& domain, const AffineTransform& inv, const Tile& tile,
                    const PixelRect& area) {
  const double loX = double(domain.x) - 1, hiX = double(domain.maxX());
  const double loY = double(domain.y) - 1, hiY = double(domain.maxY());
  float q[16];
  for (std::int64_t j = area.y; j < area.maxY(); ++j) {
    const double py = double(j) + 0.5;
    const double rowX = inv.c * py + inv.tx - 0.5, rowY = inv.d * py + inv.ty - 0.5;
    float* o = tile.at(area.x, j);
    for (std::int64_t i = area.x; i < area.maxX(); ++i, o += 4) {
      const double px = double(i) + 0.5;
      const double qx = inv.a * px + rowX, qy = inv.b * px + rowY;
      if (!(qx > loX && qx < hiX && qy > loY && qy < hiY)) {
        o[0] = o[1] = o[2] = o[3] = 0;
        continue;
      }
      const std::int64_t x0 = floorToInt(qx), y0 = floorToInt(qy);
      const float fx = static_cast<float>(qx - double(x0)), fy = static_cast<float>(qy - double(y0));
      if (x0 >= domain.x && x0 + 1 < domain.maxX() && y0 >= domain.y && y0 + 1 < domain.maxY()) {
        s.quad(x0, y0, q);
      } else {
        for (int k = 0; k < 4; ++k) {
          const std::int64_t x = x0 + (k & 1), y = y0 + (k >> 1);
          if (x >= domain.x && x < domain.maxX() && y >= domain.y && y < domain.maxY())
            s.get(x, y, q + 4 * k);
          else
            q[4 * k] = q[4 * k + 1] = q[4 * k + 2] = q[4 * k + 3] = 0;
        }
      }
      const float w00 = (1 - fx) * (1 - fy), w10 = fx * (1 - fy), w01 = (1 - fx) * fy, w11 = fx * fy;
      for (int c = 0; c < 4; ++c) o[c] = w00 * q[c] + w10 * q[4 + c] + w01 * q[8 + c] + w11 * q[12 + c];
    }
  }
}

// One-to-one: the input pixel whose centre the inverse maps each centre onto.
template <class Sampler>
void sampleExact(const Sampler& s, const PixelRect& domain, const AffineTransform& inv, const Tile& tile,
                 const PixelRect& area) {
  const auto ia = static_cast<std::int64_t>(inv.a), ib = static_cast<std::int64_t>(inv.b);
  for (std::int64_t j = area.y; j < area.maxY(); ++j) {
    const double px = double(area.x) + 0.5, py = double(j) + 0.5;
    std::int64_t qx = floorToInt(inv.a * px + inv.c * py + inv.tx);
    std::int64_t qy = floorToInt(inv.b * px + inv.d * py + inv.ty);
    float* o = tile.at(area.x, j);
    for (std::int64_t i = area.x; i < area.maxX(); ++i, o += 4, qx += ia, qy += ib) {
      if (qx >= domain.x && qx < domain.maxX() && qy >= domain.y && qy < domain.maxY())
        s.get(qx, qy, o);
      else
        o[0] = o[1] = o[2] = o[3] = 0;
    }
  }
}

// Either sampling, of a bitmap input in place or of the input pixels the
// area's preimage touches (grown by `margin` pixels for the bilinear taps).
template <class Sample>
void renderArea(const ImageNode& input, const AffineTransform& inverse, const PixelRect& area, const Tile& tile,
                std::int64_t margin, Sample&& sample) {
  if (auto* source = dynamic_cast<const SourceNode*>(&input)) {
    const Bitmap& bitmap = *source->bitmap();
    gSourcePixelsRendered.fetch_add(std::uint64_t(area.w) * std::uint64_t(area.h), std::memory_order_relaxed);
    withStoredPixels(bitmap, [&](const auto& pixels) {
      sample(BitmapSampler<std::decay_t<decltype(pixels)>>{pixels}, PixelRect{0, 0, bitmap.width(), bitmap.height()});
    });
    return;
  }
  const foundation::Rect areaRect{double(area.x), double(area.y), double(area.w), double(area.h)};
  PixelRect need = pixelsTouching(inverse.apply(areaRect));
  need = PixelRect{need.x - margin, need.y - margin, need.w + 2 * margin, need.h + 2 * margin}.intersection(
      pixelsTouching(input.extent()));
  if (need.empty()) {
    tile.view(area).clear();
    return;
  }
  TileBuffer buffer(need);
  input.render(buffer.tile());
  sample(TileSampler{buffer.tile()}, need);
}

}  // namespace

void TransformNode::render(const Tile& tile) const {
  const PixelRect area = tile.rect.intersection(pixelsCentredIn(extent()));
  tile.clearOutside(area);
  if (area.empty()) return;
  if (exact_)
    renderArea(*input_, inverse_, area, tile, 0,
               [&](const auto& sampler, const PixelRect& domain) { sampleExact(sampler, domain, inverse_, tile, area); });
  else
    renderArea(*input_, inverse_, area, tile, 1, [&](const auto& sampler, const PixelRect& domain) {
      sampleBilinear(sampler, domain, inverse_, tile, area);
    });
}

}  // namespace imaging::detail
