// The colour filter chain of a page image: untouched settings give the image
// itself, each applied value one filter pass in the fixed order, tint with
// temperature two passes, nothing of one rendering left for the next.
#include <gtest/gtest.h>

#include <algorithm>

#include "editing_test_support.h"
#include "imaging/filter.h"
#include "imaging/render_context.h"
#include "lumiro/pages/SCImage.h"
#include "lumiro/pages/SCImageProcessingAttributes.h"
#include "lumiro/pages/SCMColorAdjustFilters.h"

using imaging::Bitmap;
using imaging::ExtentImage;
using imaging::PixelFormat;

namespace {

// Wraps a bitmap as an image made in memory, with no URL. Depth and size come from the bitmap
// itself, but the model is passed in, so a gray bitmap must be given "Gray" by its caller.
std::shared_ptr<SCImage> page(const Bitmap& bitmap, const char* model = "RGB") {
  auto properties = std::make_shared<SCImageProperties>(foundation::Dictionary{
      {"Model", model}, {"Depth", bitmap.bitsPerComponent()}, {"pixelWidth", bitmap.width()}, {"pixelHeight", bitmap.height()}});
  return SCImage::initWithImage(ExtentImage::withBitmap(bitmap), properties);
}

// Draws the adjusted image over its whole extent, so sample coordinates in the result match those
// of the source bitmap.
Bitmap rendered(const SCImage& image) {
  auto ci = image.CIImageRepresentation();
  return *imaging::RenderContext().createBitmap(*ci, ci->extent());
}

// Counts how often the filter's name occurs among the image's recorded steps; nothing is rendered
// for this, and an absent filter counts 0.
long passes(const imaging::ExtentImagePtr& image, const char* filter) {
  auto steps = image->operations();
  return std::count(steps.begin(), steps.end(), filter);
}

// Every pixel has the same colour, so a test may sample any one of them to judge the whole image.
Bitmap uniform(unsigned r, unsigned g, unsigned b) {
  auto bitmap = Bitmap::create(3, 2, PixelFormat::RGB, 8);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) bitmap->setSample(x, y, 0, r), bitmap->setSample(x, y, 1, g), bitmap->setSample(x, y, 2, b);
  return *bitmap;
}

TEST(ColorChainTest, UnchangedSettingsGiveTheSameImage) {
  auto image = page(uniform(10, 20, 30));
  auto settings = std::make_shared<SCImageProcessingAttributes>();
  // The pointers are compared, so an equal copy would not do: the very same image must come back.
  // Null settings count as untouched.
  EXPECT_EQ(image->imageByApplyingColorAdjustments(settings), image);
  EXPECT_EQ(image->imageByApplyingColorAdjustments(nullptr), image);
  EXPECT_EQ(image->imageByApplyingColorAdjustmentSettings(settings, image->CIImageRepresentation()),
            image->CIImageRepresentation());
  // Both values differ from their defaults of 0 and 1 but are too small a change to apply, so no
  // filter is added and the image is still handed back itself.
  settings->setBrightnessValue(0.002);  // inside the neutral band
  settings->setSaturationValue(0.995);
  EXPECT_EQ(image->imageByApplyingColorAdjustments(settings), image);
}

TEST(ColorChainTest, EachAppliedValueIsOnePassInTheFixedOrder) {
  auto image = page(uniform(100, 100, 100));
  struct Case {
    const char* name;
    double tint, temperature;
    long temperaturePasses;
  };
  // 6500 is the neutral temperature, so tint -5 alone takes one pass and 7500 alone takes one.
  // Only when both are off neutral does the same filter run twice.
  for (const Case& c : {Case{"tint", -5, 6500, 1}, Case{"temperature", 0, 7500, 1}, Case{"both", -5, 7500, 2}}) {
    auto settings = std::make_shared<SCImageProcessingAttributes>();
    settings->setTintValue(c.tint);
    settings->setTempratureValue(c.temperature);
    settings->setExposureValue(0.5);
    settings->setContrastValue(20);
    auto adjusted = image->imageByApplyingColorAdjustments(settings);
    auto ci = adjusted->CIImageRepresentation();
    EXPECT_EQ(passes(ci, imaging::kTemperatureAndTintFilterName), c.temperaturePasses) << c.name;
    auto steps = ci->operations();
    // Contrast is applied by the colour controls, which come last, with exposure right before
    // them. The white balance passes therefore precede both, however many there are.
    EXPECT_EQ(steps.back(), imaging::kColorControlsFilterName) << c.name;
    EXPECT_EQ(steps[steps.size() - 2], imaging::kExposureAdjustFilterName) << c.name;
    EXPECT_EQ(adjusted->properties()->colorModel(), "RGB");
  }
  // Both: first (6500, tint), then (temperature, tint), each towards (6500, 0).
  auto settings = std::make_shared<SCImageProcessingAttributes>();
  settings->setTintValue(-5);
  settings->setTempratureValue(7500);
  auto both = rendered(*image->imageByApplyingColorAdjustments(settings));
  // The order of the two matrices follows the order of the passes. They work on components from 0
  // to 1, hence 100 / 255 going in and the factor 255 on comparing.
  const auto map = imaging::whiteBalanceMatrix(6500, -5, 6500, 0).followedBy(imaging::whiteBalanceMatrix(7500, -5, 6500, 0));
  const auto expected = map.apply(100 / 255.0, 100 / 255.0, 100 / 255.0);
  // Rounding to whole 8-bit samples can move a value by up to 0.5; the extra 0.01 leaves room for
  // floating-point error.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(both.sample(1, 1, c), expected[c] * 255, 0.51) << c;
}

TEST(ColorChainTest, ExposureOneDoublesSamplesAndGrayStaysGray) {
  Bitmap gray = *Bitmap::create(4, 4, PixelFormat::Gray, 8);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) gray.setSample(x, y, 0, 10 + 20 * x + 5 * y);
  auto image = page(gray, "Gray");
  auto settings = std::make_shared<SCImageProcessingAttributes>();
  settings->setExposureValue(1);
  auto adjusted = image->imageByApplyingColorAdjustments(settings);
  EXPECT_EQ(adjusted->properties()->colorModel(), "Gray");
  Bitmap out = rendered(*adjusted);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) {
      // Exposure 1 is a factor of 2 on the stored samples. They run from 10 to 10 + 60 + 15 = 85,
      // so the results run from 20 to 170.
      EXPECT_EQ(out.sample(x, y, 0), std::min(255u, 2 * gray.sample(x, y, 0)));
      // The rendering of a gray page has colour channels too; equal first and third samples show
      // that no colour cast came in.
      EXPECT_EQ(out.sample(x, y, 2), out.sample(x, y, 0));
    }
}

TEST(ColorChainTest, FiltersAreMadeOnceAndResetForEveryRendering) {
  auto image = page(uniform(100, 150, 200));
  auto& chain = image->colorAdjustmentFilters();
  EXPECT_EQ(chain->imageURL(), std::nullopt);
  auto tintAndTemperature = chain->temperatureAndTintFilter();
  auto settings = std::make_shared<SCImageProcessingAttributes>();
  // These two settings touch the white balance and the colour controls, neither of which the
  // second rendering uses.
  settings->setTintValue(20);
  settings->setSaturationValue(0);
  auto first = image->imageByApplyingColorAdjustments(settings);
  // A rendering with only exposure: no neutral or saturation of the first left behind.
  auto exposure = std::make_shared<SCImageProcessingAttributes>();
  exposure->setExposureValue(-1);
  auto second = image->imageByApplyingColorAdjustments(exposure);
  EXPECT_EQ(image->colorAdjustmentFilters(), chain);
  EXPECT_EQ(chain->temperatureAndTintFilter(), tintAndTemperature);
  // The whole list is compared: the source bitmap and one exposure pass. Any value kept from the
  // first rendering would show up as a further step.
  EXPECT_EQ(second->CIImageRepresentation()->operations(),
            (std::vector<std::string>{"bitmap", imaging::kExposureAdjustFilterName}));
  Bitmap out = rendered(*second);
  // Exposure -1 halves each sample: 100, 150 and 200 become 50, 75 and 100.
  EXPECT_EQ(out.sample(0, 0, 0), 50u);
  EXPECT_EQ(out.sample(0, 0, 1), 75u);
  EXPECT_EQ(out.sample(0, 0, 2), 100u);
  // The filter object is shared between renderings, so its neutral has to be back at (6500, 0)
  // after the tint of 20.
  EXPECT_EQ(*chain->temperatureAndTintFilter()->value(imaging::kFilterInputNeutralKey).vector(),
            (imaging::FilterVector{6500, 0}));
  // The file-backed image's chain serves its URL.
  auto fileBacked = SCImage::imageWithURL(foundation::Url::fileURL("/tmp/none.png"));
  EXPECT_EQ(fileBacked->colorAdjustmentFilters()->imageURL(), foundation::Url::fileURL("/tmp/none.png"));
}

}  // namespace
