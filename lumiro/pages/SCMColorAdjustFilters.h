// The colour filter chain of one page image: the temperature-and-tint,
// exposure and colour-controls filters, each made once and reset before
// every use, applied one step at a time to the chain's current image.
#pragma once

#include <memory>
#include <optional>

#include "foundation/key_value.h"
#include "foundation/url.h"
#include "imaging/extent_image.h"
#include "imaging/filter.h"

class SCMColorAdjustFilters : public foundation::Object {
 public:
  // A chain with no filter made yet, serving the image of that URL.
  explicit SCMColorAdjustFilters(std::optional<foundation::Url> imageURL) : imageURL_(std::move(imageURL)) {}
  static std::shared_ptr<SCMColorAdjustFilters> initWithContentsOfURL(std::optional<foundation::Url> imageURL) {
    return std::make_shared<SCMColorAdjustFilters>(std::move(imageURL));
  }

  // The defaults again on the temperature-and-tint filter (made if need be)
  // and on the other two where they exist.
  void resetFilters();

  // One filter step each; every step replaces inputImage with its output.
  // Tint: the neutral becomes (its temperature, tint). Temperature: the
  // neutral becomes (temperature, its tint). Both read in single precision.
  void applyTintValue(double tint);
  void applyTempValue(double temperature);
  void applyExposureValue(double exposure);
  // The inputs given set; those not given keep their defaults.
  void applyBrightnessValue(std::optional<double> brightness, std::optional<double> contrast,
                            std::optional<double> saturation);
  // Contrast on the scale of -100 to 100 as the colour-controls filter takes
  // it (single precision): v · 0.75 / 100 + 1 below 0, else v · 3 / 100 + 1.
  static double getConvertedContrastValue(double contrast);

  const imaging::ExtentImagePtr& inputImage() const { return inputImage_; }
  void setInputImage(imaging::ExtentImagePtr image) { inputImage_ = std::move(image); }
  const std::optional<foundation::Url>& imageURL() const { return imageURL_; }
  void setImageURL(std::optional<foundation::Url> url) { imageURL_ = std::move(url); }
  const std::shared_ptr<imaging::Filter>& temperatureAndTintFilter();

 private:
  // Runs a filter over inputImage and keeps its output there.
  void step(imaging::Filter& filter);

  std::optional<foundation::Url> imageURL_;
  imaging::ExtentImagePtr inputImage_;
  std::shared_ptr<imaging::Filter> exposureFilter_;
  std::shared_ptr<imaging::Filter> colorControlsFilter_;
  std::shared_ptr<imaging::Filter> temperatureAndTintFilter_;
};
