// The colour of the estimated scan size.
#include "lumiro/app/SCEstimatedSizeChoiceToColorTransformer.h"

#include "appkit/color_value.h"

void SCEstimatedSizeChoiceToColorTransformer::registerTransformer() {
  if (!foundation::ValueTransformer::valueTransformerForName(kName))
    foundation::ValueTransformer::setValueTransformer(std::make_shared<SCEstimatedSizeChoiceToColorTransformer>(),
                                                      kName);
}

foundation::PropertyValue SCEstimatedSizeChoiceToColorTransformer::transformedValue(
    const foundation::PropertyValue& value) const {
  foundation::PropertyValue size = value;
  // An object stands for a choice and is asked for its "value"; anything else is used as the
  // number itself.
  if (auto object = value.object()) size = object->valueForKey("value");
  // A value that gives no number counts as 0 and so comes out black. Narrowing to float comes
  // before the comparison: 1024.00001 becomes 1024 and stays black.
  const float number = static_cast<float>(size.doubleValue(0));
  auto colour = number > 1024.0f ? appkit::Color::redColor() : appkit::Color::blackColor();
  return foundation::PropertyValue(std::make_shared<appkit::ColorValue>(colour));
}
