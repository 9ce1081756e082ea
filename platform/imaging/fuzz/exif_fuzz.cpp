// Fuzzes our own EXIF reader and the JP2 box walker on arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "imaging/detail/exif.h"
#include "imaging/detail/jp2_boxes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> bytes(data, size);
  imaging::detail::parseExif(bytes);
  imaging::detail::MemorySource source(bytes);
  imaging::detail::readJp2Metadata(source);
  imaging::detail::addJp2Metadata(bytes, {300, 300, 6});
  return 0;
}
