// EXIF TIFF structure: reading and writing orientation and resolution.
#include "imaging/detail/exif.h"

#include <algorithm>
#include <cmath>

namespace imaging::detail {

namespace {

// Reads orientation and resolution from the first directory of a TIFF block in either byte order,
// and builds a small big-endian block holding the same values. Offsets count from the start of the
// block. parseExif goes through Reader, whose calls check bounds; a bad header or directory
// rejects the whole block, while an unusable entry is just skipped. buildExif computes its offsets
// up front, so its writes must keep their order and sizes.
constexpr std::uint16_t kTagOrientation = 0x0112;
constexpr std::uint16_t kTagXResolution = 0x011A;
constexpr std::uint16_t kTagYResolution = 0x011B;
constexpr std::uint16_t kTagResolutionUnit = 0x0128;
constexpr std::uint16_t kTypeShort = 3, kTypeLong = 4, kTypeRational = 5;
constexpr std::size_t kMaxEntries = 1000;

// Reads integers in the block's byte order. A read that does not fit returns false and leaves out
// untouched.
class Reader {
 public:
  Reader(std::span<const std::uint8_t> d, bool big) : d_(d), big_(big) {}
  bool u16(std::size_t at, std::uint16_t& out) const {
    // Comparing the bytes left, rather than at + 2, avoids wraparound for large offsets.
    if (at > d_.size() || d_.size() - at < 2) return false;
    out = big_ ? std::uint16_t(d_[at] << 8 | d_[at + 1]) : std::uint16_t(d_[at + 1] << 8 | d_[at]);
    return true;
  }
  bool u32(std::size_t at, std::uint32_t& out) const {
    if (at > d_.size() || d_.size() - at < 4) return false;
    const std::uint8_t* p = d_.data() + at;
    out = big_ ? (std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3])
               : (std::uint32_t(p[3]) << 24 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[1]) << 8 | p[0]);
    return true;
  }

 private:
  std::span<const std::uint8_t> d_;
  bool big_;
};

// High byte first, matching the MM header that buildExif writes.
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(std::uint8_t(v >> 8));
  out.push_back(std::uint8_t(v));
}
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

// A positive resolution as numerator and denominator.
std::pair<std::uint32_t, std::uint32_t> rational(double v) {
  // Keeps the numerator within 32 bits, whose maximum is 4294967295.
  v = std::min(v, 4e9);
  // The denominator grows tenfold until the scaled value is whole to within 1e-6, the denominator
  // is 10000, or the numerator would reach 4e9. So 300 gives 300/1 and 72.5 gives 725/10.
  std::uint32_t den = 1;
  while (den < 10000 && std::fabs(v * den - std::round(v * den)) > 1e-6 && v * den * 10 < 4e9) den *= 10;
  return {static_cast<std::uint32_t>(std::round(v * den)), den};
}

}  // namespace

std::optional<ExifInfo> parseExif(std::span<const std::uint8_t> d) {
  if (d.size() < 8) return std::nullopt;
  bool big;
  if (d[0] == 'I' && d[1] == 'I' && d[2] == 42 && d[3] == 0) big = false;
  else if (d[0] == 'M' && d[1] == 'M' && d[2] == 0 && d[3] == 42) big = true;
  else return std::nullopt;
  Reader r(d, big);
  std::uint32_t ifd;
  std::uint16_t count;
  if (!r.u32(4, ifd) || !r.u16(ifd, count) || count > kMaxEntries) return std::nullopt;
  // Every 12-byte entry must fit. The subtraction cannot wrap, because reading count proved that
  // ifd + 2 lies within the data. With 26 bytes and ifd 8, (26 - 8 - 2) / 12 allows one entry.
  if ((d.size() - ifd - 2) / 12 < count) return std::nullopt;

  ExifInfo info;
  double xres = 0, yres = 0;
  std::uint32_t unit = 2;  // inches unless told
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t at = ifd + 2 + i * 12;
    std::uint16_t tag = 0, type = 0;
    std::uint32_t n = 0;
    // These results can be ignored: the check before the loop guarantees that the entry is in
    // range.
    r.u16(at, tag);
    r.u16(at + 2, type);
    r.u32(at + 4, n);
    auto integer = [&](std::uint32_t& out) {
      if (n != 1) return false;
      // A short fills only the first two bytes of the value field. Read as a long, a big-endian 1
      // would come out as 65536.
      if (type == kTypeShort) {
        std::uint16_t v;
        if (!r.u16(at + 8, v)) return false;
        out = v;
        return true;
      }
      return type == kTypeLong && r.u32(at + 8, out);
    };
    // A rational takes eight bytes, so the entry's value field holds an offset to it. On failure
    // out keeps its earlier value, initially 0, which counts as missing below.
    auto ratio = [&](double& out) {
      std::uint32_t offset, num, den;
      if (type != kTypeRational || n != 1 || !r.u32(at + 8, offset) || !r.u32(offset, num) ||
          !r.u32(std::size_t(offset) + 4, den) || den == 0)
        return;
      out = double(num) / den;
    };
    std::uint32_t v;
    switch (tag) {
      case kTagOrientation:
        if (integer(v) && v >= 1 && v <= 8) info.orientation = static_cast<int>(v);
        break;
      case kTagResolutionUnit:
        if (integer(v)) unit = v;
        break;
      case kTagXResolution: ratio(xres); break;
      case kTagYResolution: ratio(yres); break;
      default: break;
    }
  }
  // Applied after the loop because the unit entry may follow the resolutions. Unit 3 is per
  // centimetre, so 100 becomes 254 dpi; other units than 2 and 3 leave the resolution unset.
  double perInch = unit == 2 ? 1.0 : unit == 3 ? 2.54 : 0.0;
  if (perInch > 0 && xres > 0 && yres > 0) {
    info.dpiWidth = xres * perInch;
    info.dpiHeight = yres * perInch;
  }
  return info;
}

std::vector<std::uint8_t> buildExif(int orientation, double dpiWidth, double dpiHeight) {
  // Both resolutions must be usable, or neither is written. NaN already fails the comparison with
  // 0; isfinite removes infinity.
  const bool resolution = dpiWidth > 0 && dpiHeight > 0 && std::isfinite(dpiWidth) && std::isfinite(dpiHeight);
  const std::uint16_t entries = resolution ? 4 : 1;
  std::vector<std::uint8_t> out = {'M', 'M', 0, 42};
  put32(out, 8);
  put16(out, entries);
  // Where the rationals start: header, entry count, entries and next-directory offset. With four
  // entries that is 8 + 2 + 48 + 4 = 62, so the height's rational is at 70.
  const std::uint32_t dataOffset = 8 + 2 + entries * 12 + 4;
  // Entries in ascending tag order, as TIFF requires.
  put16(out, kTagOrientation);
  put16(out, kTypeShort);
  put32(out, 1);
  put16(out, static_cast<std::uint16_t>(orientation >= 1 && orientation <= 8 ? orientation : 1));
  // Pads the two-byte value to the four-byte field; without it later entries would shift.
  put16(out, 0);
  if (resolution) {
    put16(out, kTagXResolution);
    put16(out, kTypeRational);
    put32(out, 1);
    put32(out, dataOffset);
    put16(out, kTagYResolution);
    put16(out, kTypeRational);
    put32(out, 1);
    put32(out, dataOffset + 8);
    put16(out, kTagResolutionUnit);
    put16(out, kTypeShort);
    put32(out, 1);
    put16(out, 2);
    put16(out, 0);
  }
  put32(out, 0);  // no next directory
  if (resolution) {
    // Width goes first, matching the offsets stored in the entries above.
    for (double v : {dpiWidth, dpiHeight}) {
      auto [num, den] = rational(v);
      put32(out, num);
      put32(out, den);
    }
  }
  return out;
}

}  // namespace imaging::detail
