// Fuzz target of the binary property-list reader: any input gives a value or
// an error, and a value read must write and read back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "foundation/property_list_private.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace foundation;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Error error;
  auto value = detail::readBinaryPropertyList(bytes, &error);
  if (!value) {
    if (error.code() != kPropertyListReadCorruptError) std::abort();
    return 0;
  }
  auto written = detail::writeBinaryPropertyList(*value, &error);
  if (!written) std::abort();
  auto again = detail::readBinaryPropertyList(
      std::string_view(reinterpret_cast<const char*>(written->data()), written->size()), &error);
  if (!again || !detail::identicalPropertyLists(*value, *again, true)) std::abort();
  return 0;
}
