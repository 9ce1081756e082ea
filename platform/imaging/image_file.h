// Reading and writing image files: TIFF (several pages), PNG, JPEG and
// JPEG 2000, with resolution and orientation kept in each format's own place.
// Pixels come back as stored; the orientation is reported, never applied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/error.h"
#include "foundation/value.h"
#include "imaging/bitmap.h"
#include "imaging/image_properties.h"

namespace imaging {

// A bitmap with what its file says about it. For writing, the bitmap gives
// the size and layout; the properties give the resolution and orientation.
struct Image {
  Bitmap bitmap;
  ImageProperties properties;
};

// The format of data by its first bytes (16 are enough).
ImageFormat detectFormat(std::span<const std::uint8_t> head);
// The format a file name's extension names (case-insensitive): tif, tiff,
// png, jpg, jpeg, jpe, jp2, j2k, jpf, jpx.
ImageFormat formatForPath(std::string_view path);
// The usual extension, without dot: "tiff", "png", "jpg", "jp2".
const char* fileExtension(ImageFormat format);

struct ReadOptions {
  std::size_t page = 0;
  // Readers refuse images with more pixels than this (kImagingTooLargeError)
  // before decoding them.
  std::uint64_t maxPixels = std::uint64_t(1) << 28;
  // When above 0 the bitmap is made to fit this longer side (JPEG and JPEG 2000
  // decode at a reduced size on the way); the properties keep the file's
  // resolution and report the bitmap's pixel size.
  int maxPixelSize = 0;
};

// Properties of one page, read without decoding its pixels.
std::optional<ImageProperties> readImageProperties(const std::string& path, std::size_t page = 0,
                                                   foundation::Error* error = nullptr);
std::optional<ImageProperties> readImageProperties(std::span<const std::uint8_t> data, std::size_t page = 0,
                                                   foundation::Error* error = nullptr);

std::optional<Image> readImage(const std::string& path, const ReadOptions& options = {},
                               foundation::Error* error = nullptr);
std::optional<Image> readImage(std::span<const std::uint8_t> data, const ReadOptions& options = {},
                               foundation::Error* error = nullptr);
// Every page of a file (one for formats other than TIFF).
std::optional<std::vector<Image>> readAllPages(const std::string& path, const ReadOptions& options = {},
                                               foundation::Error* error = nullptr);

enum class TiffCompression { None, LZW, Deflate, JPEG };

struct WriteOptions {
  // Unknown: from the file name's extension (required for encodeImages).
  ImageFormat format = ImageFormat::Unknown;
  // JPEG and lossy JPEG 2000, 0 to 1; JPEG 2000 at 1 is lossless (as are
  // TIFF and PNG always, except TIFF with JPEG compression).
  double quality = 0.85;
  TiffCompression tiffCompression = TiffCompression::LZW;
  // Gray pixels written as 1 bit (threshold at half) in TIFF (CCITT group 4)
  // and PNG; the other formats write 8-bit gray.
  bool bilevel = false;
  // When false, writing fails (kImagingFileError with EEXIST below) rather
  // than replace an existing file.
  bool overwrite = true;
  // When false the file is not synced to disk before it is put in place: for
  // files that only live until the program has used them.
  bool durable = true;
};

// Writes one image, or several as the pages of a TIFF file (other formats take
// exactly one). Alpha is dropped for JPEG; 16-bit data is written as 8-bit
// for JPEG. The file appears complete or not at all (a temporary file in the
// same folder is renamed over it).
bool writeImage(const std::string& path, const Image& image, const WriteOptions& options = {},
                foundation::Error* error = nullptr);
bool writeImages(const std::string& path, std::span<const Image> pages, const WriteOptions& options = {},
                 foundation::Error* error = nullptr);
std::optional<foundation::Data> encodeImages(std::span<const Image> pages, const WriteOptions& options,
                                             foundation::Error* error = nullptr);

}  // namespace imaging
