// The filters: names, inputs and attributes, and what each does to pixels
// (exposure doubles per stop, saturation 0 is the luma, brightness and
// contrast about mid-grey, white balance warming and leaving equal neutrals
// alone, Lanczos through its inputs).
#include <gtest/gtest.h>

#include <cmath>

#include "imaging/filter.h"
#include "imaging/render_context.h"
#include "test_images.h"

using namespace imaging;
using imaging::test::pattern;

namespace {

// Renders the whole extent of the image. A failed render is recorded and gives an empty bitmap.
Bitmap rendered(const ExtentImagePtr& image) {
  auto out = RenderContext().createBitmap(*image, image->extent());
  EXPECT_TRUE(out);
  return out ? *out : Bitmap{};
}

// Sets the input image and the listed values; inputs not listed keep their defaults. Each setValue
// is checked, so a wrong key or kind shows up here and not as an odd pixel later. The result may
// be null, which some tests expect.
ExtentImagePtr filtered(const char* name, const ExtentImagePtr& input,
                        std::initializer_list<std::pair<const char*, FilterValue>> values) {
  auto filter = Filter::filterWithName(name);
  EXPECT_TRUE(filter) << name;
  EXPECT_TRUE(filter->setValue(input, kFilterInputImageKey));
  for (const auto& [key, value] : values) EXPECT_TRUE(filter->setValue(value, key)) << key;
  return filter->outputImage();
}

// A uniform 2 by 2 image. The three components may differ, so it also serves for coloured input.
ExtentImagePtr grey(unsigned r, unsigned g, unsigned b) {
  auto bitmap = Bitmap::create(2, 2, PixelFormat::RGB, 8);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) bitmap->setSample(x, y, 0, r), bitmap->setSample(x, y, 1, g), bitmap->setSample(x, y, 2, b);
  return ExtentImage::withBitmap(*bitmap);
}

TEST(FilterTest, NamesInputsDefaultsAndAttributes) {
  // A name that is not known gives null, even if it has the form of a filter name.
  EXPECT_EQ(Filter::filterWithName("CIGaussianBlur"), nullptr);
  auto controls = Filter::filterWithName(kColorControlsFilterName);
  // The vectors are compared in order, so the order of the input keys is checked as well as their
  // names.
  EXPECT_EQ(controls->inputKeys(),
            (std::vector<std::string>{"inputImage", "inputSaturation", "inputBrightness", "inputContrast"}));
  const auto saturation = controls->attributes()[kFilterInputSaturationKey];
  EXPECT_EQ(saturation[kFilterAttributeSliderMin].doubleValue(-1), 0.0);
  EXPECT_EQ(saturation[kFilterAttributeSliderMax].doubleValue(), 2.0);
  EXPECT_EQ(saturation[kFilterAttributeDefault].doubleValue(), 1.0);
  EXPECT_EQ(controls->attributes()[kFilterAttributeFilterName].stringValue(), kColorControlsFilterName);

  // Wrong kinds and unknown keys are refused; setDefaults restores.
  auto tint = Filter::filterWithName(kTemperatureAndTintFilterName);
  // The neutral takes a vector of two numbers, so a single number is refused. The next line offers
  // a vector, but under a key this filter does not have.
  EXPECT_FALSE(tint->setValue(5.0, kFilterInputNeutralKey));
  EXPECT_FALSE(tint->setValue(FilterValue{1.0, 2.0}, "inputRadius"));
  // Moves the neutral off its default first, so that the check after setDefaults shows a real
  // change back.
  EXPECT_TRUE(tint->setValue(FilterValue{5000.0, 10.0}, kFilterInputNeutralKey));
  EXPECT_EQ(*tint->value(kFilterInputNeutralKey).vector(), (FilterVector{5000, 10}));
  tint->setDefaults();
  EXPECT_EQ(*tint->value(kFilterInputNeutralKey).vector(), (FilterVector{6500, 0}));
  EXPECT_EQ(*tint->value(kFilterInputTargetNeutralKey).vector(), (FilterVector{6500, 0}));
  EXPECT_EQ(tint->outputImage(), nullptr);  // no input image

  auto exposure = Filter::filterWithName(kExposureAdjustFilterName);
  exposure->setValue(grey(1, 2, 3), kFilterInputImageKey);
  // An empty value replaces the default, so the filter has no number to work with and gives no
  // image. NaN, set below, has the same result.
  exposure->setValue(FilterValue(), kFilterInputEVKey);
  EXPECT_EQ(exposure->outputImage(), nullptr);  // a missing number
  exposure->setValue(NAN, kFilterInputEVKey);
  EXPECT_EQ(exposure->outputImage(), nullptr);
}

TEST(FilterTest, ExposureScalesByPowersOfTwo) {
  struct Case {
    double ev;
    unsigned in, out;
  };
  // The output is the input times 2 to the power ev, limited to 255: 60 at -1 gives 30, 50 at 2
  // gives 200, and 200 at 1 would be 400 and gives 255.
  for (const Case& c : {Case{1, 60, 120}, Case{-1, 60, 30}, Case{2, 50, 200}, Case{1, 200, 255}, Case{0, 77, 77}}) {
    Bitmap out = rendered(filtered(kExposureAdjustFilterName, grey(c.in, c.in, c.in), {{kFilterInputEVKey, c.ev}}));
    EXPECT_EQ(out.sample(0, 0, 0), c.out) << c.ev;
    // The opposite corner and another component show that the factor is not applied to just one
    // pixel or channel.
    EXPECT_EQ(out.sample(1, 1, 2), c.out) << c.ev;
  }
}

TEST(FilterTest, SaturationZeroGivesTheLumaOfTheGrayConversion) {
  Bitmap colours = pattern(64, 16, PixelFormat::RGB, 8, false);
  auto image = filtered(kColorControlsFilterName, ExtentImage::withBitmap(colours), {{kFilterInputSaturationKey, 0.0}});
  Bitmap out = rendered(image);
  Bitmap gray = *colours.toGray();
  // Differences are counted and checked once at the end, so a wrong weight gives one failure and
  // not one for each pixel.
  int differing = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 64; ++x) {
      const unsigned r = colours.sample(x, y, 0), g = colours.sample(x, y, 1), b = colours.sample(x, y, 2);
      // Lumas that lie exactly half-way may round either way in floats.
      const bool halfway = (299 * r + 587 * g + 114 * b) % 1000 == 500;
      // At saturation 0 all three components must equal the grey value. Pure blue of 250 is a
      // half-way case: 114 · 250 = 28500, which is 28.5, so a difference of 1 is accepted there.
      for (int c = 0; c < 3; ++c) {
        const int d = int(out.sample(x, y, c)) - int(gray.sample(x, y, 0));
        if (halfway)
          EXPECT_LE(std::abs(d), 1);
        else
          differing += d != 0;
      }
    }
  EXPECT_EQ(differing, 0);
}

TEST(FilterTest, BrightnessAddsAndContrastStretchesAboutMidGrey) {
  struct Case {
    double brightness, contrast, saturation;
    unsigned in[3], out[3];
  };
  // Brightness is in units of full scale, so 0.2 adds 51. In the fifth case 102 + 25.5 = 127.5,
  // which contrast leaves alone; contrast first would give 76.5 + 25.5 = 102. In the last case the
  // luma is 111.4, so saturation 2 takes 100 to 88.6 and 200 to 288.6, which is limited to 255.
  const Case cases[] = {
      {0.2, 1, 1, {51, 102, 153}, {102, 153, 204}},
      {-0.2, 1, 1, {51, 102, 153}, {0, 51, 102}},
      {0, 2, 1, {51, 102, 204}, {0, 76, 255}},  // (v - 127.5) · 2 + 127.5
      {0, 0.5, 1, {51, 102, 204}, {89, 115, 166}},
      {0.1, 2, 1, {102, 102, 102}, {127, 127, 127}},  // brightness before contrast
      {0, 1, 2, {100, 100, 200}, {89, 89, 255}},
  };
  for (const Case& c : cases) {
    auto image = filtered(kColorControlsFilterName, grey(c.in[0], c.in[1], c.in[2]),
                          {{kFilterInputBrightnessKey, c.brightness},
                           {kFilterInputContrastKey, c.contrast},
                           {kFilterInputSaturationKey, c.saturation}});
    Bitmap out = rendered(image);
    // Several exact results end in .5, such as 76.5 and 127.5, so a difference of 1 either way is
    // accepted.
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(out.sample(0, 0, k), c.out[k], 1) << c.brightness << " " << c.contrast << " " << c.saturation << " " << k;
  }
}

TEST(FilterTest, WhiteBalanceWarmsForAHigherNeutralAndLeavesEqualNeutralsAlone) {
  // Mid-grey leaves room above and below, so both a rise and a fall of a component can be seen.
  auto image = grey(128, 128, 128);
  auto same = filtered(kTemperatureAndTintFilterName, image,
                       {{kFilterInputNeutralKey, FilterValue{5000.0, 7.0}}, {kFilterInputTargetNeutralKey, FilterValue{5000.0, 7.0}}});
  // These are pointers, so the check is that the input image itself comes back, with no colour
  // step added.
  EXPECT_EQ(same, image);
  EXPECT_EQ(filtered(kTemperatureAndTintFilterName, image, {}), image);  // both at (6500, 0)

  // The target stays at its default of 6500, so a neutral of 8000 must raise red and lower blue.
  // The neutral of 4000 below must do the reverse.
  auto warm = rendered(filtered(kTemperatureAndTintFilterName, image, {{kFilterInputNeutralKey, FilterValue{8000.0, 0.0}}}));
  EXPECT_GT(warm.sample(0, 0, 0), 128u);
  EXPECT_LT(warm.sample(0, 0, 2), 128u);
  auto cool = rendered(filtered(kTemperatureAndTintFilterName, image, {{kFilterInputNeutralKey, FilterValue{4000.0, 0.0}}}));
  EXPECT_LT(cool.sample(0, 0, 0), 128u);
  EXPECT_GT(cool.sample(0, 0, 2), 128u);
  // A greener neutral is corrected towards magenta: less green than red and blue.
  auto tinted = rendered(filtered(kTemperatureAndTintFilterName, image, {{kFilterInputNeutralKey, FilterValue{6500.0, 30.0}}}));
  EXPECT_LT(tinted.sample(0, 0, 1), tinted.sample(0, 0, 0));
  EXPECT_LT(tinted.sample(0, 0, 1), tinted.sample(0, 0, 2));
  // The map takes the neutral's white to the target's: balancing one way and
  // back returns the colour.
  const ColorMatrix there = whiteBalanceMatrix(8000, 5, 6500, 0), back = whiteBalanceMatrix(6500, 0, 8000, 5);
  // Works on the matrices directly, without rounding to 8 bits, which is why the tolerance can be
  // as small as 1e-9.
  auto v = there.followedBy(back).apply(0.3, 0.5, 0.7);
  EXPECT_NEAR(v[0], 0.3, 1e-9);
  EXPECT_NEAR(v[1], 0.5, 1e-9);
  EXPECT_NEAR(v[2], 0.7, 1e-9);
  // A temperature of 0 has no usable white, so the filter gives no image.
  EXPECT_EQ(filtered(kTemperatureAndTintFilterName, image, {{kFilterInputNeutralKey, FilterValue{0.0, 0.0}}}), nullptr);
}

TEST(FilterTest, LanczosScaleTransformScalesByItsInputs) {
  auto image = ExtentImage::withBitmap(pattern(200, 100, PixelFormat::RGB, 8, true));
  auto half = filtered(kLanczosScaleTransformFilterName, image, {{kFilterInputScaleKey, 0.5}});
  EXPECT_EQ(half->extent(), foundation::Rect(0, 0, 100, 50));
  // The aspect ratio acts on the width alone: 200 · 0.5 · 2 = 200 across, while the height is 100
  // · 0.5 = 50.
  auto wide = filtered(kLanczosScaleTransformFilterName, image, {{kFilterInputScaleKey, 0.5}, {kFilterInputAspectRatioKey, 2}});
  EXPECT_EQ(wide->extent(), foundation::Rect(0, 0, 200, 50));
  // The filter answers a negative scale with null, whereas lanczosScaled itself gives an empty
  // image for a scale of 0.
  EXPECT_EQ(filtered(kLanczosScaleTransformFilterName, image, {{kFilterInputScaleKey, -1.0}}), nullptr);
  // A smooth gradient halves without visible change.
  Bitmap out = rendered(half);
  Bitmap source = *RenderContext().createBitmap(*image, image->extent());
  // The centre of output pixel 50 is 50.5, which falls on 101 in the source, the border between
  // pixels 100 and 101. The tolerance of 2 covers that half pixel.
  EXPECT_NEAR(out.sample(50, 25, 0), source.sample(101, 51, 0), 2);
}

}  // namespace
