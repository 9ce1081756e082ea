// Our own small reader and writer of the EXIF TIFF structure: the
// orientation and resolution entries of its first directory, which JPEG
// (APP1), PNG (eXIf) and JPEG 2000 (a UUID box) carry.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace imaging::detail {

struct ExifInfo {
  int orientation = 0;  // 0 when absent or out of 1-8
  double dpiWidth = 0;  // 0 when absent
  double dpiHeight = 0;
};

// Reads a TIFF structure ("II*\0" or "MM\0*", offsets from its first byte).
// Every offset and count is checked against the data; entries that do not
// fit or have unexpected types are skipped. nullopt when the header or the
// first directory is malformed.
std::optional<ExifInfo> parseExif(std::span<const std::uint8_t> tiff);

// A big-endian TIFF structure with the orientation and, when given, the
// resolution in inches.
std::vector<std::uint8_t> buildExif(int orientation, double dpiWidth, double dpiHeight);

// The "Exif\0\0" prefix of a JPEG APP1 segment.
inline constexpr std::uint8_t kExifSegmentPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};

}  // namespace imaging::detail
