// Aspect ratios: the decimal rounding their equality rests on, the three
// kinds with their titles, the shared placeholder, and the keyed archive
// (one size) whose decoding applies each kind's check.
#include "lumiro/pages/SCAspectRatio.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <string_view>

#include "foundation/bundle.h"
#include "foundation/strings.h"

using foundation::Size;

namespace {

// Decimal places that equality and hashing keep. 4 / 6 gives 6667 units and so does 0.66671, so
// two ratios of one class with these values are equal.
constexpr int kRatioScale = 4;
// Results of 19 digits or more do not fit the units.
constexpr int kMaxDigits = 18;

std::string localized(const std::string& key) { return foundation::Bundle::mainBundle()->localizedString(key, {}); }

}  // namespace

double SCDecimalNumber::doubleValue() const { return static_cast<double>(units) / std::pow(10.0, scale); }

std::optional<SCDecimalNumber> sc_decimalNumberByRounding(double value, int scale) {
  // Refused before formatting, because the digit walk below would take the letters of "inf" or
  // "nan" for digits.
  if (!std::isfinite(value) || scale < 0 || scale > 17) return std::nullopt;
  char text[64];
  const auto written = std::to_chars(text, text + sizeof text, value);
  if (written.ec != std::errc{}) return std::nullopt;
  std::string_view s(text, written.ptr - text);
  bool negative = false;
  // The sign is set aside so that rounding works on the magnitude. At scale 0, -0.5 therefore
  // becomes -1, just as 0.5 becomes 1.
  if (!s.empty() && s.front() == '-') {
    negative = true;
    s.remove_prefix(1);
  }
  // value = digits × 10^(point − digits.size()), point counting the digits
  // before the decimal point, moved by the exponent.
  std::string digits;
  long point = 0;
  bool afterPoint = false;
  std::size_t i = 0;
  // For "1.25e-7" this loop leaves digits "125" and point 1, and the exponent then moves point to
  // -6: 125 × 10^(-6 - 3).
  for (; i < s.size() && s[i] != 'e'; ++i) {
    if (s[i] == '.') {
      afterPoint = true;
      continue;
    }
    digits.push_back(s[i]);
    if (!afterPoint) ++point;
  }
  if (i < s.size()) {
    int exponent = 0;
    const char* from = s.data() + i + 1;
    // std::to_chars writes a plus sign in a positive exponent, but std::from_chars does not accept
    // one.
    if (from < s.data() + s.size() && *from == '+') ++from;
    const auto parsed = std::from_chars(from, s.data() + s.size(), exponent);
    if (parsed.ec != std::errc{}) return std::nullopt;
    point += exponent;
  }
  // value × 10^scale = digits × 10^k
  const long k = point - static_cast<long>(digits.size()) + scale;
  std::string kept;
  bool roundUp = false;
  if (k >= 0) {
    // Nothing is cut off here, so nothing is rounded. The number of zeros is capped at 19, which
    // keeps the string short for a value such as 1e300 and still makes it fail the length check
    // below.
    kept = digits + std::string(static_cast<std::size_t>(std::min<long>(k, kMaxDigits + 1)), '0');
  } else {
    // 0.66665 at scale 4 has digits "066665" and k = -1, so five digits are kept, "06666", and the
    // cut 5 rounds them up to 6667. With keep 0 the first digit alone decides. A negative keep
    // means less than a tenth of a unit, which rounds to 0.
    const long keep = static_cast<long>(digits.size()) + k;
    if (keep >= 0) {
      kept = digits.substr(0, static_cast<std::size_t>(keep));
      roundUp = digits[static_cast<std::size_t>(keep)] >= '5';
    }
  }
  const std::size_t first = kept.find_first_not_of('0');
  // Leading zeros must go before the length check, or they would count towards the 18 digits
  // allowed.
  kept = first == std::string::npos ? std::string() : kept.substr(first);
  if (kept.size() > kMaxDigits) return std::nullopt;
  std::int64_t units = 0;
  for (char c : kept) units = units * 10 + (c - '0');
  if (roundUp) ++units;
  if (units >= 1'000'000'000'000'000'000ll) return std::nullopt;
  // Whole units have no negative zero, so -0.00001 at scale 4 compares equal to 0.
  return SCDecimalNumber{negative ? -units : units, scale};
}

// ---- the base kind

const foundation::ClassRegistration<SCAspectRatio> SCAspectRatio::kClass{
    {.name = "SCAspectRatio",
     .superclass = "NSObject",
     .protocols = {"NSCoding", "NSCopying"},
     .factory = [] { return std::shared_ptr<foundation::Object>(new SCAspectRatio()); }}};

std::shared_ptr<SCAspectRatio> SCAspectRatio::initWithSize(Size size) { return make<SCAspectRatio>(size); }

const std::shared_ptr<SCAspectRatio>& SCAspectRatio::placeholderRatio() {
  // The first size is there only to pass the check in make; setSize then stores the negative
  // width. The rounded value of -1 differs from that of every size the check accepts, which lets
  // copy recognise the placeholder by comparing values.
  static const std::shared_ptr<SCAspectRatio> placeholder = [] {
    auto ratio = initWithSize({1, 1});
    ratio->setSize({-1, 1});
    return ratio;
  }();
  return placeholder;
}

// A NaN side fails these comparisons and is refused. An infinite side passes, which is why
// initWithCoder tests for finite sides itself.
bool SCAspectRatio::acceptsSize(Size size) const { return size.width > 0 && size.height > 0; }

std::shared_ptr<SCAspectRatio> SCAspectRatio::makeOfSameKind() const {
  return std::shared_ptr<SCAspectRatio>(new SCAspectRatio());
}

std::optional<SCDecimalNumber> SCAspectRatio::roundedDecimalValue() const {
  return sc_decimalNumberByRounding(floatValue(), kRatioScale);
}

// The inverse gets no link back to this ratio, so the two never own each other in a cycle. Asking
// the inverse for its own inverse makes a third object.
std::shared_ptr<SCAspectRatio> SCAspectRatio::inverseRatio() const {
  if (!inverseRatio_) {
    // Swapping keeps every kind's check true, so the inverse always exists.
    inverseRatio_ = makeOfSameKind();
    inverseRatio_->size_ = {size_.height, size_.width};
  }
  return inverseRatio_;
}

// A standard 4 by 6 and a custom 4 by 6 differ by class, while custom 4 by 6 and 8 by 12 are
// equal. Two ratios of one class whose values cannot be rounded, as with a height of 0, also
// compare equal.
bool SCAspectRatio::isEqual(const SCAspectRatio& other) const {
  return typeid(*this) == typeid(other) && roundedDecimalValue() == other.roundedDecimalValue();
}

std::size_t SCAspectRatio::hash() const {
  const auto rounded = roundedDecimalValue();
  // Ratios without a rounded value can be equal to each other, so they must share one hash.
  return rounded ? std::hash<std::int64_t>{}(rounded->units) : 0;
}

// isEqual demands the same class, so a subclass is never returned as its own copy. Returning the
// receiver needs it to be owned by a shared_ptr already. A new copy does not take over the cached
// inverse.
std::shared_ptr<SCAspectRatio> SCAspectRatio::copy() const {
  if (isEqual(*placeholderRatio()))
    return std::static_pointer_cast<SCAspectRatio>(const_cast<SCAspectRatio*>(this)->shared_from_this());
  auto ratio = makeOfSameKind();
  ratio->size_ = size_;
  return ratio;
}

void SCAspectRatio::encodeWithCoder(foundation::Coder& coder) const { coder.encodeSize(size_, "size"); }

bool SCAspectRatio::initWithCoder(foundation::Coder& coder) {
  const Size size = coder.decodeSize("size");
  // The check is virtual, so each kind applies its own rule to the decoded size. On failure size_
  // is left as it was.
  if (!std::isfinite(size.width) || !std::isfinite(size.height) || !acceptsSize(size)) return false;
  size_ = size;
  return true;
}

std::string SCAspectRatio::description() const {
  return foundation::format("<%@: %@>", foundation::demangledTypeName(typeid(*this)), foundation::toString(size_));
}

const foundation::KeyValueClass& SCAspectRatio::keyValueClass() const {
  static const auto cls = foundation::KeyValueClass::describe<SCAspectRatio>(Object::keyValueClass(), [](auto& c) {
    c.property("size", &SCAspectRatio::size, &SCAspectRatio::setSize);
    c.property("sizeValue", &SCAspectRatio::sizeValue);
    c.property("floatValue", &SCAspectRatio::floatValue);
    c.property("localizedStringValue", [](const SCAspectRatio& r) -> foundation::PropertyValue {
      auto title = r.localizedStringValue();
      return title ? foundation::PropertyValue(*title) : foundation::PropertyValue();
    });
    c.property("oriented", &SCAspectRatio::isOriented);
    // These two properties are computed from size and have no setter, so their dependence on it is
    // declared here.
    c.affectedBy("sizeValue", {"size"});
    c.affectedBy("floatValue", {"size"});
  });
  return cls;
}

// ---- the image's own proportions

const foundation::ClassRegistration<SCImageSizeRatio> SCImageSizeRatio::kClass{
    {.name = "SCImageSizeRatio",
     .superclass = "SCAspectRatio",
     .factory = [] { return std::shared_ptr<foundation::Object>(new SCImageSizeRatio()); }}};

std::shared_ptr<SCImageSizeRatio> SCImageSizeRatio::imageSizeRatioWithSize(Size size) {
  return make<SCImageSizeRatio>(size);
}

std::shared_ptr<SCAspectRatio> SCImageSizeRatio::makeOfSameKind() const {
  return std::shared_ptr<SCAspectRatio>(new SCImageSizeRatio());
}

std::optional<std::string> SCImageSizeRatio::localizedStringValue() const {
  auto side = [](double length) {
    // Decimal rounding comes first because "%.0f" alone would usually print 2.5 as 2; this way it
    // prints 3. A length too large to round is formatted as it is.
    const auto whole = sc_decimalNumberByRounding(length, 0);
    return foundation::format("%.0f", whole ? whole->doubleValue() : length);
  };
  return foundation::format(localized("W x H (Original)"), side(size().width), side(size().height));
}

// ---- paper and photo sizes

const foundation::ClassRegistration<SCStandardRatio> SCStandardRatio::kClass{
    {.name = "SCStandardRatio",
     .superclass = "SCAspectRatio",
     .factory = [] { return std::shared_ptr<foundation::Object>(new SCStandardRatio()); }}};

// standardKey returns pointers into this list, so the list has to stay unchanged for the life of
// the program. No entry is wider than it is high.
const std::vector<std::pair<Size, std::string>>& SCStandardRatio::sizeValueToLocalizationKeyMap() {
  static const std::vector<std::pair<Size, std::string>> map{
      {{4, 6}, "4 x 6 (10 x 15 cm)"}, {{5, 7}, "5 x 7 (13 x 18 cm)"}, {{6, 8}, "6 x 8 (15 x 20 cm)"},
      {{8, 10}, "8 x 10 (20 x 25 cm)"}, {{5.83, 8.27}, "A5"}, {{8.27, 11.69}, "A4"},
      {{8.5, 11}, "US Letter"}, {{8.5, 14}, "US Legal"}, {{1, 1}, "Square"},
  };
  return map;
}

namespace {

// The key of a standard size, as given or turned; nothing for another size.
const std::string* standardKey(Size size) {
  for (const auto& [standard, key] : SCStandardRatio::sizeValueToLocalizationKeyMap())
    if (standard == size) return &key;
  // A landscape size gets here: 6 by 4 misses in the first pass and matches 4 by 6 once swapped.
  // The sides are compared without a tolerance.
  for (const auto& [standard, key] : SCStandardRatio::sizeValueToLocalizationKeyMap())
    if (standard == Size{size.height, size.width}) return &key;
  return nullptr;
}

}  // namespace

std::shared_ptr<SCStandardRatio> SCStandardRatio::standardRatioWithSize(Size size) {
  return make<SCStandardRatio>(size);
}

bool SCStandardRatio::acceptsSize(Size size) const {
  return SCAspectRatio::acceptsSize(size) && standardKey(size) != nullptr;
}

std::shared_ptr<SCAspectRatio> SCStandardRatio::makeOfSameKind() const {
  return std::shared_ptr<SCAspectRatio>(new SCStandardRatio());
}

std::optional<std::string> SCStandardRatio::localizedStringValue() const {
  const std::string* key = standardKey(size());
  // setSize stores without a check, so the size can be one that is not in the table.
  if (!key) return std::nullopt;
  return localized(*key);
}

// The square is the only standard size that swapping its sides leaves unchanged.
bool SCStandardRatio::isOriented() const { return !(size() == Size{1, 1}); }

// ---- typed by the user

const foundation::ClassRegistration<SCCustomRatio> SCCustomRatio::kClass{
    {.name = "SCCustomRatio",
     .superclass = "SCAspectRatio",
     .factory = [] { return std::shared_ptr<foundation::Object>(new SCCustomRatio()); }}};

std::shared_ptr<SCCustomRatio> SCCustomRatio::customRatioWithSize(Size size) { return make<SCCustomRatio>(size); }

std::shared_ptr<SCAspectRatio> SCCustomRatio::makeOfSameKind() const {
  return std::shared_ptr<SCAspectRatio>(new SCCustomRatio());
}

std::optional<std::string> SCCustomRatio::localizedStringValue() const { return localized("Custom\u2026"); }
