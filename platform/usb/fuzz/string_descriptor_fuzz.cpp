// Fuzz target for the string-descriptor reader, which takes bytes straight
// from a USB device: whatever the reply, reading must not crash, must read
// only the bytes received, and must give UTF-8 text.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/strings.h"
#include "usb/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the received size, so a read past it is caught.
  std::vector<std::uint8_t> reply(data, data + size);
  auto text = usb::stringFromDescriptor(reply.data(), reply.size());
  if (text && (!foundation::isValidUTF8(*text) || text->size() > 3 * size)) std::abort();
  return 0;
}
