// Shared helpers of the image tests: patterns, pixel comparison and a private
// temporary folder.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "imaging/bitmap.h"
#include "imaging/image_file.h"

namespace imaging::test {

// Smooth gradients survive lossy codecs with small errors; the noisy pattern
// catches any change a lossless codec might make.
inline Bitmap pattern(int w, int h, PixelFormat format, int bits, bool smooth) {
  auto b = Bitmap::create(w, h, format, bits);
  const unsigned max = bits == 16 ? 65535u : 255u;
  std::uint32_t seed = 12345;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < b->componentCount(); ++c) {
        unsigned v;
        if (smooth) {
          v = static_cast<unsigned>((double(x) / w * 0.6 + double(y) / h * 0.3 + c * 0.03) * max);
        } else {
          seed = seed * 1103515245u + 12345u;
          v = (seed >> 8) % (max + 1);
        }
        b->setSample(x, y, c, std::min(v, max));
      }
  return *b;
}

struct Difference {
  double mean = 0;
  unsigned max = 0;
};

// Per-component difference in 8-bit units of two bitmaps of the same size
// and component count.
inline Difference difference(const Bitmap& a, const Bitmap& b) {
  Difference d;
  double total = 0;
  std::size_t count = 0;
  const double scaleA = a.bitsPerComponent() == 16 ? 257.0 : 1.0, scaleB = b.bitsPerComponent() == 16 ? 257.0 : 1.0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      for (int c = 0; c < a.componentCount(); ++c) {
        double diff = std::abs(a.sample(x, y, c) / scaleA - b.sample(x, y, c) / scaleB);
        total += diff;
        d.max = std::max(d.max, static_cast<unsigned>(diff + 0.5));
        ++count;
      }
  d.mean = count ? total / count : 0;
  return d;
}

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (std::filesystem::temp_directory_path() / "imaging-test-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    folder_ = templ;
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }
  std::filesystem::path folder_;
};

}  // namespace imaging::test
