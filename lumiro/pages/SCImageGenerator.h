// Page images for every purpose: the canvas's display and crop-mode images,
// the page-list thumbnail, the full-resolution image for saving, the image
// for printing (at most 300 pixels per inch) and the placeholder of a page
// whose file has gone, all through one pipeline (rotation with straighten,
// crop, scale, colour).
#pragma once

#include <functional>
#include <memory>

#include "appkit/image.h"
#include "foundation/geometry.h"
#include "imaging/extent_image.h"

class SCGeometrySettings;
class SCImage;
class SCImageProcessingAttributes;
class SCScanDocument;

// Class operations only; main thread. The results are new objects the
// caller keeps or drops.
class SCImageGenerator {
 public:
  SCImageGenerator() = delete;

  // ---- by purpose
  // The page's preview with its crop and colour, scaled to the size (zero:
  // not scaled).
  static std::shared_ptr<SCImage> createActualImageFromDocument(const std::shared_ptr<SCScanDocument>& document,
                                                                foundation::Size size = {});
  // The same without the crop (crop mode).
  static std::shared_ptr<SCImage> createImageIgnoringCropFromDocument(const std::shared_ptr<SCScanDocument>& document,
                                                                      foundation::Size size);
  // The original at full resolution, edited.
  static std::shared_ptr<SCImage> createImageForSavingFromDocument(const std::shared_ptr<SCScanDocument>& document);
  // The same image, made later from what is taken of the page now: callable
  // on any thread, from objects of its own (a new image of the original's
  // file, copies of the settings), so the original is decoded only when it
  // is called and released with the result. Nothing for a page without
  // original.
  using SavingImageMaker = std::function<std::shared_ptr<SCImage>()>;
  static SavingImageMaker imageForSavingMakerFromDocument(const std::shared_ptr<SCScanDocument>& document);
  // As for saving, from an image read at 300 pixels per inch when the
  // original is finer.
  static std::shared_ptr<SCImage> createImageForPrintingFromDocument(const std::shared_ptr<SCScanDocument>& document);
  // Long side 256 pixels: the display image of a valid page, the placeholder
  // of another; nothing for a valid page without preview or when rendering
  // fails.
  static std::shared_ptr<appkit::Image> createThumbnailFromDocument(const std::shared_ptr<SCScanDocument>& document);
  // 400 x 500 points: a white sheet with a grey frame and a dashed rounded
  // rectangle.
  static std::shared_ptr<appkit::Image> createPlaceholderImage();
  // What the placeholder draws, into the current context.
  static void drawPlaceholderInRect(const foundation::Rect& rect);

  // ---- the pipeline and its geometry
  // Rotated by rotation plus straighten, cropped (unless ignored; an empty
  // crop leaves the image), scaled to the size (zero: not scaled), colour
  // adjusted. The image unchanged without geometry settings' bounds.
  static std::shared_ptr<SCImage> imageByProcessingImage(const std::shared_ptr<SCImage>& image,
                                                         const std::shared_ptr<SCImageProcessingAttributes>& colors,
                                                         const std::shared_ptr<SCGeometrySettings>& geometry,
                                                         bool ignoreCrop, foundation::Size size);
  // The page's geometry rescaled to its preview.
  static std::shared_ptr<SCGeometrySettings> previewGeometricSettingsForDocument(
      const std::shared_ptr<SCScanDocument>& document);
  // A copy of the page's geometry whose crop is rescaled to an image of
  // that size.
  static std::shared_ptr<SCGeometrySettings> geometricSettingsForDocument(
      const std::shared_ptr<SCScanDocument>& document, foundation::Size size);
  // A copy of the settings whose crop (origin and size) is multiplied by
  // min(size / originalSize) in each dimension; the angles stay. The
  // settings themselves when the factor cannot be taken (an empty size).
  static std::shared_ptr<SCGeometrySettings> geometricSettingsScaled(
      const std::shared_ptr<SCGeometrySettings>& settings, foundation::Size originalSize, foundation::Size size);

  // The image printing starts from for an original and its geometry: the
  // original upright when it is at most 300 pixels per inch (or says
  // nothing), else one read from its file at 300 pixels per inch, with the
  // geometry rescaled to it.
  struct PrintSource {
    std::shared_ptr<SCImage> image;
    std::shared_ptr<SCGeometrySettings> geometry;
  };
  static PrintSource printSourceForOriginal(const std::shared_ptr<SCImage>& original,
                                            const std::shared_ptr<SCGeometrySettings>& geometry);

  // The thumbnail's pixel size for a crop of that size: the long side 256.
  static foundation::Size thumbnailSizeForCropSize(foundation::Size cropSize);
  // An image of exactly the rendered pixels (points = pixels) of an extent
  // image at a depth; nothing for an empty image or a failed render.
  static std::shared_ptr<appkit::Image> imageByRenderingImage(const imaging::ExtentImagePtr& image, unsigned depth);
  // The placeholder's image (its TIFF form read back) scaled with Lanczos
  // so that its long side is 256.
  static imaging::ExtentImagePtr placeholderThumbnailImage(const imaging::ExtentImagePtr& placeholder);
};
