// Points, sizes and rectangles in double precision, as views, pages, crop
// engines and observable properties use them. A rectangle is an origin and a
// size; a negative size is allowed and read through standardized().
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace foundation {

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

struct Size {
  double width = 0;
  double height = 0;
  bool operator==(const Size&) const = default;
};

struct Rect {
  Point origin;
  Size size;

  constexpr Rect() = default;
  constexpr Rect(Point o, Size s) : origin(o), size(s) {}
  constexpr Rect(double x, double y, double width, double height) : origin{x, y}, size{width, height} {}
  bool operator==(const Rect&) const = default;

  double width() const { return size.width; }
  double height() const { return size.height; }
  double minX() const;
  double maxX() const;
  double midX() const { return origin.x + size.width / 2; }
  double minY() const;
  double maxY() const;
  double midY() const { return origin.y + size.height / 2; }
  Point center() const { return {midX(), midY()}; }

  // No area: a zero or negative width or height.
  bool isEmpty() const { return !(size.width > 0) || !(size.height > 0); }
  // The same rectangle with a non-negative size.
  Rect standardized() const;
  // Moved by (dx, dy); grown or shrunk by dx, dy on each side (negative grows).
  Rect offsetBy(double dx, double dy) const;
  Rect insetBy(double dx, double dy) const;
  // The smallest rectangle with whole-number edges that holds this one.
  Rect integral() const;

  // A point on the maximum edges counts as outside, as for the platform.
  bool contains(Point p) const;
  bool contains(const Rect& r) const;
  bool intersects(const Rect& r) const;
  // The common part, or the zero rectangle when there is none.
  Rect intersection(const Rect& r) const;
  // The smallest rectangle holding both; an empty rectangle is ignored.
  Rect unionWith(const Rect& r) const;
};

// Equality within a tolerance, for values that went through arithmetic.
bool nearlyEqual(double a, double b, double tolerance = 1e-9);
bool nearlyEqual(Point a, Point b, double tolerance = 1e-9);
bool nearlyEqual(Size a, Size b, double tolerance = 1e-9);
bool nearlyEqual(const Rect& a, const Rect& b, double tolerance = 1e-9);

// Text forms "{x, y}", "{w, h}" and "{{x, y}, {w, h}}", and their readings
// (nothing when the text is not of that form).
std::string toString(Point p);
std::string toString(Size s);
std::string toString(const Rect& r);
std::optional<Point> pointFromString(std::string_view text);
std::optional<Size> sizeFromString(std::string_view text);
std::optional<Rect> rectFromString(std::string_view text);

}  // namespace foundation
