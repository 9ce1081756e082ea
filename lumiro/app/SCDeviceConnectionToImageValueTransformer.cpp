/*
 * Turns a device's connection type into a picture for a table cell, registering itself by name
 * once however often it is asked to.
 */
#include "lumiro/app/SCDeviceConnectionToImageValueTransformer.h"

#include "appkit/image.h"

void SCDeviceConnectionToImageValueTransformer::registerTransformer() {
  if (!foundation::ValueTransformer::valueTransformerForName(kName))
    foundation::ValueTransformer::setValueTransformer(std::make_shared<SCDeviceConnectionToImageValueTransformer>(),
                                                      kName);
}

foundation::PropertyValue SCDeviceConnectionToImageValueTransformer::transformedValue(
    const foundation::PropertyValue& value) const {
  const std::string* type = value.string();
  // The match is exact, so "USB" gives nothing, as does a value that holds no string.
  if (!type || (*type != "bonjour" && *type != "usb")) return {};
  auto image = appkit::Image::imageNamed(*type);
  if (!image) return {};
  return foundation::PropertyValue(std::make_shared<appkit::ImageValue>(std::move(image)));
}
