// Formatters: turn a control's value into the text it shows, the text typed
// back into a value, and judge each partial text while it is typed.
#pragma once

#include <string>

#include "foundation/property_value.h"

namespace appkit {

// Contract.
// - stringForObjectValue: the text for a value, or nullopt when the value is
//   not one the formatter shows.
// - getObjectValue: the value of a finished text; false when the text is not
//   acceptable (the value given back may still be set; errorDescription
//   gets a reason when the formatter has one).
// - isPartialStringValid: whether a text being typed may stand; a refusal
//   may offer a replacement in newEditingString (left empty otherwise).
class Formatter {
 public:
  virtual ~Formatter() = default;
  virtual std::optional<std::string> stringForObjectValue(const foundation::PropertyValue& value) const = 0;
  virtual bool getObjectValue(foundation::PropertyValue& value, const std::string& string,
                              std::string* errorDescription) = 0;
  virtual bool isPartialStringValid(const std::string& partialString, std::string* newEditingString,
                                    std::string* errorDescription) {
    (void)partialString;
    (void)newEditingString;
    (void)errorDescription;
    return true;
  }
};

// The decimal digits as the platform's character set knows them: the
// Unicode decimal digits (category Nd) of the text's code points.
bool isDecimalDigitCharacter(char32_t c);
// Whether every code point of the UTF-8 text is a decimal digit (true for
// empty text); false for text that is not UTF-8.
bool consistsOfDecimalDigits(const std::string& text);

}  // namespace appkit
