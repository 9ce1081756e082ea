// The aspect ratio a crop can keep, with where it came from: the image's own
// proportions (SCImageSizeRatio), one of nine paper and photo sizes
// (SCStandardRatio) or one the user typed (SCCustomRatio). Ratios are values:
// equal when of the same class and equal to four decimal places.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/class_registry.h"
#include "foundation/coder.h"
#include "foundation/geometry.h"
#include "foundation/key_value.h"

// A decimal number held as a whole number of units of 10^-scale.
struct SCDecimalNumber {
  std::int64_t units = 0;
  int scale = 0;
  bool operator==(const SCDecimalNumber&) const = default;
  double doubleValue() const;
};

// The value rounded in decimal to `scale` places (0 to 17), as the
// platform's decimal numbers round in their plain mode: from the shortest
// decimal text that reads back as the same double, half away from zero. So
// 0.66665 gives 0.6667 (while round(0.66665 * 10000) gives 6666). Nothing for
// a value that is not finite or whose result has 19 or more digits (where
// the platform raises).
std::optional<SCDecimalNumber> sc_decimalNumberByRounding(double value, int scale);

class SCAspectRatio : public foundation::Object, public foundation::Coding {
 public:
  // A ratio of this base kind; nothing for a width or height of 0 or less.
  static std::shared_ptr<SCAspectRatio> initWithSize(foundation::Size size);
  // The shared stand-in for a separator in lists of ratios: size (-1, 1),
  // made past the check on its size.
  static const std::shared_ptr<SCAspectRatio>& placeholderRatio();

  foundation::Size size() const { return size_; }
  // A plain store, without the check of the makers.
  void setSize(foundation::Size size) { size_ = size; }
  foundation::Size sizeValue() const { return size_; }
  // Width divided by height.
  double floatValue() const { return size_.width / size_.height; }
  // floatValue rounded to 4 places; see sc_decimalNumberByRounding.
  std::optional<SCDecimalNumber> roundedDecimalValue() const;
  // The same kind with width and height swapped, made on first use and kept.
  std::shared_ptr<SCAspectRatio> inverseRatio() const;

  // The title of the ratio in menus; nothing for the base kind.
  virtual std::optional<std::string> localizedStringValue() const { return std::nullopt; }
  // Whether the ratio has a portrait and a landscape form.
  virtual bool isOriented() const { return false; }

  // Exactly the same class and the same rounded value.
  bool isEqual(const SCAspectRatio& other) const;
  // Of the rounded value, so equal ratios hash alike.
  std::size_t hash() const;
  // The receiver for the placeholder (and anything equal to it); otherwise
  // a new ratio of the same class and size.
  std::shared_ptr<SCAspectRatio> copy() const;

  // "size". Decoding goes through the kind's check, so a placeholder or a
  // standard ratio of no standard size decodes to nil.
  void encodeWithCoder(foundation::Coder& coder) const override;
  bool initWithCoder(foundation::Coder& coder) override;

  std::string description() const override;
  const foundation::KeyValueClass& keyValueClass() const override;

  static const foundation::ClassRegistration<SCAspectRatio> kClass;

 protected:
  SCAspectRatio() = default;
  // Whether a ratio of this kind can have the size (the makers' check).
  virtual bool acceptsSize(foundation::Size size) const;
  // A new ratio of this kind with the size, not checked.
  virtual std::shared_ptr<SCAspectRatio> makeOfSameKind() const;

  // A new ratio of the kind T when it accepts the size.
  template <class T>
  static std::shared_ptr<T> make(foundation::Size size) {
    std::shared_ptr<T> ratio(new T());
    if (!ratio->acceptsSize(size)) return nullptr;
    ratio->size_ = size;
    return ratio;
  }

 private:
  foundation::Size size_;
  mutable std::shared_ptr<SCAspectRatio> inverseRatio_;
};

class SCImageSizeRatio : public SCAspectRatio {
 public:
  static std::shared_ptr<SCImageSizeRatio> imageSizeRatioWithSize(foundation::Size size);
  // "W x H (Original)" filled with the sides rounded half up to whole numbers.
  std::optional<std::string> localizedStringValue() const override;

  static const foundation::ClassRegistration<SCImageSizeRatio> kClass;

 protected:
  friend class SCAspectRatio;
  SCImageSizeRatio() = default;
  std::shared_ptr<SCAspectRatio> makeOfSameKind() const override;
};

class SCStandardRatio : public SCAspectRatio {
 public:
  // Nothing unless the size, in either orientation, is one of the nine.
  static std::shared_ptr<SCStandardRatio> standardRatioWithSize(foundation::Size size);
  // The nine sizes (exact doubles) and the string-table keys of their titles.
  static const std::vector<std::pair<foundation::Size, std::string>>& sizeValueToLocalizationKeyMap();
  // The title of the size's key, or of the swapped size's key.
  std::optional<std::string> localizedStringValue() const override;
  // All but the square.
  bool isOriented() const override;

  static const foundation::ClassRegistration<SCStandardRatio> kClass;

 protected:
  friend class SCAspectRatio;
  SCStandardRatio() = default;
  bool acceptsSize(foundation::Size size) const override;
  std::shared_ptr<SCAspectRatio> makeOfSameKind() const override;
};

class SCCustomRatio : public SCAspectRatio {
 public:
  static std::shared_ptr<SCCustomRatio> customRatioWithSize(foundation::Size size);
  // "Custom…".
  std::optional<std::string> localizedStringValue() const override;

  static const foundation::ClassRegistration<SCCustomRatio> kClass;

 protected:
  friend class SCAspectRatio;
  SCCustomRatio() = default;
  std::shared_ptr<SCAspectRatio> makeOfSameKind() const override;
};
