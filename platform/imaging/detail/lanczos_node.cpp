// The Lanczos scaling node: separable Lanczos-3 (sinc(x)·sinc(x/3), |x| < 3),
// widened by 1/scale when shrinking so that every input pixel contributes,
// with weights normalised to 1 and taps beyond the input's edge pixels taken
// from the edge (so borders keep their colour). The input is read in bands of
// rows, each band filtered across at once, so memory stays bounded however
// tall the strip's preimage is.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/detail/image_nodes.h"

namespace imaging::detail {

LanczosNode::LanczosNode(std::shared_ptr<const ImageNode> input, double scaleX, double scaleY,
                         foundation::Rect extent)
    : ImageNode(extent), input_(std::move(input)), scaleX_(scaleX), scaleY_(scaleY),
      inputPixels_(pixelsCentredIn(input_->extent())) {}

void LanczosNode::appendOperations(std::vector<std::string>& out) const {
  input_->appendOperations(out);
  out.emplace_back("lanczos");
}

int LanczosNode::preferredStripRows() const { return std::max(64, input_->preferredStripRows()); }

namespace {

constexpr double kPi = 3.141592653589793;

double lanczos3(double x) {
  x = std::fabs(x);
  if (x < 1e-12) return 1;
  if (x >= 3) return 0;
  const double px = kPi * x;
  return 3 * std::sin(px) * std::sin(px / 3) / (px * px);
}

// Taps of each output position along one axis: input indexes (clamped to the
// input's pixels) and their weights.
struct Taps {
  std::vector<std::int64_t> first;  // per output position, into index/weight
  std::vector<std::int64_t> index;
  std::vector<float> weight;
  std::int64_t lo = 0, hi = -1;  // smallest and largest index used
  std::size_t count(std::size_t o) const { return std::size_t(first[o + 1] - first[o]); }
};

Taps tapsFor(std::int64_t start, std::int64_t count, double scale, std::int64_t inLo, std::int64_t inHi) {
  Taps t;
  const double filterScale = std::min(scale, 1.0);
  const double support = 3 / filterScale;
  t.first.reserve(std::size_t(count) + 1);
  t.lo = inHi;
  t.hi = inLo;
  std::vector<double> w;
  for (std::int64_t o = start; o < start + count; ++o) {
    t.first.push_back(static_cast<std::int64_t>(t.index.size()));
    const double u = (double(o) + 0.5) / scale;  // where the centre falls in the input
    const auto k0 = static_cast<std::int64_t>(std::floor(u - support - 0.5)) + 1;
    const auto k1 = static_cast<std::int64_t>(std::ceil(u + support - 0.5)) - 1;
    w.clear();
    double sum = 0;
    for (std::int64_t k = k0; k <= k1; ++k) {
      double v = lanczos3((double(k) + 0.5 - u) * filterScale);
      w.push_back(v);
      sum += v;
    }
    for (std::int64_t k = k0; k <= k1; ++k) {
      const std::int64_t clamped = std::clamp(k, inLo, inHi);
      t.index.push_back(clamped);
      t.weight.push_back(static_cast<float>(sum != 0 ? w[std::size_t(k - k0)] / sum : 0));
      t.lo = std::min(t.lo, clamped);
      t.hi = std::max(t.hi, clamped);
    }
  }
  t.first.push_back(static_cast<std::int64_t>(t.index.size()));
  return t;
}

// One RGBA pixel as a vector of four floats, so that each tap is one
// multiply-add of the whole pixel.
typedef float Pixel __attribute__((vector_size(16)));
inline Pixel load(const float* p) {
  Pixel v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Input pixels read at once per band when filtering across.
constexpr std::int64_t kBandPixels = 1 << 17;

}  // namespace

void LanczosNode::render(const Tile& tile) const {
  const PixelRect area = tile.rect.intersection(pixelsCentredIn(extent()));
  tile.clearOutside(area);
  if (area.empty()) return;
  if (inputPixels_.empty()) {
    tile.view(area).clear();
    return;
  }
  const Taps across = tapsFor(area.x, area.w, scaleX_, inputPixels_.x, inputPixels_.maxX() - 1);
  const Taps up = tapsFor(area.y, area.h, scaleY_, inputPixels_.y, inputPixels_.maxY() - 1);

  // Filtered across: one row of area.w pixels for each input row the
  // vertical taps use.
  const std::int64_t rows = up.hi - up.lo + 1;
  TileBuffer filtered(PixelRect{area.x, up.lo, area.w, rows});
  const Tile& mid = filtered.tile();
  const std::int64_t cols = across.hi - across.lo + 1;
  const std::int64_t bandRows = std::clamp<std::int64_t>(kBandPixels / std::max<std::int64_t>(cols, 1), 1, rows);
  TileBuffer band;
  for (std::int64_t y0 = up.lo; y0 <= up.hi; y0 += bandRows) {
    const std::int64_t n = std::min(bandRows, up.hi + 1 - y0);
    band.reset(PixelRect{across.lo, y0, cols, n});
    const Tile& in = band.tile();
    input_->render(in);
    for (std::int64_t y = y0; y < y0 + n; ++y) {
      const float* src = in.row(y);
      float* dst = mid.row(y);
      for (std::size_t o = 0; o < std::size_t(area.w); ++o, dst += 4) {
        Pixel sum = {0, 0, 0, 0};
        for (auto t = std::size_t(across.first[o]); t < std::size_t(across.first[o + 1]); ++t)
          sum += across.weight[t] * load(src + std::size_t(across.index[t] - across.lo) * 4);
        std::memcpy(dst, &sum, sizeof sum);
      }
    }
  }

  // Then up: each output row a weighted sum of filtered rows.
  std::vector<Pixel> sums(std::size_t(area.w));
  for (std::size_t o = 0; o < std::size_t(area.h); ++o) {
    std::fill(sums.begin(), sums.end(), Pixel{0, 0, 0, 0});
    for (auto t = std::size_t(up.first[o]); t < std::size_t(up.first[o + 1]); ++t) {
      const float* src = mid.row(up.index[t]);
      const float w = up.weight[t];
      for (std::size_t x = 0; x < sums.size(); ++x) sums[x] += w * load(src + 4 * x);
    }
    std::memcpy(tile.at(area.x, area.y + std::int64_t(o)), sums.data(), sums.size() * sizeof(Pixel));
  }
}

}  // namespace imaging::detail
