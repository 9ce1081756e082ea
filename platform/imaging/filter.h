// Image filters by name, with named inputs that have defaults and an output
// image made from them: "CIExposureAdjust", "CIColorControls",
// "CITemperatureAndTint" and "CILanczosScaleTransform". The colour filters
// are per-pixel maps on stored sample values (see extent_image.h), so a chain
// of them renders as one map:
//   exposure          rgb × 2^EV;
//   colour controls   saturation first, mixing each colour with its luma
//                     0.299 R + 0.587 G + 0.114 B (the weights of
//                     Bitmap::converted), by the factor S: L + S·(c − L);
//                     then brightness B added; then contrast C about
//                     mid-grey: (c − 0.5)·C + 0.5;
//   temperature/tint  white balance: chromatic adaptation (Bradford) from the
//                     white of the neutral to the white of the target, each a
//                     (temperature in kelvin, tint) pair on the Planckian
//                     locus, the tint moving the white across the locus
//                     towards green by tint / 3000 in CIE 1960 (u, v). The
//                     map is taken in linear sRGB primaries on the stored
//                     values. A higher neutral than target warms the image;
//                     equal pairs leave the input image itself.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "foundation/value.h"
#include "imaging/extent_image.h"

namespace imaging {

// Filter and input names.
inline constexpr const char* kExposureAdjustFilterName = "CIExposureAdjust";
inline constexpr const char* kColorControlsFilterName = "CIColorControls";
inline constexpr const char* kTemperatureAndTintFilterName = "CITemperatureAndTint";
inline constexpr const char* kLanczosScaleTransformFilterName = "CILanczosScaleTransform";

inline constexpr const char* kFilterInputImageKey = "inputImage";
inline constexpr const char* kFilterOutputImageKey = "outputImage";
inline constexpr const char* kFilterInputEVKey = "inputEV";
inline constexpr const char* kFilterInputBrightnessKey = "inputBrightness";
inline constexpr const char* kFilterInputContrastKey = "inputContrast";
inline constexpr const char* kFilterInputSaturationKey = "inputSaturation";
inline constexpr const char* kFilterInputNeutralKey = "inputNeutral";
inline constexpr const char* kFilterInputTargetNeutralKey = "inputTargetNeutral";
inline constexpr const char* kFilterInputScaleKey = "inputScale";
inline constexpr const char* kFilterInputAspectRatioKey = "inputAspectRatio";

// Keys of a filter's attributes: the filter's name, and per numeric input a
// dictionary of its default, identity, bounds and slider bounds.
inline constexpr const char* kFilterAttributeFilterName = "CIAttributeFilterName";
inline constexpr const char* kFilterAttributeDefault = "CIAttributeDefault";
inline constexpr const char* kFilterAttributeIdentity = "CIAttributeIdentity";
inline constexpr const char* kFilterAttributeMin = "CIAttributeMin";
inline constexpr const char* kFilterAttributeMax = "CIAttributeMax";
inline constexpr const char* kFilterAttributeSliderMin = "CIAttributeSliderMin";
inline constexpr const char* kFilterAttributeSliderMax = "CIAttributeSliderMax";

// A vector input (the neutrals).
using FilterVector = std::vector<double>;

// The value of one input: nothing, a number, a vector or an image.
class FilterValue {
 public:
  FilterValue() = default;
  FilterValue(double number) : v_(number) {}
  FilterValue(int number) : v_(double(number)) {}
  FilterValue(FilterVector vector) : v_(std::move(vector)) {}
  FilterValue(std::initializer_list<double> vector) : v_(FilterVector(vector)) {}
  FilterValue(ExtentImagePtr image) : v_(std::move(image)) {}

  bool isNil() const { return v_.index() == 0; }
  const double* number() const { return std::get_if<double>(&v_); }
  const FilterVector* vector() const { return std::get_if<FilterVector>(&v_); }
  ExtentImagePtr image() const;
  bool operator==(const FilterValue&) const = default;

 private:
  std::variant<std::monostate, double, FilterVector, ExtentImagePtr> v_;
};

class Filter {
 public:
  virtual ~Filter() = default;

  // A new filter of that name with its defaults set; nullptr for a name not
  // known here.
  static std::shared_ptr<Filter> filterWithName(std::string_view name);

  const std::string& name() const { return name_; }
  // The input names, "inputImage" first.
  std::vector<std::string> inputKeys() const;
  foundation::Dictionary attributes() const;

  // Every input back to its default (the image to none).
  void setDefaults();
  // False, and nothing changed, for a key the filter lacks or a value of the
  // wrong kind (a number for a vector, ...). A nil value is taken.
  bool setValue(const FilterValue& value, std::string_view key);
  FilterValue value(std::string_view key) const;

  // The input image through the filter: nullptr without an input image or
  // when an input is missing or out of its bounds.
  ExtentImagePtr outputImage() const;

 protected:
  struct Input {
    std::string key;
    FilterValue defaultValue;
    foundation::Dictionary attributes;  // numeric bounds, for attributes()
  };
  Filter(std::string name, std::vector<Input> inputs);
  // The output of an image with the current inputs (all present).
  virtual ExtentImagePtr apply(const ExtentImagePtr& image) const = 0;
  double number(std::string_view key) const;

 private:
  const Input* input(std::string_view key) const;
  std::string name_;
  std::vector<Input> inputs_;
  ExtentImagePtr image_;
  std::vector<FilterValue> values_;
};

// The maps behind the colour filters, for callers that compose them.
ColorMatrix exposureMatrix(double ev);
ColorMatrix colorControlsMatrix(double brightness, double contrast, double saturation);
// Identity when the two (temperature, tint) pairs are equal.
ColorMatrix whiteBalanceMatrix(double neutralTemperature, double neutralTint, double targetTemperature,
                               double targetTint);

}  // namespace imaging
