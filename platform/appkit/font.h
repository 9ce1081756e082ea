// Fonts: a family and a size in points (and a weight), which Pango finds
// among the installed fonts; the system fonts are DejaVu Sans unless the
// setting "AppKitSystemFontFamily" names another family.
#pragma once

#include <memory>
#include <string>

namespace appkit {

// Contract.
// - A value type; a family that is not installed falls back to Pango's
//   nearest match when drawn.
class Font {
 public:
  Font() = default;
  Font(std::string familyName, double pointSize, bool bold = false)
      : family_(std::move(familyName)), size_(pointSize), bold_(bold) {}

  // nullptr for an empty name or a size that is not a positive number.
  static std::shared_ptr<Font> fontWithName(const std::string& familyName, double pointSize);
  static std::shared_ptr<Font> systemFontOfSize(double pointSize);
  static std::shared_ptr<Font> boldSystemFontOfSize(double pointSize);
  static std::shared_ptr<Font> labelFontOfSize(double pointSize);
  // 13 points, 11 for labels.
  static double systemFontSize() { return 13; }
  static double labelFontSize() { return 11; }
  static std::string systemFontFamily();

  const std::string& familyName() const { return family_; }
  double pointSize() const { return size_; }
  bool isBold() const { return bold_; }
  // The height of one line of text in this font (ascent plus descent).
  double lineHeight() const;
  double ascender() const;

  bool operator==(const Font& other) const = default;

 private:
  std::string family_ = "DejaVu Sans";
  double size_ = 13;
  bool bold_ = false;
};

}  // namespace appkit
