// Reading and writing the JP2 resolution and EXIF boxes.
#include "imaging/detail/jp2_boxes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/detail/exif.h"

namespace imaging::detail {

namespace {

// Reading and writing walk the same chain: readBox turns an offset into a box's type and bounds,
// and the next box starts where that one ends. The reader descends into header boxes for the
// resolution and looks into UUID boxes for the orientation. The writer copies boxes unchanged
// except the first header box, which it rebuilds with the resolution appended and follows with the
// EXIF box. Resolutions are stored per metre as a fraction with a power of ten, and converted from
// and to dots per inch.
constexpr std::uint32_t fourCC(const char (&s)[5]) {
  return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
         std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}
constexpr std::uint32_t kHeaderBox = fourCC("jp2h");
constexpr std::uint32_t kResolutionBox = fourCC("res ");
constexpr std::uint32_t kCaptureResolutionBox = fourCC("resc");
constexpr std::uint32_t kDisplayResolutionBox = fourCC("resd");
constexpr std::uint32_t kUUIDBox = fourCC("uuid");
// Bounds the walk over a file made of a great many tiny boxes; it applies to the top level and to
// each header box separately.
constexpr int kMaxBoxes = 4096;
constexpr std::uint64_t kMaxExifBox = 1 << 20;

// The offsets all count from the start of the file, so content and end can serve directly as the
// range of a nested walk.
struct Box {
  std::uint32_t type = 0;
  std::uint64_t start = 0;    // of the header
  std::uint64_t content = 0;  // of the content
  std::uint64_t end = 0;      // one past the box
};

std::uint32_t be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return std::uint16_t(p[0] << 8 | p[1]); }

// The box at offset within [offset, limit), or false when it does not fit.
bool readBox(ByteSource& source, std::uint64_t offset, std::uint64_t limit, Box& box) {
  std::uint8_t h[16];
  // The first test keeps the unsigned limit - offset from wrapping round.
  if (offset >= limit || limit - offset < 8 || !source.readExactly(offset, h, 8)) return false;
  std::uint64_t length = be32(h);
  box.type = be32(h + 4);
  box.start = offset;
  box.content = offset + 8;
  // A length of 1 says that the real length follows as 64 bits, which makes the header 16 bytes
  // long.
  if (length == 1) {
    if (limit - offset < 16 || !source.readExactly(offset + 8, h + 8, 8)) return false;
    length = std::uint64_t(be32(h + 8)) << 32 | be32(h + 12);
    box.content = offset + 16;
    if (length < 16) return false;
  } else if (length == 0) {
    // A length of 0 means that the box runs to the end of its parent.
    length = limit - offset;
  } else if (length < 8) {
    return false;
  }
  // Compared by subtraction, since offset + length could overflow with a 64-bit length. As the
  // length is at least 8 here, a walk moves forward with each box.
  if (length > limit - offset) return false;
  box.end = offset + length;
  return true;
}

// Returns the vertical dpi and puts the horizontal one in dpiWidth; on failure it returns 0 and
// leaves dpiWidth alone. The content is the vertical fraction, the horizontal fraction, then their
// two signed exponents.
double readResolution(ByteSource& source, const Box& box, double& dpiWidth) {
  std::uint8_t r[10];
  if (box.end - box.content < 10 || !source.readExactly(box.content, r, 10)) return 0;
  auto ppm = [](std::uint16_t n, std::uint16_t d, std::int8_t e) {
    if (n == 0 || d == 0 || e < -20 || e > 20) return 0.0;
    return double(n) / d * std::pow(10.0, e);
  };
  double vertical = ppm(be16(r), be16(r + 2), static_cast<std::int8_t>(r[8]));
  double horizontal = ppm(be16(r + 4), be16(r + 6), static_cast<std::int8_t>(r[9]));
  if (vertical <= 0 || horizontal <= 0) return 0;
  // For example, 30000 / 254 * 10^2 is about 11811 pixels per metre, which gives 300 dpi.
  dpiWidth = horizontal * 0.0254;
  return vertical * 0.0254;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(std::uint8_t(v >> 8));
  out.push_back(std::uint8_t(v));
}

// Pixels per metre as N / D * 10^E with D = 254: dpi * 100 / 10^s over 254
// times 10^(2 + s) is exact for whole dpi values.
void resolutionFraction(double dpi, std::uint16_t& n, std::int8_t& e) {
  int s = 0;
  double v = dpi * 100;
  // Scales the numerator down to 16 bits: 300 dpi gives 30000 with exponent 2, while 1200 dpi
  // gives 120000, cut to 12000 with exponent 3.
  while (std::round(v) > 65535 && s < 10) {
    v /= 10;
    ++s;
  }
  // At least 1, because readResolution takes a zero numerator as no resolution.
  n = static_cast<std::uint16_t>(std::max(1.0, std::round(v)));
  e = static_cast<std::int8_t>(2 + s);
}

std::vector<std::uint8_t> resolutionBox(double dpiWidth, double dpiHeight) {
  std::uint16_t vn, hn;
  std::int8_t ve, he;
  std::vector<std::uint8_t> out;
  resolutionFraction(dpiHeight, vn, ve);
  resolutionFraction(dpiWidth, hn, he);
  // Each inner box has 18 bytes: 8 of header, four 16-bit numbers and two exponents. With the
  // outer header that makes 44.
  put32(out, 8 + 2 * 18);
  put32(out, kResolutionBox);
  for (std::uint32_t type : {kCaptureResolutionBox, kDisplayResolutionBox}) {
    put32(out, 18);
    put32(out, type);
    put16(out, vn);
    put16(out, 254);
    put16(out, hn);
    put16(out, 254);
    out.push_back(static_cast<std::uint8_t>(ve));
    out.push_back(static_cast<std::uint8_t>(he));
  }
  return out;
}

}  // namespace

Jp2Metadata readJp2Metadata(ByteSource& source) {
  Jp2Metadata m;
  const std::uint64_t size = source.size();
  Box box;
  int count = 0;
  for (std::uint64_t at = 0; count < kMaxBoxes && readBox(source, at, size, box); at = box.end, ++count) {
    if (box.type == kHeaderBox) {
      Box sub;
      int subCount = 0;
      for (std::uint64_t s = box.content; subCount < kMaxBoxes && readBox(source, s, box.end, sub);
           s = sub.end, ++subCount) {
        if (sub.type != kResolutionBox) continue;
        Box res;
        double captureW = 0, displayW = 0, captureH = 0, displayH = 0;
        int resCount = 0;
        for (std::uint64_t r = sub.content; resCount < 16 && readBox(source, r, sub.end, res);
             r = res.end, ++resCount) {
          if (res.type == kCaptureResolutionBox) captureH = readResolution(source, res, captureW);
          if (res.type == kDisplayResolutionBox) displayH = readResolution(source, res, displayW);
        }
        // Decided after the inner walk, so the order of the two boxes does not matter. When
        // neither is usable, values found earlier stay.
        if (captureH > 0) {
          m.dpiWidth = captureW;
          m.dpiHeight = captureH;
        } else if (displayH > 0) {
          m.dpiWidth = displayW;
          m.dpiHeight = displayH;
        }
      }
    } else if (box.type == kUUIDBox && box.end - box.content > 16 && box.end - box.content <= kMaxExifBox) {
      // The test above caps this allocation at 1 MiB and ensures that at least one byte follows
      // the UUID.
      std::vector<std::uint8_t> content(box.end - box.content);
      if (!source.readExactly(box.content, content.data(), content.size()) ||
          std::memcmp(content.data(), kJp2ExifUUID, 16) != 0)
        continue;
      std::span<const std::uint8_t> tiff(content.data() + 16, content.size() - 16);
      // The prefix is optional here: the TIFF structure may also start right after the UUID.
      if (tiff.size() >= 6 && std::memcmp(tiff.data(), kExifSegmentPrefix, 6) == 0) tiff = tiff.subspan(6);
      if (auto exif = parseExif(tiff); exif && exif->orientation) m.orientation = exif->orientation;
    }
    if (box.end == size) break;
  }
  return m;
}

std::optional<std::vector<std::uint8_t>> addJp2Metadata(std::span<const std::uint8_t> jp2,
                                                        const Jp2Metadata& metadata) {
  MemorySource source(jp2);
  std::vector<std::uint8_t> out;
  out.reserve(jp2.size() + 128);
  bool header = false;
  Box box;
  int count = 0;
  std::uint64_t at = 0;
  for (; count < kMaxBoxes && at < jp2.size() && readBox(source, at, jp2.size(), box); at = box.end, ++count) {
    // Only the first header box is extended; a later one is copied like any other box.
    if (box.type != kHeaderBox || header) {
      out.insert(out.end(), jp2.begin() + static_cast<std::ptrdiff_t>(box.start),
                 jp2.begin() + static_cast<std::ptrdiff_t>(box.end));
      continue;
    }
    header = true;
    std::vector<std::uint8_t> res;
    if (metadata.dpiWidth > 0 && metadata.dpiHeight > 0) res = resolutionBox(metadata.dpiWidth, metadata.dpiHeight);
    // Counts a fresh 8-byte header even if the original had the 16-byte form, so the new length
    // must fit in 32 bits.
    std::uint64_t length = 8 + (box.end - box.content) + res.size();
    if (length > 0xFFFFFFFFu) return std::nullopt;
    put32(out, static_cast<std::uint32_t>(length));
    put32(out, kHeaderBox);
    out.insert(out.end(), jp2.begin() + static_cast<std::ptrdiff_t>(box.content),
               jp2.begin() + static_cast<std::ptrdiff_t>(box.end));
    out.insert(out.end(), res.begin(), res.end());
    if (metadata.orientation >= 2 && metadata.orientation <= 8) {
      auto tiff = buildExif(metadata.orientation, 0, 0);
      put32(out, static_cast<std::uint32_t>(8 + 16 + 6 + tiff.size()));
      put32(out, kUUIDBox);
      out.insert(out.end(), std::begin(kJp2ExifUUID), std::end(kJp2ExifUUID));
      out.insert(out.end(), std::begin(kExifSegmentPrefix), std::end(kExifSegmentPrefix));
      out.insert(out.end(), tiff.begin(), tiff.end());
    }
  }
  // Stopping short of the end means a malformed box or too many of them, and out would then be a
  // truncated copy.
  if (!header || at != jp2.size()) return std::nullopt;
  return out;
}

}  // namespace imaging::detail
