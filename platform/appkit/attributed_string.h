// Attributed strings: text with runs of attributes (font, colour, shadow,
// alignment), measured and drawn through Pango.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "appkit/color.h"
#include "appkit/font.h"
#include "appkit/shadow.h"
#include "foundation/geometry.h"

namespace appkit {

enum class TextAlignment { Left = 0, Right = 1, Center = 2, Justified = 3, Natural = 4 };

// What a run of characters looks like; unset parts take the defaults (the
// system font of 12 points, black, no shadow, natural alignment).
struct TextAttributes {
  std::optional<Font> font;
  std::optional<Color> foregroundColor;
  std::optional<Shadow> shadow;
  TextAlignment alignment = TextAlignment::Natural;
  bool operator==(const TextAttributes& other) const = default;
};

// Contract.
// - A value type. Indexes and lengths count bytes of the UTF-8 text; runs
//   cover it without gaps.
// - The size is that of the laid-out text on one line (or wrapped to a
//   width), in points; drawing goes through the current graphics context
//   (nothing without one).
class AttributedString {
 public:
  struct Run {
    std::size_t start = 0;
    std::size_t length = 0;
    TextAttributes attributes;
  };

  AttributedString() = default;
  explicit AttributedString(std::string string, TextAttributes attributes = {});

  const std::string& string() const { return string_; }
  std::size_t length() const { return string_.size(); }
  const std::vector<Run>& runs() const { return runs_; }
  // The attributes of the run holding the byte at index (of the first run
  // for an empty string or an index past the end).
  TextAttributes attributesAtIndex(std::size_t index) const;
  // Gives the range (clamped to the text) these attributes.
  void setAttributes(const TextAttributes& attributes, std::size_t start, std::size_t length);
  void setAttributes(const TextAttributes& attributes) { setAttributes(attributes, 0, string_.size()); }
  void append(const AttributedString& other);

  foundation::Size size() const;
  // The size when wrapped to `width`.
  foundation::Size sizeWithWidth(double width) const;
  void drawInRect(const foundation::Rect& rect) const;
  // One line from the point, which is the text's top left as the
  // coordinates lie (its lower left in y-up coordinates plus the height).
  void drawAtPoint(foundation::Point point) const;

  bool operator==(const AttributedString& other) const;

 private:
  void merge();
  std::string string_;
  std::vector<Run> runs_;
};

}  // namespace appkit
