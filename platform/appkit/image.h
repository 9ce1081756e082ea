// Images to draw: a size in points over bitmap representations (from files,
// from the main bundle's resources by name, from pixels, or drawn into with
// lockFocus), drawn from a rectangle into a rectangle with a compositing
// operation and a fraction.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appkit/graphics_types.h"
#include "foundation/error.h"
#include "foundation/geometry.h"
#include "foundation/key_value.h"
#include "foundation/value.h"
#include "imaging/bitmap.h"

namespace appkit {

class GraphicsContext;

namespace detail {
class CairoSurfaceCache;
}

// One bitmap of an image: its pixels and the size in points they cover.
class BitmapImageRep {
 public:
  // size zero: one point per pixel.
  explicit BitmapImageRep(std::shared_ptr<const imaging::Bitmap> bitmap, foundation::Size size = {});
  ~BitmapImageRep();

  const std::shared_ptr<const imaging::Bitmap>& bitmap() const { return bitmap_; }
  int pixelsWide() const { return bitmap_ ? bitmap_->width() : 0; }
  int pixelsHigh() const { return bitmap_ ? bitmap_->height() : 0; }
  foundation::Size size() const { return size_; }
  void setSize(foundation::Size size) { size_ = size; }

  // The pixels as the drawing layer takes them, made once.
  detail::CairoSurfaceCache& surfaceCache() const { return *cache_; }

 private:
  std::shared_ptr<const imaging::Bitmap> bitmap_;
  foundation::Size size_;
  std::unique_ptr<detail::CairoSurfaceCache> cache_;
};

// Contract.
// - Coordinates of the image are points, y-up from its lower left; a
//   fromRect of zero size means the whole image.
// - Drawing picks the first representation and scales its pixels to the
//   image's size; an image without representations draws nothing.
// - imageNamed looks first at images given a name with setName, then at the
//   main bundle's resources: the name itself when it has an extension, else
//   the name with "png", "tiff", "tif", "jpg", "jpeg" or "jp2". An image read
//   from a file is as many points wide as the file's resolution says (72 per
//   inch when it says none). Found images are kept for later calls.
// - lockFocus makes a context over a new bitmap of the image's size (one
//   pixel per point, transparent) the current one; unlockFocus makes that
//   bitmap the image's only representation and gives the earlier current
//   context back. Main thread only.
class Image : public std::enable_shared_from_this<Image> {
 public:
  explicit Image(foundation::Size size = {});
  ~Image();
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;

  static std::shared_ptr<Image> imageWithSize(foundation::Size size) { return std::make_shared<Image>(size); }
  // size zero: one point per pixel.
  static std::shared_ptr<Image> imageWithBitmap(imaging::Bitmap bitmap, foundation::Size size = {});
  static std::shared_ptr<Image> imageWithBitmap(std::shared_ptr<const imaging::Bitmap> bitmap,
                                                foundation::Size size = {});
  static std::shared_ptr<Image> imageWithContentsOfFile(const std::string& path, foundation::Error* error = nullptr);
  static std::shared_ptr<Image> imageWithData(const foundation::Data& data, foundation::Error* error = nullptr);
  static std::shared_ptr<Image> imageNamed(const std::string& name);

  // Registers the image for imageNamed (an empty name removes its
  // registration); false when another image holds the name.
  bool setName(const std::string& name);
  const std::string& name() const { return name_; }
  // Forgets named images and what imageNamed found (tests).
  static void resetNamedImagesForTesting();

  foundation::Size size() const { return size_; }
  void setSize(foundation::Size size) { size_ = size; }
  bool isValid() const { return !reps_.empty(); }

  const std::vector<std::shared_ptr<BitmapImageRep>>& representations() const { return reps_; }
  void addRepresentation(std::shared_ptr<BitmapImageRep> rep);
  void removeRepresentation(const std::shared_ptr<BitmapImageRep>& rep);
  // The first representation's bitmap, or nullptr.
  std::shared_ptr<const imaging::Bitmap> bitmap() const;

  void lockFocus();
  void unlockFocus();

  void drawInRect(const foundation::Rect& rect) const;
  void drawInRect(const foundation::Rect& rect, const foundation::Rect& fromRect, CompositingOperation operation,
                  double fraction) const;
  // respectFlipped: in a flipped context the image is turned so it appears
  // upright (otherwise it is drawn as the context's coordinates lie).
  void drawInRect(const foundation::Rect& rect, const foundation::Rect& fromRect, CompositingOperation operation,
                  double fraction, bool respectFlipped) const;
  void drawAtPoint(foundation::Point point, const foundation::Rect& fromRect, CompositingOperation operation,
                   double fraction) const;

  // The pixels as a TIFF file (LZW), at the first representation's size in
  // pixels; nothing for an image without pixels.
  std::optional<foundation::Data> TIFFRepresentation(foundation::Error* error = nullptr) const;

 private:
  foundation::Size size_;
  std::string name_;
  std::vector<std::shared_ptr<BitmapImageRep>> reps_;
  std::shared_ptr<GraphicsContext> focusContext_;
  std::shared_ptr<GraphicsContext> previousContext_;
};

// An image as an object, so that it can travel as a value: through value
// transformers, key-value coding and bindings.
class ImageValue : public foundation::Object {
 public:
  explicit ImageValue(std::shared_ptr<Image> image) : image_(std::move(image)) {}
  const std::shared_ptr<Image>& image() const { return image_; }
  // The image a value holds: an ImageValue's, else none.
  static std::shared_ptr<Image> imageOf(const foundation::PropertyValue& value);

 private:
  std::shared_ptr<Image> image_;
};

}  // namespace appkit
