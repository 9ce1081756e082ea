// Draws the images of Lumiro's controls (scan and pop-up button parts,
// slider knobs and bars, the progress stripes, the device icons, the footer
// glyphs and the popover menus' item images) with our own
// drawing code and writes them as PNG files into a folder:
//   LumiroImageGenerator FOLDER
// Their copies in Resources/ were made this way.
#include <cmath>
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
using foundation::Point;
using foundation::Rect;
using foundation::Size;

std::string gFolder;
int gFailures = 0;

Color grey(double white, double alpha = 1) { return Color::colorWithCalibratedWhite(white, alpha); }
Color rgb(double r, double g, double b, double a = 1) { return Color::colorWithCalibratedRed(r, g, b, a); }

void make(const std::string& name, Size size, const std::function<void()>& draw) {
  auto image = appkit::Image::imageWithSize(size);
  image->lockFocus();
  draw();
  image->unlockFocus();
  auto bitmap = image->bitmap();
  foundation::Error error;
  if (!bitmap || !imaging::writeImage(gFolder + "/" + name + ".png", imaging::Image{*bitmap, {}}, {}, &error)) {
    std::fprintf(stderr, "%s: %s\n", name.c_str(), error.localizedDescription().c_str());
    ++gFailures;
  }
}

// A rounded body split into a left cap, a one-point fill and a right cap:
// the caps are the two ends of a body as wide as both together.
void cappedParts(const std::string& stem, double height, double leftWidth, double rightWidth, double radius,
                 const Color& top, const Color& bottom, const std::function<void(double width)>& onRight = {}) {
  const double width = leftWidth + rightWidth;
  auto body = [=](double shift) {
    const Rect r(shift + 0.5, 0.5, width - 1, height - 1);
    auto path = BezierPath::bezierPathWithRoundedRect(r, radius, radius);
    Gradient(top, bottom).drawInBezierPath(path, 270);
    grey(0, 0.7).setStroke();
    path.setLineWidth(1);
    path.stroke();
  };
  make(stem + "-Left", {leftWidth, height}, [=] { body(0); });
  make(stem + "-Right", {rightWidth, height}, [=] {
    body(-leftWidth);
    if (onRight) onRight(rightWidth);
  });
  make(stem + "-Fill", {1, height}, [=] {
    Gradient(top, bottom).drawInRect(Rect(0, 0.5, 1, height - 1), 270);
    grey(0, 0.7).setFill();
    BezierPath::fillRect(Rect(0, 0, 1, 0.5));
    BezierPath::fillRect(Rect(0, height - 0.5, 1, 0.5));
  });
}

Color lighter(const Color& c, double by) {
  const auto v = c.rgba();
  return rgb(std::min(1.0, v[0] + by), std::min(1.0, v[1] + by), std::min(1.0, v[2] + by), v[3]);
}

void triangle(Point a, Point b, Point c, const Color& colour) {
  BezierPath path;
  path.moveToPoint(a);
  path.lineToPoint(b);
  path.lineToPoint(c);
  path.closePath();
  colour.setFill();
  path.fill();
}

// A flatbed scanner seen from the front, and with a magnifier for searching.
void deviceIcon(const std::string& name, const Color& ink, bool search) {
  make(name, {48, 48}, [=] {
    ink.setStroke();
    auto body = BezierPath::bezierPathWithRoundedRect(Rect(4, 10, 40, 16), 3, 3);
    body.setLineWidth(2.5);
    body.stroke();
    auto lid = BezierPath::bezierPathWithRoundedRect(Rect(6, 27, 36, 5), 2, 2);
    lid.setLineWidth(2);
    lid.stroke();
    ink.setFill();
    BezierPath::fillRect(Rect(9, 15, 18, 2.5));
    BezierPath::bezierPathWithOvalInRect(Rect(35, 14.5, 4, 4)).fill();
    if (search) {
      auto lens = BezierPath::bezierPathWithOvalInRect(Rect(24, 30, 14, 14));
      lens.setLineWidth(3);
      lens.stroke();
      BezierPath handle;
      handle.moveToPoint({27, 33});
      handle.lineToPoint({20, 26});
      handle.setLineWidth(4);
      handle.stroke();
    }
  });
}

// The footer buttons' glyphs, 24 points square, light on the dark footer;
// the "_D" versions dimmed for the disabled buttons.
void footerGlyph(const std::string& name, const std::function<void()>& draw, bool dimmed = true) {
  for (const auto& [suffix, shade] : {std::pair{"", grey(0.92)}, std::pair{"_D", grey(0.45)}}) {
    if (!dimmed && *suffix) continue;
    const Color ink = shade;  // a copy the drawing captures
    make(name + suffix, {24, 24}, [=] {
      ink.setStroke();
      ink.setFill();
      draw();
    });
  }
}

BezierPath line(Point from, Point to, double width = 2) {
  BezierPath path;
  path.moveToPoint(from);
  path.lineToPoint(to);
  path.setLineWidth(width);
  path.setLineCapStyle(appkit::LineCapStyle::Round);
  return path;
}

// The connection pictures of the scanner browser's list, dark on its white
// rows: "bonjour" a network of three linked nodes, "usb" the plug's trident.
void connectionImages() {
  make("bonjour", {24, 24}, [] {
    grey(0.25).setStroke();
    grey(0.25).setFill();
    line({12, 17}, {6, 7}, 1.6).stroke();
    line({12, 17}, {18, 7}, 1.6).stroke();
    line({6, 7}, {18, 7}, 1.6).stroke();
    for (Point p : {Point{12, 17}, Point{6, 7}, Point{18, 7}})
      BezierPath::bezierPathWithOvalInRect(Rect(p.x - 3, p.y - 3, 6, 6)).fill();
  });
  make("usb", {24, 24}, [] {
    grey(0.25).setStroke();
    grey(0.25).setFill();
    line({12, 3}, {12, 20}, 1.8).stroke();
    line({12, 8}, {7, 12}, 1.6).stroke();
    line({7, 12}, {7, 15}, 1.6).stroke();
    line({12, 11}, {17, 14}, 1.6).stroke();
    BezierPath::bezierPathWithOvalInRect(Rect(9.5, 1.5, 5, 5)).fill();
    BezierPath::bezierPathWithOvalInRect(Rect(5, 15, 4, 4)).fill();
    BezierPath::bezierPathWithRect(Rect(15.5, 14, 3.5, 3.5)).fill();
    BezierPath head;
    head.moveToPoint({9, 19});
    head.lineToPoint({15, 19});
    head.lineToPoint({12, 23});
    head.closePath();
    head.fill();
  });
}

void footerGlyphs() {
  footerGlyph("BB_Add", [] {
    line({12, 5}, {12, 19}, 2.5).stroke();
    line({5, 12}, {19, 12}, 2.5).stroke();
  });
  const auto trash = [] {
    auto bin = BezierPath::bezierPathWithRoundedRect(Rect(7, 4, 10, 13), 1.5, 1.5);
    bin.setLineWidth(1.8);
    bin.stroke();
    line({5, 19}, {19, 19}, 1.8).stroke();
    line({10, 21}, {14, 21}, 1.8).stroke();
    line({10.5, 7}, {10.5, 14}, 1.4).stroke();
    line({13.5, 7}, {13.5, 14}, 1.4).stroke();
  };
  footerGlyph("BB_Delete", trash);
  // The popover menus' items: light ink on the menu's dark ground.
  footerGlyph("BM_Trash", trash, false);
  footerGlyph("BB_Batch", [] {
    for (double d : {0.0, 3.0, 6.0}) {
      auto sheet = BezierPath::bezierPathWithRect(Rect(4.5 + d, 10.5 - d, 10, 10));
      sheet.setLineWidth(1.5);
      sheet.stroke();
    }
  });
  // The arrowhead leads the turn: at the top left for left, top right for right.
  for (auto [name, clockwise] : {std::pair{"BB_Rotate_L", true}, std::pair{"BB_Rotate_R", false},
                                 std::pair{"BM_Rotate_L", true}, std::pair{"BM_Rotate_R", false}}) {
    const bool cw = clockwise;
    const bool menu = std::string(name).rfind("BM_", 0) == 0;
    footerGlyph(
        name,
        [cw] {
      BezierPath arc;
      arc.appendBezierPathWithArc({12, 11}, 7, cw ? 160 : 20, cw ? -120 : 300, cw);
      arc.setLineWidth(2);
      arc.stroke();
      const double x = cw ? 5.4 : 18.6;
      BezierPath head;
      head.moveToPoint({x - 3.5, 13});
      head.lineToPoint({x + 3.5, 13});
      head.lineToPoint({x, 18.5});
      head.closePath();
      head.fill();
        },
        !menu);
  }
  footerGlyph("BB_Edit", [] {
    for (auto [y, knob] : {std::pair{7.0, 15.0}, std::pair{12.0, 8.0}, std::pair{17.0, 13.0}}) {
      line({4, y}, {20, y}, 1.5).stroke();
      BezierPath::bezierPathWithOvalInRect(Rect(knob - 2.5, y - 2.5, 5, 5)).fill();
    }
  });
  footerGlyph("BB_Info", [] {
    auto ring = BezierPath::bezierPathWithOvalInRect(Rect(3, 3, 18, 18));
    ring.setLineWidth(1.8);
    ring.stroke();
    line({12, 7}, {12, 13}, 2.2).stroke();
    BezierPath::bezierPathWithOvalInRect(Rect(10.6, 15, 2.8, 2.8)).fill();
  });
  footerGlyph("BB_Send", [] {
    BezierPath box;
    box.moveToPoint({8, 15});
    box.lineToPoint({5, 15});
    box.lineToPoint({5, 4});
    box.lineToPoint({19, 4});
    box.lineToPoint({19, 15});
    box.lineToPoint({16, 15});
    box.setLineWidth(1.8);
    box.stroke();
    line({12, 8}, {12, 19}, 2).stroke();
  });
  // Send to a folder: a folder; to a printer: a printer with its sheet.
  footerGlyph(
      "SM_Finder",
      [] {
        BezierPath folder;
        folder.moveToPoint({3.5, 5});
        folder.lineToPoint({20.5, 5});
        folder.lineToPoint({20.5, 16});
        folder.lineToPoint({11, 16});
        folder.lineToPoint({9, 18.5});
        folder.lineToPoint({3.5, 18.5});
        folder.closePath();
        folder.setLineWidth(1.8);
        folder.stroke();
        line({3.5, 13.5}, {20.5, 13.5}, 1.4).stroke();
      },
      false);
  footerGlyph(
      "SM_Print",
      [] {
        auto body = BezierPath::bezierPathWithRoundedRect(Rect(3.5, 7, 17, 8), 1.5, 1.5);
        body.setLineWidth(1.8);
        body.stroke();
        auto sheetIn = BezierPath::bezierPathWithRect(Rect(7.5, 15, 9, 5));
        sheetIn.setLineWidth(1.5);
        sheetIn.stroke();
        auto sheetOut = BezierPath::bezierPathWithRect(Rect(7.5, 3, 9, 6));
        sheetOut.setLineWidth(1.5);
        sheetOut.stroke();
        BezierPath::bezierPathWithOvalInRect(Rect(16, 11, 2, 2)).fill();
      },
      false);
}

}  // namespace

// The Preferences toolbar's items, 32 points square: a gear for General, a
// screen taking a page for Scan to Computer.
void preferenceImages() {
  make("pref-general", {32, 32}, [] {
    grey(0.35).setFill();
    for (int i = 0; i < 8; ++i) {
      const double a = i * 3.14159265358979 / 4;
      BezierPath tooth;
      tooth.moveToPoint({16 + 9 * std::cos(a - 0.22), 16 + 9 * std::sin(a - 0.22)});
      tooth.lineToPoint({16 + 14 * std::cos(a - 0.16), 16 + 14 * std::sin(a - 0.16)});
      tooth.lineToPoint({16 + 14 * std::cos(a + 0.16), 16 + 14 * std::sin(a + 0.16)});
      tooth.lineToPoint({16 + 9 * std::cos(a + 0.22), 16 + 9 * std::sin(a + 0.22)});
      tooth.closePath();
      tooth.fill();
    }
    BezierPath::bezierPathWithOvalInRect(Rect(5.5, 5.5, 21, 21)).fill();
    grey(0.92).setFill();
    BezierPath::bezierPathWithOvalInRect(Rect(11.5, 11.5, 9, 9)).fill();
  });
  make("ScanToComputer", {32, 32}, [] {
    grey(0.3).setFill();
    BezierPath::bezierPathWithRoundedRect(Rect(2, 9, 28, 20), 2, 2).fill();
    BezierPath::fillRect(Rect(13, 4, 6, 5));
    BezierPath::fillRect(Rect(9, 2, 14, 2.5));
    rgb(0.35, 0.6, 0.9).setFill();
    BezierPath::fillRect(Rect(4, 11, 24, 16));
    grey(1).setFill();
    BezierPath::fillRect(Rect(11, 13, 10, 12));
    rgb(0.35, 0.6, 0.9).setFill();
    triangle({16, 15}, {12.5, 19.5}, {19.5, 19.5}, rgb(0.2, 0.45, 0.8));
  });
}

// The preset editor's pictures of the scan type (a document with lines of
// text, a photo with a landscape, the automatic type with both) in portrait
// and landscape, and its warning mark.
void presetEditorImages() {
  const double side = 96;
  auto sheet = [](const Rect& page) {
    grey(0, 0.25).setFill();
    BezierPath::fillRect(Rect(page.minX() + 2, page.minY() - 2, page.width(), page.height()));
    grey(1).setFill();
    BezierPath::fillRect(page);
    grey(0.45).setStroke();
    auto border = BezierPath::bezierPathWithRect(Rect(page.minX() + 0.5, page.minY() + 0.5, page.width() - 1,
                                                       page.height() - 1));
    border.setLineWidth(1);
    border.stroke();
  };
  auto text = [](const Rect& page) {
    const double margin = page.width() * 0.14;
    for (double y = page.maxY() - margin; y > page.minY() + margin; y -= 6) {
      const double end = (static_cast<int>(y) % 4 == 0) ? 0.7 : 1.0;
      line({page.minX() + margin, y}, {page.minX() + margin + (page.width() - 2 * margin) * end, y}, 2)
          .stroke();
    }
  };
  auto photo = [](const Rect& page) {
    const Rect picture = page.insetBy(5, 5);
    Gradient(rgb(0.45, 0.7, 0.95), rgb(0.8, 0.9, 1.0)).drawInRect(picture, 270);
    BezierPath hills;
    hills.moveToPoint({picture.minX(), picture.minY()});
    hills.lineToPoint({picture.minX(), picture.minY() + picture.height() * 0.35});
    hills.lineToPoint({picture.minX() + picture.width() * 0.35, picture.minY() + picture.height() * 0.6});
    hills.lineToPoint({picture.minX() + picture.width() * 0.6, picture.minY() + picture.height() * 0.4});
    hills.lineToPoint({picture.maxX(), picture.minY() + picture.height() * 0.55});
    hills.lineToPoint({picture.maxX(), picture.minY()});
    hills.closePath();
    rgb(0.3, 0.6, 0.3).setFill();
    hills.fill();
    rgb(1, 0.85, 0.3).setFill();
    const double sun = picture.width() * 0.16;
    BezierPath::bezierPathWithOvalInRect(
        Rect(picture.maxX() - 2.2 * sun, picture.maxY() - 2.2 * sun, sun, sun)).fill();
  };
  const Rect portrait(22, 8, 52, 72), landscape(12, 18, 72, 52);
  for (auto [suffix, page] : {std::pair{"Por", portrait}, std::pair{"Lan", landscape}}) {
    const Rect p = page;
    make(std::string("QXDoc_") + suffix, {side, side}, [=] {
      sheet(p);
      grey(0.55).setStroke();
      text(p);
    });
    make(std::string("QXPic_") + suffix, {side, side}, [=] {
      sheet(p);
      photo(p);
    });
  }
  make("QXAuto", {side, side}, [=] {
    const Rect back(10, 22, 48, 66), front(38, 8, 50, 36);
    sheet(back);
    grey(0.55).setStroke();
    text(back);
    sheet(front);
    photo(front);
  });
  make("WarningAlert", {20, 20}, [] {
    BezierPath sign;
    sign.moveToPoint({10, 18.5});
    sign.lineToPoint({19, 2});
    sign.lineToPoint({1, 2});
    sign.closePath();
    rgb(0.98, 0.78, 0.1).setFill();
    sign.fill();
    grey(0.25).setStroke();
    sign.setLineWidth(1);
    sign.stroke();
    grey(0.1).setFill();
    BezierPath::fillRect(Rect(9, 7.5, 2, 7));
    BezierPath::fillRect(Rect(9, 4, 2, 2));
  });
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
    return 2;
  }
  gFolder = argv[1];

  // The scan button: blue when it is the default button, else grey; lighter
  // under the pointer, darker while pressed.
  for (auto [colour, top, bottom] : {std::tuple{"Blue", rgb(0.36, 0.62, 0.98), rgb(0.10, 0.36, 0.80)},
                                     std::tuple{"Grey", grey(0.46), grey(0.24)}})
    for (auto [state, by] : {std::pair{"Enabled", 0.0}, std::pair{"Highlighted", 0.08}, std::pair{"Pressed", -0.1}})
      cappedParts(std::string("GIEScanButton") + colour + state, 32, 10, 10, 9, lighter(top, by), lighter(bottom, by));

  // The pop-up button: the right cap holds the arrows.
  for (auto [suffix, shade] : {std::pair{"N", 0.0}, std::pair{"P", -0.08}}) {
    const double by = shade;  // captured by the drawings below
    auto arrows = [](double width) {
      const double x = width - 9;
      triangle({x - 3, 10}, {x + 3, 10}, {x, 14}, grey(0.9));
      triangle({x - 3, 8}, {x + 3, 8}, {x, 4}, grey(0.9));
    };
    const std::string s = suffix;
    make("EP-PopUpButtonLeft-" + s, {6, 18}, [=] {
      auto path = BezierPath::bezierPathWithRoundedRect(Rect(0.5, 0.5, 20, 17), 4, 4);
      Gradient(lighter(grey(0.34), by), lighter(grey(0.18), by)).drawInBezierPath(path, 270);
    });
    make("EP-PopUpButtonFill-" + s, {1, 18},
         [=] { Gradient(lighter(grey(0.34), by), lighter(grey(0.18), by)).drawInRect(Rect(0, 0.5, 1, 17), 270); });
    make("EP-PopUpButtonRight-" + s, {18, 18}, [=] {
      auto path = BezierPath::bezierPathWithRoundedRect(Rect(-10, 0.5, 27.5, 17), 4, 4);
      Gradient(lighter(grey(0.34), by), lighter(grey(0.18), by)).drawInBezierPath(path, 270);
      arrows(18);
    });
  }

  // The preset pop-up button and its arrow.
  for (auto [state, by] : {std::pair{"Enabled", 0.0}, std::pair{"Highlighted", 0.06}, std::pair{"Pressed", -0.08}})
    cappedParts(std::string("GIEPresetPopUpButton") + state, 22, 8, 8, 5, lighter(grey(0.30), by),
                lighter(grey(0.16), by));
  make("GIEPresetPopUpButtonArrow", {16, 18}, [] { triangle({4, 11}, {12, 11}, {8, 6}, grey(0.92)); });

  // Slider knobs: a pointer for sliders with tick marks, a round one
  // without, and the small one of the adjustment sliders.
  make("EP-Slider-Knob", {15, 18}, [] {
    BezierPath path;
    path.moveToPoint({1.5, 17});
    path.lineToPoint({13.5, 17});
    path.lineToPoint({13.5, 7});
    path.lineToPoint({7.5, 1});
    path.lineToPoint({1.5, 7});
    path.closePath();
    Gradient(grey(0.95), grey(0.68)).drawInBezierPath(path, 270);
    grey(0, 0.6).setStroke();
    path.stroke();
  });
  make("EP-Slider-Knob-Round", {15, 15}, [] {
    auto path = BezierPath::bezierPathWithOvalInRect(Rect(1.5, 1.5, 12, 12));
    Gradient(grey(0.95), grey(0.68)).drawInBezierPath(path, 270);
    grey(0, 0.6).setStroke();
    path.stroke();
  });
  make("HUD-DownSlider-nob", {11, 12}, [] { triangle({0.5, 11.5}, {10.5, 11.5}, {5.5, 1}, grey(0.9)); });

  // The adjustment sliders' bars.
  make("Adjust-tint", {200, 6}, [] { Gradient(rgb(0.2, 0.75, 0.25), rgb(0.8, 0.25, 0.75)).drawInRect(Rect(0, 0, 200, 6), 0); });
  make("Adjust-temperature", {200, 6},
       [] { Gradient(rgb(0.25, 0.5, 0.95), rgb(0.98, 0.62, 0.2)).drawInRect(Rect(0, 0, 200, 6), 0); });

  // The progress bar's stripes, laid side by side as a pattern.
  make("SSB-Progress-Stripes", {16, 14}, [] {
    Gradient(rgb(0.35, 0.7, 1.0), rgb(0.12, 0.45, 0.85)).drawInRect(Rect(0, 0, 16, 14), 270);
    for (double x : {-16.0, 0.0, 16.0}) {
      BezierPath stripe;
      stripe.moveToPoint({x, 0});
      stripe.lineToPoint({x + 8, 0});
      stripe.lineToPoint({x + 22, 14});
      stripe.lineToPoint({x + 14, 14});
      stripe.closePath();
      grey(1, 0.18).setFill();
      stripe.fill();
    }
  });

  // The scanner hint's icons, black for light backgrounds and white for dark.
  for (auto [word, ink] : {std::pair{"Black", grey(0)}, std::pair{"White", grey(1)}}) {
    deviceIcon(std::string("Device_Icon_") + word, ink, false);
    deviceIcon(std::string("Device_Icon_Search_") + word, ink, true);
  }
  footerGlyphs();
  connectionImages();
  preferenceImages();
  presetEditorImages();

  // The crop mode's zoom cursor: a magnifier with a plus, its lens centred
  // at a third of the picture from the top left (the cursor's hot spot).
  make("ZoomInCursor", {24, 24}, [] {
    const Rect lens(2, 8, 14, 14);  // y up: the lens's centre is (9, 15), a third from the top left
    grey(1, 0.85).setFill();
    BezierPath::bezierPathWithOvalInRect(lens).fill();
    grey(0).setStroke();
    auto ring = BezierPath::bezierPathWithOvalInRect(lens);
    ring.setLineWidth(2);
    ring.stroke();
    BezierPath handle;
    handle.moveToPoint({14, 10});
    handle.lineToPoint({21, 3});
    handle.setLineWidth(3.5);
    handle.stroke();
    BezierPath plus;
    plus.moveToPoint({5.5, 15});
    plus.lineToPoint({12.5, 15});
    plus.moveToPoint({9, 11.5});
    plus.lineToPoint({9, 18.5});
    plus.setLineWidth(1.8);
    plus.stroke();
  });
  return gFailures ? 1 : 0;
}
