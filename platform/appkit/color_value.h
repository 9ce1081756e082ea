// A colour as an object, so that it can travel as a value: through value
// transformers, key-value coding and bindings.
#pragma once

#include <optional>

#include "appkit/color.h"
#include "foundation/key_value.h"

namespace appkit {

class ColorValue : public foundation::Object {
 public:
  explicit ColorValue(Color color) : color_(std::move(color)) {}
  const Color& color() const { return color_; }
  // The colour a value holds: a ColorValue's, else none.
  static std::optional<Color> colorOf(const foundation::PropertyValue& value) {
    auto object = value.objectAs<ColorValue>();
    if (!object) return std::nullopt;
    return object->color();
  }

 private:
  Color color_;
};

}  // namespace appkit
