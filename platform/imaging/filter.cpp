// The filters: inputs with defaults and bounds, and the maths of each
// (see filter.h for the formulas).
#include "imaging/filter.h"

#include <algorithm>
#include <cmath>

namespace imaging {

using foundation::Dictionary;
using foundation::Value;

// Null comes back both for a value of another kind and for an image value holding a null pointer;
// setValue relies on this to refuse a null image that isn't nil.
ExtentImagePtr FilterValue::image() const {
  auto* p = std::get_if<ExtentImagePtr>(&v_);
  return p ? *p : nullptr;
}

// setDefaults reads inputs_, so it runs in the body, after the initialiser list has filled that
// member.
Filter::Filter(std::string name, std::vector<Input> inputs) : name_(std::move(name)), inputs_(std::move(inputs)) {
  setDefaults();
}

// The pointer refers into inputs_, which isn't changed after construction, so it stays valid as
// long as the filter does. An unknown key gives nullptr.
const Filter::Input* Filter::input(std::string_view key) const {
  for (const auto& in : inputs_)
    if (in.key == key) return &in;
  return nullptr;
}

std::vector<std::string> Filter::inputKeys() const {
  std::vector<std::string> keys{kFilterInputImageKey};
  for (const auto& in : inputs_) keys.push_back(in.key);
  return keys;
}

Dictionary Filter::attributes() const {
  Dictionary d;
  d.set(kFilterAttributeFilterName, name_);
  for (const auto& in : inputs_) d.set(in.key, in.attributes);
  return d;
}

// Rebuilds values_ in the order of inputs_. The two vectors are parallel: values_[i] belongs to
// inputs_[i], and setValue and value() index them that way, so an input can't be added to one
// alone.
void Filter::setDefaults() {
  image_.reset();
  values_.clear();
  for (const auto& in : inputs_) values_.push_back(in.defaultValue);
}

bool Filter::setValue(const FilterValue& value, std::string_view key) {
  if (key == kFilterInputImageKey) {
    // Nil clears the image. A number, a vector or a null image pointer is refused, and the current
    // image stays.
    if (!value.isNil() && !value.image()) return false;
    image_ = value.image();
    return true;
  }
  for (std::size_t i = 0; i < inputs_.size(); ++i) {
    if (inputs_[i].key != key) continue;
    const FilterValue& d = inputs_[i].defaultValue;
    // The kind of the default decides which kind is accepted. Nil passes for either kind and makes
    // outputImage() return nullptr until a value is set again. The length of a vector isn't
    // checked here; TemperatureAndTint reads absent components as 0.
    if (!value.isNil() && ((d.number() && !value.number()) || (d.vector() && !value.vector()))) return false;
    values_[i] = value;
    return true;
  }
  return false;
}

FilterValue Filter::value(std::string_view key) const {
  if (key == kFilterInputImageKey) return image_ ? FilterValue(image_) : FilterValue();
  // The output is built anew on each request from the current inputs, not cached. A null result is
  // turned into nil, so callers can test isNil() instead of looking for a null image inside the
  // value.
  if (key == kFilterOutputImageKey) {
    auto out = outputImage();
    return out ? FilterValue(out) : FilterValue();
  }
  for (std::size_t i = 0; i < inputs_.size(); ++i)
    if (inputs_[i].key == key) return values_[i];
  return {};
}

double Filter::number(std::string_view key) const {
  // The copy has to be kept in a local, because number() returns a pointer into it. An unknown key
  // or a value that isn't a number reads as 0.
  auto v = value(key);
  return v.number() ? *v.number() : 0;
}

// Screens the inputs before apply(), so the subclasses don't meet nil, NaN or infinity and
// number() doesn't fall back to 0 for an unset input. apply() may still return nullptr for values
// it can't use, such as a scale of 0.
ExtentImagePtr Filter::outputImage() const {
  if (!image_) return nullptr;
  for (const auto& v : values_) {
    if (v.isNil()) return nullptr;
    if (v.number() && !std::isfinite(*v.number())) return nullptr;
    if (v.vector())
      for (double c : *v.vector())
        if (!std::isfinite(c)) return nullptr;
  }
  return apply(image_);
}

namespace {

// The arguments are positional: bounds(1, 1, 0, 1e6, 0.25, 4) means default 1, identity 1, range 0
// to 1e6 and slider 0.25 to 4.
Dictionary bounds(double defaultValue, double identity, double min, double max, double sliderMin, double sliderMax) {
  return Dictionary{{kFilterAttributeDefault, defaultValue}, {kFilterAttributeIdentity, identity},
                    {kFilterAttributeMin, min},              {kFilterAttributeMax, max},
                    {kFilterAttributeSliderMin, sliderMin},  {kFilterAttributeSliderMax, sliderMax}};
}

Dictionary vectorDefault(double x, double y) {
  return Dictionary{{kFilterAttributeDefault, foundation::Array{x, y}}, {kFilterAttributeIdentity, foundation::Array{x, y}}};
}

// Luma weights, as Bitmap::converted makes gray.
constexpr double kLumaR = 0.299, kLumaG = 0.587, kLumaB = 0.114;

class ExposureAdjust final : public Filter {
 public:
  ExposureAdjust()
      : Filter(kExposureAdjustFilterName, {{kFilterInputEVKey, 0.0, bounds(0, 0, -10, 10, -10, 10)}}) {}
  ExtentImagePtr apply(const ExtentImagePtr& image) const override {
    // With the default EV of 0 the factor is 1, yet colorMapped still records a step under the
    // filter's name.
    return image->colorMapped(exposureMatrix(number(kFilterInputEVKey)), name());
  }
};

class ColorControls final : public Filter {
 public:
  ColorControls()
      : Filter(kColorControlsFilterName, {{kFilterInputSaturationKey, 1.0, bounds(1, 1, 0, 1e6, 0, 2)},
                                          {kFilterInputBrightnessKey, 0.0, bounds(0, 0, -1, 1, -1, 1)},
                                          {kFilterInputContrastKey, 1.0, bounds(1, 1, 0, 1e6, 0.25, 4)}}) {}
  ExtentImagePtr apply(const ExtentImagePtr& image) const override {
    return image->colorMapped(colorControlsMatrix(number(kFilterInputBrightnessKey), number(kFilterInputContrastKey),
                                                  number(kFilterInputSaturationKey)),
                              name());
  }
};

class TemperatureAndTint final : public Filter {
 public:
  TemperatureAndTint()
      : Filter(kTemperatureAndTintFilterName,
               {{kFilterInputNeutralKey, FilterVector{6500, 0}, vectorDefault(6500, 0)},
                {kFilterInputTargetNeutralKey, FilterVector{6500, 0}, vectorDefault(6500, 0)}}) {}
  ExtentImagePtr apply(const ExtentImagePtr& image) const override {
    // Reads one component of a vector input, 0 being temperature and 1 tint. A vector that is too
    // short gives 0, so {5000} means 5000 K without tint.
    auto component = [&](const char* key, std::size_t i) {
      const FilterValue v = value(key);
      return v.vector() && i < v.vector()->size() ? (*v.vector())[i] : 0.0;
    };
    const double t0 = component(kFilterInputNeutralKey, 0), g0 = component(kFilterInputNeutralKey, 1);
    const double t1 = component(kFilterInputTargetNeutralKey, 0), g1 = component(kFilterInputTargetNeutralKey, 1);
    if (!(t0 > 0) || !(t1 > 0)) return nullptr;
    // Equal pairs hand back the input image, so no step is recorded, unlike an exposure of 0.
    if (t0 == t1 && g0 == g1) return image;
    return image->colorMapped(whiteBalanceMatrix(t0, g0, t1, g1), name());
  }
};

class LanczosScaleTransform final : public Filter {
 public:
  LanczosScaleTransform()
      : Filter(kLanczosScaleTransformFilterName, {{kFilterInputScaleKey, 1.0, bounds(1, 1, 0, 1e6, 0.05, 1.5)},
                                                  {kFilterInputAspectRatioKey, 1.0, bounds(1, 1, 0, 1e6, 0.05, 2)}}) {}
  ExtentImagePtr apply(const ExtentImagePtr& image) const override {
    const double scale = number(kFilterInputScaleKey), aspect = number(kFilterInputAspectRatioKey);
    // Checked here so that a zero or negative factor gives nullptr; lanczosScaled would answer
    // with an empty image instead.
    if (!(scale > 0) || !(aspect > 0)) return nullptr;
    return image->lanczosScaled(scale, aspect);
  }
};

// ---- white balance

using Matrix3 = std::array<double, 9>;

// Row-major product x · y. Applied to a column vector, y acts first and x second, so chains of
// calls read from right to left.
Matrix3 multiply(const Matrix3& x, const Matrix3& y) {
  Matrix3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[i * 3 + j] += x[i * 3 + k] * y[k * 3 + j];
  return r;
}

// Adjugate divided by the determinant. A, B and C are the cofactors of the first row; they give
// the determinant and also form the first column of the result. The matrix must not be singular,
// as the determinant is a divisor.
Matrix3 inverse(const Matrix3& m) {
  const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
  const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
  const double det = a * A + b * B + c * C;
  return {A / det, -(b * i - c * h) / det, (b * f - c * e) / det,
          B / det, (a * i - c * g) / det,  -(a * f - c * d) / det,
          C / det, -(a * h - b * g) / det, (a * e - b * d) / det};
}

std::array<double, 3> apply3(const Matrix3& m, const std::array<double, 3>& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// Linear sRGB primaries with the D65 white, to CIE XYZ.
constexpr Matrix3 kRGBToXYZ{0.4124564, 0.3575761, 0.1804375, 0.2126729, 0.7151522,
                            0.0721750, 0.0193339, 0.1191920, 0.9503041};
// Bradford cone responses from XYZ.
constexpr Matrix3 kBradford{0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};

// CIE 1960 (u, v) of the Planckian locus (Krystek's rational approximation,
// good from 1000 K to 15000 K; temperatures beyond are held at those ends).
std::array<double, 2> planckianUV(double t) {
  t = std::clamp(t, 1000.0, 15000.0);
  const double u = (0.860117757 + 1.54118254e-4 * t + 1.28641212e-7 * t * t) / (1 + 8.42420235e-4 * t + 7.08145163e-7 * t * t);
  const double v = (0.317398726 + 4.22806245e-5 * t + 4.20481691e-8 * t * t) / (1 - 2.89741816e-5 * t + 1.61456053e-7 * t * t);
  return {u, v};
}

// XYZ (Y = 1) of the white at a temperature, moved across the locus by the tint.
std::array<double, 3> whiteXYZ(double temperature, double tint) {
  auto uv = planckianUV(temperature);
  // The clamp matters for the slope below. At 20000 K, unclamped neighbours would both be held at
  // 15000 K, du and dv would be 0, and the division by length would give NaN. At the ends
  // themselves one neighbour still differs, leaving a one-sided difference over 1 K.
  const double t = std::clamp(temperature, 1000.0, 15000.0);
  auto before = planckianUV(t - 1), after = planckianUV(t + 1);
  const double du = after[0] - before[0], dv = after[1] - before[1];
  const double length = std::hypot(du, dv);
  // (dv, -du) points away from the locus towards green (higher v).
  const double offset = tint / 3000.0;
  const double u = uv[0] + offset * dv / length, v = uv[1] - offset * du / length;
  // Converts CIE 1960 (u, v) to (x, y) chromaticity, then scales to Y = 1. For 6500 K and tint 0,
  // (x, y) is about (0.3135, 0.3235) and XYZ about (0.969, 1, 1.122).
  const double den = 2 * u - 8 * v + 4;
  const double x = 3 * u / den, y = 2 * v / den;
  return {x / y, 1.0, (1 - x - y) / y};
}

}  // namespace

ColorMatrix exposureMatrix(double ev) {
  const double f = std::exp2(ev);
  return ColorMatrix::scale(f, f, f);
}

ColorMatrix colorControlsMatrix(double brightness, double contrast, double saturation) {
  const double s = saturation, k = 1 - saturation;
  // Each row adds up to 1, since the luma weights do and k + s = 1, so greys pass unchanged.
  // Saturation 0 gives three equal luma rows; saturation 2 gives k = -1 and a first row of 1.701,
  // -0.587, -0.114.
  const ColorMatrix mix = ColorMatrix::linear({k * kLumaR + s, k * kLumaG, k * kLumaB,  //
                                               k * kLumaR, k * kLumaG + s, k * kLumaB,  //
                                               k * kLumaR, k * kLumaG, k * kLumaB + s});
  const double o = 0.5 * (1 - contrast);
  const ColorMatrix stretch{{contrast, 0, 0, o, 0, contrast, 0, o, 0, 0, contrast, o}};
  // The order counts: brightness is added before the stretch and so is multiplied by the contrast.
  // Grey 0.5 with brightness 0.1 and contrast 2 becomes 0.6 · 2 - 0.5 = 0.7.
  return mix.followedBy(ColorMatrix::offset(brightness, brightness, brightness)).followedBy(stretch);
}

ColorMatrix whiteBalanceMatrix(double neutralTemperature, double neutralTint, double targetTemperature,
                               double targetTint) {
  // Returning early gives the exact identity; the matrix products below could leave rounding
  // residue that isIdentity() would not accept.
  if (neutralTemperature == targetTemperature && neutralTint == targetTint) return ColorMatrix::identity();
  const auto from = apply3(kBradford, whiteXYZ(neutralTemperature, neutralTint));
  const auto to = apply3(kBradford, whiteXYZ(targetTemperature, targetTint));
  // Scales each cone response by target over neutral, so the neutral's white lands exactly on the
  // target's white.
  const Matrix3 gain{to[0] / from[0], 0, 0, 0, to[1] / from[1], 0, 0, 0, to[2] / from[2]};
  // Read from right to left: XYZ to cones, gains, back to XYZ. The next line wraps this in the
  // same way for RGB, so that one 3 × 3 map does it all.
  const Matrix3 adapt = multiply(inverse(kBradford), multiply(gain, kBradford));
  return ColorMatrix::linear(multiply(inverse(kRGBToXYZ), multiply(adapt, kRGBToXYZ)));
}

// Names must match exactly, case included. Each call makes a separate object, so inputs set on one
// filter don't affect another of the same name.
std::shared_ptr<Filter> Filter::filterWithName(std::string_view name) {
  if (name == kExposureAdjustFilterName) return std::make_shared<ExposureAdjust>();
  if (name == kColorControlsFilterName) return std::make_shared<ColorControls>();
  if (name == kTemperatureAndTintFilterName) return std::make_shared<TemperatureAndTint>();
  if (name == kLanczosScaleTransformFilterName) return std::make_shared<LanczosScaleTransform>();
  return nullptr;
}

}  // namespace imaging
