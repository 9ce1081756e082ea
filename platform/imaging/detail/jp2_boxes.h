// The JP2 container's boxes that openjpeg leaves to us: the resolution box
// ('res ' with 'resc' and 'resd') inside the header box, and the EXIF 'uuid'
// box that carries the orientation.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "imaging/detail/byte_source.h"

namespace imaging::detail {

struct Jp2Metadata {
  double dpiWidth = 0;  // 0 when absent
  double dpiHeight = 0;
  int orientation = 0;  // 0 when absent
};

// The UUID of the box holding EXIF data: "JpgTiffExif->JP2".
inline constexpr std::uint8_t kJp2ExifUUID[16] = {'J', 'p', 'g', 'T', 'i', 'f', 'f', 'E',
                                                  'x', 'i', 'f', '-', '>', 'J', 'P', '2'};

// Walks the top-level boxes (and those of the header box); every length is
// checked against its parent. The capture resolution is preferred to the
// display resolution.
Jp2Metadata readJp2Metadata(ByteSource& source);

// A copy of a JP2 file with the resolution added to its header box and, for
// an orientation of 2 to 8, an EXIF box after it. nullopt when the file has
// no header box.
std::optional<std::vector<std::uint8_t>> addJp2Metadata(std::span<const std::uint8_t> jp2,
                                                        const Jp2Metadata& metadata);

}  // namespace imaging::detail
