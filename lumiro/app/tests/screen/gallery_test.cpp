// The gallery program draws every control, with the images of Lumiro's
// resources, into one picture.
#include <gtest/gtest.h>

#include <sstream>

#include "screen_fixture.h"

namespace {

using foundation::Rect;
using namespace lumiro::screen;

TEST(ControlsGallery, DrawsEveryControlInItsPlace) {
  testsupport::TempDir dir("qx-gallery");
  const std::string png = dir / "gallery.png";
  testsupport::ChildProcess::Options options;
  options.environment = programEnvironment();
  auto result = testsupport::run({QX_CONTROLS_GALLERY, png, QX_LUMIRO_RESOURCES}, options);
  ASSERT_EQ(result.exitCode, 0) << result.output;
  auto picture = readPNG(png);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width(), 760);
  EXPECT_EQ(picture->height(), 660);

  // Ink is whatever differs from this one pixel, so no control may cover the corner at (5, 5).
  const RGB background = pixel(*picture, 5, 5);
  std::map<std::string, Rect> places;
  std::istringstream in(result.output);
  // Goes word by word and skips what is not a "place" entry. A repeated name overwrites the
  // earlier one and counts once in the size check.
  for (std::string word, name; in >> word;)
    if (word == "place") {
      double x, y, w, h;
      in >> name >> x >> y >> w >> h;
      places[name] = Rect(x, y, w, h);
    }
  EXPECT_GE(places.size(), 30u);
  // The right and bottom edges are left out: x 10 with width 80 covers columns 10 to 89. Each
  // match adds 1.
  auto count = [&](const Rect& r, const std::function<bool(RGB)>& test) {
    long n = 0;
    for (int y = int(r.minY()); y < int(r.maxY()); ++y)
      for (int x = int(r.minX()); x < int(r.maxX()); ++x) n += test(pixel(*picture, x, y));
    return n;
  };
  for (auto& [name, r] : places) {
    const long ink = count(r, [&](RGB p) { return !(p == background); });
    if (name == "gray" || name == "dark-gray" || name == "button-view-send-off")  // they draw nothing
      EXPECT_EQ(ink, 0) << name;
    else
      EXPECT_GT(ink, 20) << name;
  }
  // The default scan button is blue, the other grey.
  auto blue = [](RGB p) { return p.b > p.r + 60; };
  // A grey pixel has equal red and blue and never passes the test, while red 40 with blue 200
  // does, as 200 > 100. A missing name makes at() throw, which fails the test instead of counting
  // an empty rectangle.
  EXPECT_GT(count(places.at("scan-blue"), blue), 1000);
  EXPECT_EQ(count(places.at("scan-grey"), blue), 0);
}

}  // namespace
