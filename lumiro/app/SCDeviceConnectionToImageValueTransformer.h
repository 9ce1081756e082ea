// The picture of a device's connection type for the scanner browser's list:
// "bonjour" and "usb" give the bundle images of those names (as
// appkit::ImageValue), anything else nothing. Registered under its class
// name by registerTransformer().
#pragma once

#include <memory>

#include "foundation/value_transformer.h"

class SCDeviceConnectionToImageValueTransformer : public foundation::ValueTransformer {
 public:
  static constexpr const char* kName = "SCDeviceConnectionToImageValueTransformer";
  static void registerTransformer();

  foundation::PropertyValue transformedValue(const foundation::PropertyValue& value) const override;
};
