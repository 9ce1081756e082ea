// Fuzz target of the XML property-list reader: any input gives a value or an
// error, and a value read must write and read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/property_list_private.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace foundation;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Error error;
  auto value = detail::readXMLPropertyList(bytes, &error);
  if (!value) {
    if (error.code() != kPropertyListReadCorruptError) std::abort();
    return 0;
  }
  auto text = detail::writeXMLPropertyList(*value, &error);
  // An XML 1.1 document may carry control characters that the 1.0 form we
  // write cannot; that is the one refusal allowed.
  if (!text) {
    if (error.code() != kPropertyListWriteInvalidError) std::abort();
    return 0;
  }
  auto again = detail::readXMLPropertyList(*text, &error);
  if (!again || !detail::identicalPropertyLists(*value, *again, true)) std::abort();
  return 0;
}
