// What a page image says about its pixels, kept in one dictionary whose keys
// the page dictionaries store: colour model, depth, pixel size, resolution,
// EXIF orientation and title, with the figures the info pane shows (the
// oriented size, the estimated file size, the colour-mode name).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/geometry.h"
#include "foundation/key_value.h"
#include "foundation/url.h"
#include "foundation/value.h"

class SCImageProcessingAttributes;

// Keys of the dictionary.
inline constexpr const char* kSCImagePropertyModelKey = "Model";
inline constexpr const char* kSCImagePropertyDepthKey = "Depth";
inline constexpr const char* kSCImagePropertyPixelWidthKey = "pixelWidth";
inline constexpr const char* kSCImagePropertyPixelHeightKey = "pixelHeight";
inline constexpr const char* kSCImagePropertyResolutionKey = "Resolution";
inline constexpr const char* kSCImagePropertyOrientationKey = "Orientation";
inline constexpr const char* kSCImagePropertyTitleKey = "title";

class SCImageProperties : public foundation::Object {
 public:
  // Empty: every getter gives its default.
  SCImageProperties() = default;
  explicit SCImageProperties(foundation::Dictionary properties) : properties_(std::move(properties)) {}
  // The metadata of a file's first image: its vertical resolution (72 when
  // it has none), depth, colour model, pixel size and orientation. An
  // unreadable file gives empty properties; no URL gives nothing.
  static std::shared_ptr<SCImageProperties> initWithFilePath(const std::optional<foundation::Url>& url);
  // The seven keys taken from a dictionary where present; others ignored.
  static std::shared_ptr<SCImageProperties> initWithPropertyListRepresentation(
      const foundation::Dictionary& dictionary);
  // A new object with a copy of the dictionary.
  std::shared_ptr<SCImageProperties> copy() const { return std::make_shared<SCImageProperties>(properties_); }

  foundation::Dictionary dictionaryRepresentation() const { return properties_; }
  const foundation::Dictionary& imageProperties() const { return properties_; }
  void setImageProperties(foundation::Dictionary properties) { properties_ = std::move(properties); }

  // "RGB", "Gray", ...; "RGB" when absent; setting nothing stores "RGB".
  std::string colorModel() const;
  void setColorModel(const std::optional<std::string>& model);
  // Bits per sample; 8 when absent; setting nothing stores 8.
  std::int64_t depth() const;
  void setDepth(const std::optional<std::int64_t>& depth);
  // Stored as doubles, read back through single precision; 0 when absent.
  double pixelWidth() const;
  void setPixelWidth(double width);
  double pixelHeight() const;
  void setPixelHeight(double height);
  // The whole pixels per inch of "Resolution"; 0 when absent.
  std::uint64_t resolution() const;
  // EXIF orientation 1 to 8; 1 when absent; setting nothing changes nothing.
  std::int64_t orientation() const;
  void setOrientation(const std::optional<std::int64_t>& orientation);
  std::optional<std::string> title() const;
  void setTitle(const std::optional<std::string>& title);

  // (height, width) for orientations 5 to 8, else (width, height).
  foundation::Size sizeRespectingOrientation() const;
  // Megabytes of the uncompressed pixels (4 samples a pixel unless "Gray"),
  // rounded to two decimals.
  double estimatedFileSize() const;
  // The localized name of the colour mode (depth 1, or 8 and 16 in "RGB" or
  // "Gray"); nothing for other combinations.
  std::optional<std::string> localizedColorModelName() const;

  // The receiver for no settings or settings that change nothing; else a
  // copy whose colour model becomes "RGB" when tint or temperature applies
  // and whose depth becomes 8 when it was 8 or less.
  std::shared_ptr<SCImageProperties> propertiesByApplyingColorAdjustments(
      const std::shared_ptr<SCImageProcessingAttributes>& settings) const;
  // A copy with the rectangle's size as pixel size; the receiver for an empty rectangle.
  std::shared_ptr<SCImageProperties> propertiesByCroppingToRect(const foundation::Rect& rect) const;

  const foundation::KeyValueClass& keyValueClass() const override;

 private:
  std::shared_ptr<SCImageProperties> self() const;
  foundation::Dictionary properties_;
};
