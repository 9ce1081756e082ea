// The formatter of short whole numbers: at most maxDigitCount decimal
// digits, typed and finished.
#pragma once

#include <cstdint>
#include <memory>

#include "appkit/formatter.h"

// Contract.
// - stringForObjectValue: a number's integer value as decimal text; nothing
//   for anything else.
// - getObjectValue: the integer value of the text's leading decimal digits
//   (saturated at the 64-bit limits). Empty text gives 0 and is not valid; a
//   text longer than maxDigitCount characters gives the value of its first
//   maxDigitCount characters and is not valid; any other text is valid. The
//   number is handed back every time and becomes the last number; no error
//   text is given.
// - isPartialStringValid: text with a character outside the decimal digits
//   is refused without replacement; text of at most maxDigitCount
//   characters is accepted; longer text is refused with its first
//   maxDigitCount characters offered.
class SCNumberFormatter : public appkit::Formatter {
 public:
  std::int64_t maxDigitCount() const { return maxDigitCount_; }
  // Below 0 counts as 0.
  void setMaxDigitCount(std::int64_t count) { maxDigitCount_ = count < 0 ? 0 : count; }
  const foundation::PropertyValue& lastNumber() const { return lastNumber_; }

  std::optional<std::string> stringForObjectValue(const foundation::PropertyValue& value) const override;
  bool getObjectValue(foundation::PropertyValue& value, const std::string& string,
                      std::string* errorDescription) override;
  bool isPartialStringValid(const std::string& partialString, std::string* newEditingString,
                            std::string* errorDescription) override;

 private:
  std::int64_t maxDigitCount_ = 4;
  foundation::PropertyValue lastNumber_;
};
