// Our EXIF TIFF-structure code: what it writes, what it reads from either
// byte order, and how it treats offsets and counts that do not fit.
#include <gtest/gtest.h>

#include "imaging/detail/exif.h"

using imaging::detail::buildExif;
using imaging::detail::parseExif;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A little-endian structure with the given entries (tag, type, count, value)
// and the rationals after them.
Bytes littleEndian(std::vector<std::array<std::uint32_t, 4>> entries, std::vector<std::uint32_t> tail = {}) {
  Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
  auto put16 = [&](std::uint32_t v) { b.push_back(v & 0xFF); b.push_back((v >> 8) & 0xFF); };
  auto put32 = [&](std::uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF); };
  put16(static_cast<std::uint32_t>(entries.size()));
  for (auto& e : entries) {
    put16(e[0]);
    put16(e[1]);
    put32(e[2]);
    put32(e[3]);
  }
  put32(0);
  for (auto v : tail) put32(v);
  return b;
}

TEST(Exif, WrittenStructureReadsBack) {
  for (int orientation = 1; orientation <= 8; ++orientation) {
    auto info = parseExif(buildExif(orientation, 300, 299.5));
    ASSERT_TRUE(info);
    EXPECT_EQ(info->orientation, orientation);
    EXPECT_DOUBLE_EQ(info->dpiWidth, 300);
    EXPECT_DOUBLE_EQ(info->dpiHeight, 299.5);
  }
  auto bare = buildExif(6, 0, 0);
  EXPECT_EQ(bare.size(), 8u + 2 + 12 + 4);  // just the orientation entry
  EXPECT_EQ(parseExif(bare)->dpiWidth, 0);
}

TEST(Exif, LittleEndianAndUnits) {
  // Orientation as a LONG, resolution in centimetres (rationals at offset 62).
  Bytes b = littleEndian({{0x0112, 4, 1, 8}, {0x011A, 5, 1, 62}, {0x011B, 5, 1, 70}, {0x0128, 3, 1, 3}},
                         {100, 1, 200, 2});
  auto info = parseExif(b);
  ASSERT_TRUE(info);
  EXPECT_EQ(info->orientation, 8);
  EXPECT_DOUBLE_EQ(info->dpiWidth, 254);
  EXPECT_DOUBLE_EQ(info->dpiHeight, 254);
}

TEST(Exif, BadInputIsRefusedOrSkipped) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool parses;
    int orientation;
  };
  Bytes countTooLarge = littleEndian({{0x0112, 3, 1, 6}});
  countTooLarge[8] = 0xFF;  // 255 entries in a structure of one
  Bytes directoryOutside = littleEndian({{0x0112, 3, 1, 6}});
  directoryOutside[4] = 0xF0;
  const std::vector<Case> cases = {
      {"empty", {}, false, 0},
      {"bad magic", {'I', 'I', 43, 0, 8, 0, 0, 0}, false, 0},
      {"count too large", countTooLarge, false, 0},
      {"directory outside", directoryOutside, false, 0},
      {"orientation out of range", littleEndian({{0x0112, 3, 1, 9}}), true, 0},
      {"orientation of two values", littleEndian({{0x0112, 3, 2, 6}}), true, 0},
      {"rational outside", littleEndian({{0x011A, 5, 1, 5000}, {0x011B, 5, 1, 5000}}), true, 0},
      {"zero denominator", littleEndian({{0x011A, 5, 1, 38}, {0x011B, 5, 1, 38}}, {300, 0}), true, 0},
      {"other entries skipped", littleEndian({{0x0100, 3, 1, 5}, {0x0112, 3, 1, 3}}), true, 3},
  };
  for (const auto& c : cases) {
    auto info = parseExif(c.bytes);
    EXPECT_EQ(info.has_value(), c.parses) << c.name;
    if (info) {
      EXPECT_EQ(info->orientation, c.orientation) << c.name;
      EXPECT_EQ(info->dpiWidth, 0) << c.name;
    }
  }
}

}  // namespace
