// The format codecs behind image_file.h. Each decoder fills the properties of
// the requested page and, when asked, its pixels; each encoder appends a
// whole file to out. Nothing here throws; failures fill the error.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "foundation/error.h"
#include "foundation/value.h"
#include "imaging/detail/byte_source.h"
#include "imaging/image_file.h"

namespace imaging::detail {

struct DecodeRequest {
  std::size_t page = 0;
  std::uint64_t maxPixels = 0;
  // A hint: decoders that can decode at a reduced size stay at or above it.
  int maxPixelSize = 0;
};

// bitmap nullptr: properties only.
bool decodeTIFF(ByteSource& source, const DecodeRequest& request, ImageProperties& properties, Bitmap* bitmap,
                foundation::Error* error);
bool decodePNG(ByteSource& source, const DecodeRequest& request, ImageProperties& properties, Bitmap* bitmap,
               foundation::Error* error);
bool decodeJPEG(ByteSource& source, const DecodeRequest& request, ImageProperties& properties, Bitmap* bitmap,
                foundation::Error* error);
bool decodeJPEG2000(ByteSource& source, const DecodeRequest& request, ImageProperties& properties, Bitmap* bitmap,
                    foundation::Error* error);

bool encodeTIFF(std::span<const Image> pages, const WriteOptions& options, foundation::Data& out,
                foundation::Error* error);
bool encodePNG(const Image& image, const WriteOptions& options, foundation::Data& out, foundation::Error* error);
bool encodeJPEG(const Image& image, const WriteOptions& options, foundation::Data& out, foundation::Error* error);
bool encodeJPEG2000(const Image& image, const WriteOptions& options, foundation::Data& out,
                    foundation::Error* error);

// Shared checks of decoders.
bool checkPixelLimit(std::uint64_t width, std::uint64_t height, std::uint64_t maxPixels, foundation::Error* error);
foundation::Error corrupt(const std::string& format, const std::string& message);
// A resolution as read, rounded to hundredths of a dot per inch; when the
// file stores it in steps of quantum dpi (0.0254 for whole pixels per metre)
// a value within half a step of a whole number is that number, so 300 dpi
// stored as 11811 per metre reads as 300. 0 for unusable values.
double roundedDPI(double dpi, double quantum = 0);

// Appends without throwing; false when out of memory (callbacks of C
// libraries must not let an exception through).
bool appendBytes(foundation::Data& out, const void* bytes, std::size_t n);

}  // namespace imaging::detail
