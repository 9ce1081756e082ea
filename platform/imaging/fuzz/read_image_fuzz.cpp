// Fuzzes the image readers of every format (found by their magic bytes):
// properties of the first pages, a full decode and a reduced-size decode.
#include <cstddef>
#include <cstdint>
#include <span>

#include "imaging/image_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  imaging::readImageProperties(bytes, 0);
  imaging::readImageProperties(bytes, 1);
  imaging::ReadOptions options;
  options.maxPixels = std::uint64_t(1) << 22;
  imaging::readImage(bytes, options);
  options.maxPixelSize = 16;
  imaging::readImage(bytes, options);
  return 0;
}
