// Draws the host library's device pictures with our own drawing code and
// writes them as PNG files into a folder:
//   tvk-device-images FOLDER
// Their copies in Resources/DeviceImages were made this way.
#include <cstdio>
#include <functional>
#include <string>

#include "appkit/bezier_path.h"
#include "appkit/color.h"
#include "appkit/gradient.h"
#include "appkit/image.h"
#include "imaging/image_file.h"

namespace {

using appkit::BezierPath;
using appkit::Color;
using appkit::Gradient;
using foundation::Rect;

int gFailures = 0;

Color grey(double white, double alpha = 1) { return Color::colorWithCalibratedWhite(white, alpha); }
Color rgb(double r, double g, double b) { return Color::colorWithCalibratedRed(r, g, b, 1); }

void make(const std::string& folder, const std::string& name, const std::function<void()>& draw) {
  auto image = appkit::Image::imageWithSize({64, 64});
  image->lockFocus();
  draw();
  image->unlockFocus();
  auto bitmap = image->bitmap();
  foundation::Error error;
  if (!bitmap || !imaging::writeImage(folder + "/" + name + ".png", imaging::Image{*bitmap, {}}, {}, &error)) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), error.localizedDescription().c_str());
    ++gFailures;
  }
}

void body(const Rect& r, const Color& top, const Color& bottom, double radius) {
  auto path = BezierPath::bezierPathWithRoundedRect(r, radius, radius);
  Gradient(top, bottom).drawInBezierPath(path, 270);
  grey(0.15).setStroke();
  path.setLineWidth(1);
  path.stroke();
}

// A desktop printer: a paper tray behind, the body, an output slot with a sheet.
void desktopPrinter(const Color& accent) {
  body(Rect(14.5, 40.5, 35, 14), grey(0.98), grey(0.85), 1.5);  // paper in the tray
  body(Rect(6.5, 14.5, 51, 30), grey(0.92), grey(0.62), 4);
  body(Rect(14.5, 8.5, 35, 10), grey(0.99), grey(0.9), 1);  // the sheet coming out
  accent.setFill();
  BezierPath::bezierPathWithOvalInRect(Rect(47, 36, 5, 5)).fill();
}

// A large-format printer on its stand: a long body, a roll cover, legs.
void largeFormatPrinter() {
  grey(0.25).setFill();
  appkit::rectFill(Rect(10, 4, 3, 22));
  appkit::rectFill(Rect(51, 4, 3, 22));
  appkit::rectFill(Rect(8, 4, 48, 2));
  body(Rect(2.5, 24.5, 59, 20), grey(0.9), grey(0.55), 3);
  body(Rect(6.5, 42.5, 51, 10), grey(0.45), grey(0.25), 4);  // the roll cover
  rgb(0.2, 0.55, 0.9).setFill();
  appkit::rectFill(Rect(48, 30, 8, 4));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tvk-device-images FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  make(folder, "Generic", [] { desktopPrinter(grey(0.45)); });
  make(folder, "QX Ossa 5000", [] { desktopPrinter(rgb(0.2, 0.7, 0.3)); });
  make(folder, "QX Plotwell T500", [] { largeFormatPrinter(); });
  return gFailures == 0 ? 0 : 1;
}
