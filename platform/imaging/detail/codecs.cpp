// Checks and helpers shared by the format codecs.
#include "imaging/detail/codecs.h"

#include <cmath>
#include <cstring>
#include <new>

#include "foundation/strings.h"
#include "imaging/errors.h"

namespace imaging::detail {

// Gives the codecs a common size check, a common error for damaged data, resolution rounding and a
// non-throwing append. The functions share no state and can be called in any order.
bool checkPixelLimit(std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels, foundation::Error* error) {
  if (width == 0 || height == 0) {
    foundation::setError(error, imagingError(kImagingCorruptDataError, "The image has no pixels"));
    return false;
  }
  // The sides are tested first, so the product is at most 2^36 and cannot wrap, even for huge
  // 64-bit values from a header.
  if (width > std::uint64_t(Bitmap::kMaxSide) || height > std::uint64_t(Bitmap::kMaxSide) ||
      width * height > maxPixels) {
    foundation::setError(error, imagingError(kImagingTooLargeError,
                                             foundation::format("The image of %llux%llu pixels is above the limit",
                                                                (unsigned long long)width,
                                                                (unsigned long long)height)));
    return false;
  }
  return true;
}

foundation::Error corrupt(const std::string& format, const std::string& message) {
  return imagingError(kImagingCorruptDataError, format + " data is damaged: " + message);
}

double roundedDPI(double dpi, double quantum) {
  if (!std::isfinite(dpi) || dpi <= 0 || dpi > 1e7) return 0;
  double whole = std::round(dpi);
  // The 1e-9 absorbs floating-point error at exactly half a step. Requiring whole > 0 keeps a tiny
  // value such as 0.01 from snapping to 0, which means unusable. Without a quantum, 72.456 becomes
  // 72.46.
  if (quantum > 0 && whole > 0 && std::fabs(dpi - whole) <= quantum / 2 + 1e-9) return whole;
  return std::round(dpi * 100) / 100;
}

bool appendBytes(foundation::Data& out, const void* bytes, std::size_t n) {
  try {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    out.insert(out.end(), p, p + n);
    return true;
  } catch (const std::bad_alloc&) {
    // Besides running out of memory, a vector throws length_error when the new size would exceed
    // its maximum.
    return false;
  } catch (const std::length_error&) {
    return false;
  }
}

}  // namespace imaging::detail
