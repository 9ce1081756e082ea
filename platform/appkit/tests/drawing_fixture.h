// Test helpers for drawing: reading a pixel of a rendered bitmap by y-up
// coordinates, comparing colours within a tolerance, and small solid images.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <memory>
#include <string>

#include "appkit/image.h"
#include "imaging/bitmap.h"

namespace appkit::testing {

using Pixel = std::array<int, 4>;

// The pixel covering the point (x + 0.5, y + 0.5) of a y-up drawing, at
// `scale` pixels per point.
inline Pixel pixelAt(const imaging::Bitmap& bitmap, double x, double y, double scale = 1) {
  const int px = static_cast<int>(x * scale), py = bitmap.height() - 1 - static_cast<int>(y * scale);
  Pixel p{};
  for (int c = 0; c < 4; ++c) p[c] = static_cast<int>(bitmap.sample(px, py, c));
  return p;
}

inline std::string describe(const Pixel& p) {
  return "(" + std::to_string(p[0]) + ", " + std::to_string(p[1]) + ", " + std::to_string(p[2]) + ", " +
         std::to_string(p[3]) + ")";
}

inline ::testing::AssertionResult near(const Pixel& actual, const Pixel& expected, int tolerance = 2) {
  for (int c = 0; c < 4; ++c)
    if (std::abs(actual[c] - expected[c]) > tolerance)
      return ::testing::AssertionFailure() << describe(actual) << " is not " << describe(expected);
  return ::testing::AssertionSuccess();
}

// An RGBA bitmap of one colour, or of one colour over the lower half (y-up)
// and another over the upper half.
inline imaging::Bitmap solidBitmap(int w, int h, Pixel colour, std::optional<Pixel> top = std::nullopt) {
  auto b = imaging::Bitmap::create(w, h, imaging::PixelFormat::RGBA, 8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const Pixel& c = top && y < h / 2 ? *top : colour;  // rows from the top
      for (int i = 0; i < 4; ++i) b->setSample(x, y, i, static_cast<unsigned>(c[i]));
    }
  return std::move(*b);
}

}  // namespace appkit::testing
