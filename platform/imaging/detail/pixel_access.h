// Reading a bitmap's stored pixels as premultiplied RGBA floats, typed by
// sample size and component count so that inner loops carry no layout
// switches. Plane coordinates: (x, y) with y upwards, row 0 of the bitmap on top.
#pragma once

#include <cstdint>
#include <cstring>
#include <utility>

#include "imaging/bitmap.h"

namespace imaging::detail {

template <class T>
inline float loadSample(const std::uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);  // 16-bit rows need not be aligned
  return static_cast<float>(v);
}

template <class T, int N>
class StoredPixels {
 public:
  explicit StoredPixels(const Bitmap& bitmap)
      : bitmap_(bitmap), width_(bitmap.width()), height_(bitmap.height()),
        scale_(1.0f / (sizeof(T) == 1 ? 255.0f : 65535.0f)) {}

  std::int64_t width() const { return width_; }
  std::int64_t height() const { return height_; }

  const std::uint8_t* pixel(std::int64_t x, std::int64_t y) const {
    return bitmap_.row(static_cast<int>(height_ - 1 - y)) + std::size_t(x) * N * sizeof(T);
  }

  void get(const std::uint8_t* p, float* o) const {
    const float s = scale_;
    if constexpr (N == 1) {
      float v = loadSample<T>(p) * s;
      o[0] = o[1] = o[2] = v;
      o[3] = 1.0f;
    } else if constexpr (N == 2) {
      float a = loadSample<T>(p + sizeof(T)) * s;
      float v = loadSample<T>(p) * s * a;
      o[0] = o[1] = o[2] = v;
      o[3] = a;
    } else if constexpr (N == 3) {
      o[0] = loadSample<T>(p) * s;
      o[1] = loadSample<T>(p + sizeof(T)) * s;
      o[2] = loadSample<T>(p + 2 * sizeof(T)) * s;
      o[3] = 1.0f;
    } else {
      float a = loadSample<T>(p + 3 * sizeof(T)) * s;
      o[0] = loadSample<T>(p) * s * a;
      o[1] = loadSample<T>(p + sizeof(T)) * s * a;
      o[2] = loadSample<T>(p + 2 * sizeof(T)) * s * a;
      o[3] = a;
    }
  }
  void get(std::int64_t x, std::int64_t y, float* o) const { get(pixel(x, y), o); }

  // count pixels of plane row y from x on, into out (4 floats each).
  void getRow(std::int64_t x, std::int64_t y, std::int64_t count, float* out) const {
    const std::uint8_t* p = pixel(x, y);
    for (std::int64_t i = 0; i < count; ++i, p += N * sizeof(T), out += 4) get(p, out);
  }

  static constexpr std::size_t kPixelBytes = N * sizeof(T);

 private:
  const Bitmap& bitmap_;
  std::int64_t width_, height_;
  float scale_;
};

// Calls f with the StoredPixels of the bitmap's layout.
template <class F>
decltype(auto) withStoredPixels(const Bitmap& bitmap, F&& f) {
  const bool wide = bitmap.bitsPerComponent() == 16;
  switch (bitmap.componentCount()) {
    case 1:
      return wide ? f(StoredPixels<std::uint16_t, 1>(bitmap)) : f(StoredPixels<std::uint8_t, 1>(bitmap));
    case 2:
      return wide ? f(StoredPixels<std::uint16_t, 2>(bitmap)) : f(StoredPixels<std::uint8_t, 2>(bitmap));
    case 3:
      return wide ? f(StoredPixels<std::uint16_t, 3>(bitmap)) : f(StoredPixels<std::uint8_t, 3>(bitmap));
    default:
      return wide ? f(StoredPixels<std::uint16_t, 4>(bitmap)) : f(StoredPixels<std::uint8_t, 4>(bitmap));
  }
}

}  // namespace imaging::detail
