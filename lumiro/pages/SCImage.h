// The page image: an immutable extent image with its metadata. Turning it
// upright, rotating, cropping, scaling and colour-adjusting each return a new
// image (or the receiver when nothing would change); the receiver never
// changes. SCFileBackedImage reads a scanned file lazily.
#pragma once

#include <memory>
#include <optional>

#include "foundation/geometry.h"
#include "foundation/key_value.h"
#include "foundation/url.h"
#include "imaging/extent_image.h"
#include "lumiro/pages/SCImageProperties.h"

class SCImageProcessingAttributes;
class SCMColorAdjustFilters;

class SCImage : public foundation::Object {
 public:
  // A file-backed image of a file URL; nothing for no URL.
  static std::shared_ptr<SCImage> imageWithURL(const std::optional<foundation::Url>& url);
  // An upright image of the file no larger than maxSize: decoded at a
  // reduced size when the file is larger, in full when it already fits.
  // Nothing for no URL, a side of 0 or less, or a file that cannot be decoded.
  static std::shared_ptr<SCImage> previewImageWithURL(const std::optional<foundation::Url>& url,
                                                      foundation::Size maxSize);
  // Nothing unless both are given.
  static std::shared_ptr<SCImage> initWithImage(imaging::ExtentImagePtr image,
                                                std::shared_ptr<SCImageProperties> properties);
  SCImage(imaging::ExtentImagePtr image, std::shared_ptr<SCImageProperties> properties);

  // Always nothing here; the file-backed image's file.
  virtual std::optional<foundation::Url> URL() const { return std::nullopt; }
  virtual imaging::ExtentImagePtr CIImageRepresentation() const { return image_; }
  void setCIImageRepresentation(imaging::ExtentImagePtr image) { image_ = std::move(image); }
  virtual std::shared_ptr<SCImageProperties> properties() const { return properties_; }
  void setProperties(std::shared_ptr<SCImageProperties> properties) { properties_ = std::move(properties); }
  // The colour filter chain, made on first use with this image's URL and
  // reused by every colour adjustment of it.
  const std::shared_ptr<SCMColorAdjustFilters>& colorAdjustmentFilters() const;

  // Upright by the EXIF orientation; the receiver for orientation 1.
  std::shared_ptr<SCImage> imageWithAppliedOrientation() const;
  // The receiver when the settings change nothing.
  std::shared_ptr<SCImage> imageByApplyingColorAdjustments(
      const std::shared_ptr<SCImageProcessingAttributes>& settings) const;
  // The settings applied to `image` by this image's filter chain: tint,
  // temperature and exposure in that order, then brightness, contrast and
  // saturation in one step, each only when it applies; `image` itself when
  // none does.
  imaging::ExtentImagePtr imageByApplyingColorAdjustmentSettings(
      const std::shared_ptr<SCImageProcessingAttributes>& settings, const imaging::ExtentImagePtr& image) const;
  // The rectangle (this image's pixels) with each edge value rounded up in
  // single precision; the properties keep the unrounded size. The receiver
  // for an empty rectangle or one equal to the whole image.
  std::shared_ptr<SCImage> imageByCroppingToRect(const foundation::Rect& rect) const;
  // Counter-clockwise by degrees about the origin, the extent moved back to
  // (0, 0). Odd multiples of 45 degrees are turned 0.01 degrees less far.
  std::shared_ptr<SCImage> imageByRotatingByAngle(double degrees) const;
  // Lanczos scaling; the receiver for a factor within the tolerance of 1.
  std::shared_ptr<SCImage> imageByScalingByFactor(double factor) const;
  // Scaled to cover the size, then the centred part of exactly that size.
  std::shared_ptr<SCImage> imageByScalingToFitSize(foundation::Size size) const;

  // Width and height swapped for orientations 5 to 8.
  static foundation::Size sizeByApplyingImageOrientation(std::int64_t orientation, foundation::Size size);
  // The image turned upright for the orientation in the properties, which
  // are changed in place: pixel size oriented, orientation 1.
  static imaging::ExtentImagePtr imageByApplyingOrientationToImage(const imaging::ExtentImagePtr& image,
                                                                  SCImageProperties& properties);
  // More than 1 pixel apart in width or in height.
  static bool croppedImageSize(foundation::Size croppedSize, foundation::Size cropRectSize);

 protected:
  // The base of a file-backed image: nothing of its own yet.
  SCImage() = default;

 private:
  std::shared_ptr<SCImage> self() const;

  imaging::ExtentImagePtr image_;
  std::shared_ptr<SCImageProperties> properties_;
  mutable std::shared_ptr<SCMColorAdjustFilters> filters_;
};

class SCFileBackedImage : public SCImage {
 public:
  // Starts security-scoped access to the file; nothing for no URL.
  static std::shared_ptr<SCFileBackedImage> initWithURL(const std::optional<foundation::Url>& url);
  explicit SCFileBackedImage(foundation::Url url);
  // Ends the access when it was started.
  ~SCFileBackedImage() override;

  std::optional<foundation::Url> URL() const override { return url_; }
  void setURL(foundation::Url url) { url_ = std::move(url); }
  bool isAccessingStarted() const { return accessingStarted_; }

  // The file's pixels as stored (orientation not applied), decoded on first
  // request and then kept; tried again while the file cannot be decoded.
  imaging::ExtentImagePtr CIImageRepresentation() const override;
  // The file's metadata, read on first request and kept (empty for an unreadable file).
  std::shared_ptr<SCImageProperties> properties() const override;

 private:
  foundation::Url url_;
  std::string accessedPath_;
  bool accessingStarted_ = false;
  mutable imaging::ExtentImagePtr loadedImage_;
  mutable std::shared_ptr<SCImageProperties> loadedProperties_;
};
