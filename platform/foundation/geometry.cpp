// Rectangle arithmetic and the text forms of points, sizes and rectangles.
#include "foundation/geometry.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "foundation/strings.h"

namespace foundation {

// Computes with rectangles whose width or height may be negative, and converts geometry to and
// from brace text. The edge functions put the smaller coordinate first, so origin 10 with width -4
// spans 6 to 10, and the set operations build on these edges instead of the raw fields. Printing
// nests the point and size forms inside the rectangle form, while parsing flattens the text to a
// list of numbers whose count decides success.
double Rect::minX() const { return std::min(origin.x, origin.x + size.width); }
double Rect::maxX() const { return std::max(origin.x, origin.x + size.width); }
double Rect::minY() const { return std::min(origin.y, origin.y + size.height); }
double Rect::maxY() const { return std::max(origin.y, origin.y + size.height); }

Rect Rect::standardized() const { return {minX(), minY(), std::fabs(size.width), std::fabs(size.height)}; }

Rect Rect::offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }

// Standardizes first, so that a positive dx moves both vertical edges inwards whatever the sign of
// the width; a negative dx grows the rectangle.
Rect Rect::insetBy(double dx, double dy) const {
  Rect r = standardized();
  return {r.origin.x + dx, r.origin.y + dy, r.size.width - 2 * dx, r.size.height - 2 * dy};
}

// Rounds the edges outwards, not the size: x 0.5 with width 1 spans 0.5 to 1.5 and becomes 0 to 2.
Rect Rect::integral() const {
  if (isEmpty()) return {};
  double x0 = std::floor(minX()), y0 = std::floor(minY());
  double x1 = std::ceil(maxX()), y1 = std::ceil(maxY());
  return {x0, y0, x1 - x0, y1 - y0};
}

// The maximum edges are excluded, so a point on the border between two adjacent rectangles belongs
// to just one of them.
bool Rect::contains(Point p) const {
  return !isEmpty() && p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
}

bool Rect::contains(const Rect& r) const {
  return !isEmpty() && !r.isEmpty() && r.minX() >= minX() && r.maxX() <= maxX() && r.minY() >= minY() &&
         r.maxY() <= maxY();
}

bool Rect::intersects(const Rect& r) const { return !intersection(r).isEmpty(); }

Rect Rect::intersection(const Rect& r) const {
  double x0 = std::max(minX(), r.minX()), x1 = std::min(maxX(), r.maxX());
  double y0 = std::max(minY(), r.minY()), y1 = std::min(maxY(), r.maxY());
  // Rectangles that only touch have x1 == x0 or y1 == y0 and give {}, as do separate ones.
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

Rect Rect::unionWith(const Rect& r) const {
  // An empty side is ignored, so its origin does not stretch the result and {} can start an
  // accumulation.
  if (isEmpty()) return r.isEmpty() ? Rect{} : r.standardized();
  if (r.isEmpty()) return standardized();
  double x0 = std::min(minX(), r.minX()), x1 = std::max(maxX(), r.maxX());
  double y0 = std::min(minY(), r.minY()), y1 = std::max(maxY(), r.maxY());
  return {x0, y0, x1 - x0, y1 - y0};
}

bool nearlyEqual(double a, double b, double tolerance) { return std::fabs(a - b) <= tolerance; }
bool nearlyEqual(Point a, Point b, double t) { return nearlyEqual(a.x, b.x, t) && nearlyEqual(a.y, b.y, t); }
bool nearlyEqual(Size a, Size b, double t) {
  return nearlyEqual(a.width, b.width, t) && nearlyEqual(a.height, b.height, t);
}
// Compares the raw fields, so a rectangle with negative width does not match its standardized
// form.
bool nearlyEqual(const Rect& a, const Rect& b, double t) {
  return nearlyEqual(a.origin, b.origin, t) && nearlyEqual(a.size, b.size, t);
}

namespace {

std::string number(double d) { return format("%g", d); }

// Reads the numbers of a text made of braces, commas, blanks and numbers, in
// order; nothing when anything else is found.
std::optional<std::vector<double>> numbersIn(std::string_view text) {
  std::vector<double> out;
  // strtod needs a terminated string, which a string_view does not promise.
  std::string s(text);
  const char* p = s.c_str();
  while (*p) {
    if (*p == '{' || *p == '}' || *p == ',' || *p == ' ' || *p == '\t' || *p == '\n') {
      ++p;
      continue;
    }
    char* end = nullptr;
    double d = std::strtod(p, &end);
    // Rejects text that is no number, and also "inf", "nan" and an overflowing "1e999".
    if (end == p || !std::isfinite(d)) return std::nullopt;
    out.push_back(d);
    p = end;
  }
  return out;
}

}  // namespace

std::string toString(Point p) { return "{" + number(p.x) + ", " + number(p.y) + "}"; }
std::string toString(Size s) { return "{" + number(s.width) + ", " + number(s.height) + "}"; }
std::string toString(const Rect& r) { return "{" + toString(r.origin) + ", " + toString(r.size) + "}"; }

std::optional<Point> pointFromString(std::string_view text) {
  auto n = numbersIn(text);
  if (!n || n->size() != 2) return std::nullopt;
  return Point{(*n)[0], (*n)[1]};
}

std::optional<Size> sizeFromString(std::string_view text) {
  auto n = numbersIn(text);
  if (!n || n->size() != 2) return std::nullopt;
  return Size{(*n)[0], (*n)[1]};
}

std::optional<Rect> rectFromString(std::string_view text) {
  auto n = numbersIn(text);
  // Only the count is checked, not the nesting: "1 2 3 4" reads like "{{1, 2}, {3, 4}}".
  if (!n || n->size() != 4) return std::nullopt;
  return Rect{(*n)[0], (*n)[1], (*n)[2], (*n)[3]};
}

}  // namespace foundation
