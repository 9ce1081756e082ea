// The colour of the estimated size of a scan in the preset editor: red above
// 1024 (the size in the editor's unit), black otherwise. The editor's layout
// names it by its class name.
#pragma once

#include "foundation/value_transformer.h"

class SCEstimatedSizeChoiceToColorTransformer : public foundation::ValueTransformer {
 public:
  static constexpr const char* kName = "SCEstimatedSizeChoiceToColorTransformer";
  static void registerTransformer();

  // The given choice's "value" (or the given number) as a single-precision
  // number; an appkit::ColorValue.
  foundation::PropertyValue transformedValue(const foundation::PropertyValue& value) const override;
};
