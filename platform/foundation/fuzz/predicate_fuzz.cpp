// Fuzz target for the predicate reader: whatever the text, reading must not
// crash, and a predicate that reads must print to a text that reads back to
// the same predicate and prints the same again.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/predicate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  foundation::Error error;
  auto predicate = foundation::Predicate::withFormat(text, {}, &error);
  if (!predicate) {
    if (error.domain() != foundation::kInvalidArgumentErrorDomain) std::abort();
    return 0;
  }
  std::string printed = predicate->format();
  auto again = foundation::Predicate::withFormat(printed);
  if (!again || !(*again == *predicate) || again->format() != printed) std::abort();
  (void)predicate->evaluate(foundation::Dictionary{{"a", foundation::Value(1)}});
  return 0;
}
