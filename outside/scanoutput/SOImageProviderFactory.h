// Image providers: what the output controller saves, one page each: an
// image file, or an image of the editing pipeline (an edited page), rendered
// only when the save reaches the page; with attributes ("ImageDPI",
// "ImageOrientation", "UseCurrentImageOrientation", ...).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/error.h"
#include "foundation/value.h"
#include "imaging/extent_image.h"
#include "imaging/image_file.h"
#include "imaging/tiff_stream.h"

// Contract: a provider never changes once made; the save reads it on its
// own queue, so an image maker must be safe to call there (it gets objects
// of its own, shared with nobody).
class SOImageProvider {
 public:
  // Makes the page's image when asked; fills the error and answers nothing
  // when it cannot.
  using ImageMaker = std::function<imaging::ExtentImagePtr(foundation::Error* error)>;

  SOImageProvider(std::string path, foundation::Dictionary attributes)
      : path_(std::move(path)), attributes_(std::move(attributes)) {}
  SOImageProvider(ImageMaker maker, foundation::Dictionary attributes)
      : maker_(std::move(maker)), attributes_(std::move(attributes)) {}

  const std::string& imagePath() const { return path_; }
  // An image of the editing pipeline rather than a file.
  bool holdsImage() const { return bool(maker_); }
  const foundation::Dictionary& attributes() const { return attributes_; }
  // The image of the editing pipeline, made now; nothing for a file.
  imaging::ExtentImagePtr makeImage(foundation::Error* error = nullptr) const;
  // The page whole, with the attributes applied: "ImageDPI" gives the
  // resolution when the image names none; "ImageOrientation" the orientation
  // (unless "UseCurrentImageOrientation" is false, which keeps it upright,
  // 1). An image of the pipeline is rendered as 8-bit RGBA.
  std::optional<imaging::Image> loadImage(foundation::Error* error = nullptr) const;
  // The page's rows a strip at a time, for a TIFF file the strip reader
  // takes; nothing for an image of the pipeline or a file it leaves to
  // loadImage. A file that cannot be read at all fills the error.
  std::unique_ptr<imaging::TiffPageReader> openRows(foundation::Error* error = nullptr) const;
  // The attributes applied to properties read from the page.
  void applyAttributes(imaging::ImageProperties& properties) const;

 private:
  ImageMaker maker_;
  std::string path_;
  foundation::Dictionary attributes_;
};

class SOImageProviderFactory {
 public:
  // The extent image stands in for the platform's image-processing image.
  static std::shared_ptr<SOImageProvider> providerWithCIImage(imaging::ExtentImagePtr image,
                                                              foundation::Dictionary attributes);
  // The same, made when the save reaches the page, so that no page is held
  // before its turn.
  static std::shared_ptr<SOImageProvider> providerWithCIImage(SOImageProvider::ImageMaker maker,
                                                              foundation::Dictionary attributes);
  static std::shared_ptr<SOImageProvider> providerWithImageURL(const std::string& path, foundation::Dictionary attributes);
};
