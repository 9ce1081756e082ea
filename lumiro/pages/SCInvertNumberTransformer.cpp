// The inverting slider transformer.
#include "lumiro/pages/SCInvertNumberTransformer.h"

#include "lumiro/pages/SCGeometricUtility.h"

// Mirrors a number within a range by subtracting it from the sum of the ends: with 0 and 100, 30
// gives 70 and 70 gives 30.
std::shared_ptr<SCInvertNumberTransformer> SCInvertNumberTransformer::valueTransformerWithMinValue(double minValue,
                                                                                                  double maxValue) {
  return std::make_shared<SCInvertNumberTransformer>(minValue, maxValue);
}

foundation::PropertyValue SCInvertNumberTransformer::transformedValue(const foundation::PropertyValue& value) const {
  const foundation::Value* v = value.value();
  if (!v || !v->isNumber()) return {};
  // The reverse direction also ends here, so it rounds to single precision too.
  return invertedValue(sc_singlePrecision(v->doubleValue()));
}
