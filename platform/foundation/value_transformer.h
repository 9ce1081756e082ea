// Value transformers: named conversions between a stored value and the value
// a control shows (a slider position, a colour, a flag), found by name from a
// process-wide registry as interface bindings do.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/property_value.h"

namespace foundation {

class ValueTransformer {
 public:
  virtual ~ValueTransformer() = default;

  virtual PropertyValue transformedValue(const PropertyValue& value) const = 0;
  // False unless the transformer can also convert back.
  virtual bool allowsReverseTransformation() const { return false; }
  // The value itself unless the transformer converts back.
  virtual PropertyValue reverseTransformedValue(const PropertyValue& value) const { return value; }

  // The registry. Registering under a name in use replaces the earlier
  // transformer; a null transformer removes the name. Safe from any thread.
  static void setValueTransformer(std::shared_ptr<ValueTransformer> transformer, std::string_view name);
  static std::shared_ptr<ValueTransformer> valueTransformerForName(std::string_view name);

  // Names of the transformers that are always registered: logical negation,
  // and whether a value is nil or not.
  static constexpr const char* kNegateBooleanTransformerName = "NegateBoolean";
  static constexpr const char* kIsNilTransformerName = "IsNil";
  static constexpr const char* kIsNotNilTransformerName = "IsNotNil";
};

// A transformer made of functions; reversible when `reverse` is given.
class FunctionValueTransformer : public ValueTransformer {
 public:
  using Function = std::function<PropertyValue(const PropertyValue&)>;
  explicit FunctionValueTransformer(Function forward, Function reverse = {})
      : forward_(std::move(forward)), reverse_(std::move(reverse)) {}

  PropertyValue transformedValue(const PropertyValue& value) const override {
    return forward_ ? forward_(value) : value;
  }
  bool allowsReverseTransformation() const override { return bool(reverse_); }
  PropertyValue reverseTransformedValue(const PropertyValue& value) const override {
    return reverse_ ? reverse_(value) : value;
  }

 private:
  Function forward_;
  Function reverse_;
};

}  // namespace foundation
