// Image files: format detection and the dispatch to the format codecs, with
// the page and pixel-limit handling they share.
#include "imaging/image_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "foundation/strings.h"
#include "imaging/detail/byte_source.h"
#include "imaging/detail/codecs.h"
#include "imaging/errors.h"

namespace imaging {

using foundation::Error;
using foundation::setError;

// Compares the leading bytes with each signature. The size test comes first, so short or empty
// data gives Unknown instead of being read past its end. The longest signature takes 12 bytes; a
// caller passing fewer can't have a boxed JPEG 2000 file recognised.
ImageFormat detectFormat(std::span<const std::uint8_t> h) {
  auto starts = [&](std::initializer_list<std::uint8_t> magic) {
    return h.size() >= magic.size() && std::equal(magic.begin(), magic.end(), h.begin());
  };
  if (starts({'I', 'I', 42, 0}) || starts({'M', 'M', 0, 42})) return ImageFormat::TIFF;
  if (starts({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'})) return ImageFormat::PNG;
  if (starts({0xFF, 0xD8, 0xFF})) return ImageFormat::JPEG;
  if (starts({0, 0, 0, 12, 'j', 'P', ' ', ' ', '\r', '\n', 0x87, '\n'})) return ImageFormat::JPEG2000;
  if (starts({0xFF, 0x4F, 0xFF, 0x51})) return ImageFormat::JPEG2000;  // a bare codestream
  return ImageFormat::Unknown;
}

ImageFormat formatForPath(std::string_view path) {
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: "scans.png/page" has no extension, while
  // "scans/page.PNG" is a PNG.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return ImageFormat::Unknown;
  std::string ext(path.substr(dot + 1));
  // The cast to unsigned char is needed because tolower is undefined for negative values, which
  // bytes above 127 can be in a plain char.
  for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (ext == "tif" || ext == "tiff") return ImageFormat::TIFF;
  if (ext == "png") return ImageFormat::PNG;
  if (ext == "jpg" || ext == "jpeg" || ext == "jpe") return ImageFormat::JPEG;
  if (ext == "jp2" || ext == "j2k" || ext == "jpf" || ext == "jpx") return ImageFormat::JPEG2000;
  return ImageFormat::Unknown;
}

// The extension comes without a dot, and formatForPath maps each of these back to the same format.
// Unknown gives an empty string, not null.
const char* fileExtension(ImageFormat format) {
  switch (format) {
    case ImageFormat::TIFF: return "tiff";
    case ImageFormat::PNG: return "png";
    case ImageFormat::JPEG: return "jpg";
    case ImageFormat::JPEG2000: return "jp2";
    case ImageFormat::Unknown: break;
  }
  return "";
}

namespace {

// The path shared by all reads: detect the format, run its codec, then tidy up the result. A null
// bitmap asks for properties alone. The properties are reset once the header has been read, so
// after a later failure they may be partly filled; callers here return nullopt then.
bool decode(detail::ByteSource& source, const detail::DecodeRequest& request, ImageProperties& properties,
            Bitmap* bitmap, Error* error) {
  std::uint8_t head[16] = {};
  std::int64_t n = source.read(0, head, sizeof head);
  if (n < 0) {
    setError(error, imagingError(kImagingFileError, "The image could not be read"));
    return false;
  }
  // The span covers just the n bytes read, not the whole zero-filled buffer. Otherwise a
  // three-byte file 'I', 'I', 42 would borrow a zero from the padding and pass for a TIFF.
  ImageFormat format = detectFormat(std::span<const std::uint8_t>(head, static_cast<std::size_t>(n)));
  properties = ImageProperties{};
  properties.format = format;
  // The single-image formats have page 0 alone, so other pages are refused before any decoding.
  // TIFF gets the page number through the request. Unknown is let through so that the switch
  // reports the format as the problem rather than the page.
  if (format != ImageFormat::TIFF && format != ImageFormat::Unknown && request.page != 0) {
    setError(error, imagingError(kImagingPageOutOfRangeError,
                                 foundation::format("The image has no page %zu", request.page)));
    return false;
  }
  bool ok = false;
  try {
    switch (format) {
      case ImageFormat::TIFF: ok = detail::decodeTIFF(source, request, properties, bitmap, error); break;
      case ImageFormat::PNG: ok = detail::decodePNG(source, request, properties, bitmap, error); break;
      case ImageFormat::JPEG: ok = detail::decodeJPEG(source, request, properties, bitmap, error); break;
      case ImageFormat::JPEG2000: ok = detail::decodeJPEG2000(source, request, properties, bitmap, error); break;
      case ImageFormat::Unknown:
        setError(error, imagingError(kImagingUnknownFormatError, "The data is not an image format we read"));
        return false;
    }
  } catch (const std::bad_alloc&) {
    setError(error, imagingError(kImagingTooLargeError, "Out of memory decoding the image"));
    return false;
  }
  if (!ok) return false;
  // EXIF orientations run from 1 to 8, with 1 as upright. A value outside that range, such as 0,
  // is treated as upright, so callers can rely on the range.
  if (properties.orientation < 1 || properties.orientation > 8) properties.orientation = 1;
  // A properties-only read ends here and keeps the pixel size the codec reported, with no
  // downscaling applied.
  if (!bitmap) return true;
  // The codec was given the same limit in the request; this applies it to whatever bitmap came
  // back. A limit of 0 means none.
  if (request.maxPixelSize > 0) {
    auto fitted = downscaleToFit(*bitmap, request.maxPixelSize, error);
    if (!fitted) return false;
    *bitmap = std::move(*fitted);
  }
  // Set after any downscaling, so the reported size is that of the returned bitmap and may be
  // smaller than the size in the file.
  properties.pixelWidth = bitmap->width();
  properties.pixelHeight = bitmap->height();
  return true;
}

// The properties-only functions don't come through here; they set the page and leave the other
// request fields at their defaults.
detail::DecodeRequest requestFor(const ReadOptions& options) {
  detail::DecodeRequest r;
  r.page = options.page;
  r.maxPixels = options.maxPixels;
  r.maxPixelSize = options.maxPixelSize;
  return r;
}

std::optional<Image> readFrom(detail::ByteSource& source, const ReadOptions& options, Error* error) {
  Image image;
  if (!decode(source, requestFor(options), image.properties, &image.bitmap, error)) return std::nullopt;
  return image;
}

}  // namespace

std::optional<ImageProperties> readImageProperties(const std::string& path, std::size_t page, Error* error) {
  auto source = detail::FileSource::open(path, error);
  if (!source) return std::nullopt;
  ImageProperties properties;
  detail::DecodeRequest request;
  request.page = page;
  // The null bitmap makes decode stop after the properties.
  if (!decode(*source, request, properties, nullptr, error)) return std::nullopt;
  return properties;
}

std::optional<ImageProperties> readImageProperties(std::span<const std::uint8_t> data, std::size_t page,
                                                   Error* error) {
  detail::MemorySource source(data);
  ImageProperties properties;
  detail::DecodeRequest request;
  request.page = page;
  if (!decode(source, request, properties, nullptr, error)) return std::nullopt;
  return properties;
}

std::optional<Image> readImage(const std::string& path, const ReadOptions& options, Error* error) {
  auto source = detail::FileSource::open(path, error);
  if (!source) return std::nullopt;
  return readFrom(*source, options, error);
}

std::optional<Image> readImage(std::span<const std::uint8_t> data, const ReadOptions& options, Error* error) {
  detail::MemorySource source(data);
  return readFrom(source, options, error);
}

// All or nothing: if one page fails, the pages already read are dropped and nullopt is returned.
// The page in options is ignored, while its pixel limits apply to each page separately, not to the
// total.
std::optional<std::vector<Image>> readAllPages(const std::string& path, const ReadOptions& options, Error* error) {
  auto source = detail::FileSource::open(path, error);
  if (!source) return std::nullopt;
  std::vector<Image> pages;
  ReadOptions pageOptions = options;
  pageOptions.page = 0;
  auto first = readFrom(*source, pageOptions, error);
  if (!first) return std::nullopt;
  // The count comes from the properties of the first page, which is why that page is read ahead of
  // the loop. A count of 3 reads pages 1 and 2 below; a count of 0 or 1 leaves the first page
  // alone.
  std::size_t count = static_cast<std::size_t>(first->properties.pageCount);
  try {
    pages.push_back(std::move(*first));
    for (std::size_t i = 1; i < count; ++i) {
      pageOptions.page = i;
      auto page = readFrom(*source, pageOptions, error);
      if (!page) return std::nullopt;
      pages.push_back(std::move(*page));
    }
  } catch (const std::bad_alloc&) {
    setError(error, imagingError(kImagingTooLargeError, "Out of memory reading the pages"));
    return std::nullopt;
  }
  return pages;
}

// Arguments are checked before a codec runs, so an empty bitmap on the last page is reported
// before the first page is encoded. The result is the complete file contents in memory.
std::optional<foundation::Data> encodeImages(std::span<const Image> pages, const WriteOptions& options,
                                             Error* error) {
  if (pages.empty()) {
    setError(error, imagingError(kImagingInvalidArgumentError, "No image to write"));
    return std::nullopt;
  }
  for (const auto& page : pages) {
    if (page.bitmap.empty()) {
      setError(error, imagingError(kImagingInvalidArgumentError, "Cannot write an empty bitmap"));
      return std::nullopt;
    }
  }
  // Refused rather than writing the first page and silently dropping the rest. It also lets the
  // single-image cases below use pages[0] as the whole input.
  if (options.format != ImageFormat::TIFF && pages.size() > 1) {
    setError(error, imagingError(kImagingInvalidArgumentError,
                                 foundation::format("%s files hold one image", formatName(options.format))));
    return std::nullopt;
  }
  foundation::Data out;
  bool ok = false;
  try {
    switch (options.format) {
      case ImageFormat::TIFF: ok = detail::encodeTIFF(pages, options, out, error); break;
      case ImageFormat::PNG: ok = detail::encodePNG(pages[0], options, out, error); break;
      case ImageFormat::JPEG: ok = detail::encodeJPEG(pages[0], options, out, error); break;
      case ImageFormat::JPEG2000: ok = detail::encodeJPEG2000(pages[0], options, out, error); break;
      // There is no path here to take a format from, so the caller must name one; writeImages
      // settles it beforehand.
      case ImageFormat::Unknown:
        setError(error, imagingError(kImagingUnknownFormatError, "No image format given for writing"));
        return std::nullopt;
    }
  } catch (const std::bad_alloc&) {
    setError(error, imagingError(kImagingTooLargeError, "Out of memory encoding the image"));
    return std::nullopt;
  }
  if (!ok) return std::nullopt;
  return out;
}

bool writeImages(const std::string& path, std::span<const Image> pages, const WriteOptions& options,
                 Error* error) {
  WriteOptions resolved = options;
  // A format given in the options wins over the extension: TIFF with the path "scan.png" writes
  // TIFF data under that name. The extension counts when no format is given.
  if (resolved.format == ImageFormat::Unknown) resolved.format = formatForPath(path);
  if (resolved.format == ImageFormat::Unknown) {
    setError(error, imagingError(kImagingUnknownFormatError,
                                 foundation::format("No image format has the extension of %s", path)));
    return false;
  }
  // Encoding finishes in memory before the destination is touched, so an encoding error leaves an
  // existing file as it was.
  auto data = encodeImages(pages, resolved, error);
  if (!data) return false;
  return detail::writeFileReplacing(path, *data, options.overwrite, options.durable, error);
}

bool writeImage(const std::string& path, const Image& image, const WriteOptions& options, Error* error) {
  // The span views the caller's image as an array of one, without copying its pixels.
  return writeImages(path, std::span<const Image>(&image, 1), options, error);
}

}  // namespace imaging
