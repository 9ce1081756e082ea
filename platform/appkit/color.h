// Colours to draw with: calibrated greys and RGB colours with alpha, the
// named ones, and pattern colours that tile an image.
#pragma once

#include <array>
#include <memory>
#include <string>

namespace appkit {

class Image;

// Contract.
// - A value type. Components are fractions (0 to 1), stored as given; a
//   drawing clamps them.
// - A grey reads as RGB with three equal components; a pattern colour has
//   no components of its own (black) and an alpha of 1 unless given.
// - set(), setFill() and setStroke() act on the current graphics context
//   (nothing happens without one).
class Color {
 public:
  enum class Space { Gray, RGB, Pattern };

  // Black.
  Color() = default;
  static Color colorWithCalibratedWhite(double white, double alpha);
  static Color colorWithCalibratedRed(double red, double green, double blue, double alpha);
  // A colour that tiles the image (nothing is drawn when the image has no pixels).
  static Color colorWithPatternImage(std::shared_ptr<Image> image);

  // Named colours: greys at 0, 1/3, 1/2, 2/3 and 1, clear (white 0 alpha 0),
  // and the pure hues.
  static Color blackColor() { return colorWithCalibratedWhite(0, 1); }
  static Color darkGrayColor() { return colorWithCalibratedWhite(1.0 / 3, 1); }
  static Color grayColor() { return colorWithCalibratedWhite(0.5, 1); }
  static Color lightGrayColor() { return colorWithCalibratedWhite(2.0 / 3, 1); }
  static Color whiteColor() { return colorWithCalibratedWhite(1, 1); }
  static Color clearColor() { return colorWithCalibratedWhite(0, 0); }
  static Color redColor() { return colorWithCalibratedRed(1, 0, 0, 1); }
  static Color greenColor() { return colorWithCalibratedRed(0, 1, 0, 1); }
  static Color blueColor() { return colorWithCalibratedRed(0, 0, 1, 1); }
  static Color yellowColor() { return colorWithCalibratedRed(1, 1, 0, 1); }
  static Color cyanColor() { return colorWithCalibratedRed(0, 1, 1, 1); }
  static Color magentaColor() { return colorWithCalibratedRed(1, 0, 1, 1); }
  static Color orangeColor() { return colorWithCalibratedRed(1, 0.5, 0, 1); }
  // The background of windows.
  static Color windowBackgroundColor() { return colorWithCalibratedWhite(0.93, 1); }

  Space colorSpace() const { return space_; }
  // The same colour with another alpha.
  Color colorWithAlphaComponent(double alpha) const;

  double whiteComponent() const { return rgb_[0]; }  // greys; the red of others
  double redComponent() const { return rgb_[0]; }
  double greenComponent() const { return rgb_[1]; }
  double blueComponent() const { return rgb_[2]; }
  double alphaComponent() const { return alpha_; }
  // Red, green, blue and alpha, each clamped to 0 … 1.
  std::array<double, 4> rgba() const;
  const std::shared_ptr<Image>& patternImage() const { return pattern_; }

  // Both the fill and the stroke colour of the current context.
  void set() const;
  void setFill() const;
  void setStroke() const;

  bool operator==(const Color& other) const;
  // "gray 0.5 alpha 0.8", "rgb 1 1 0 alpha 1", "pattern 8x8 alpha 1".
  std::string description() const;

 private:
  Space space_ = Space::Gray;
  std::array<double, 3> rgb_{0, 0, 0};
  double alpha_ = 1;
  std::shared_ptr<Image> pattern_;
};

}  // namespace appkit
