// Fuzz target for the IPP message decoder: whatever the bytes, decoding must
// not crash, and a message that decodes and can be written must decode
// again to an equal message whose written bytes are the same. The bytes are
// also read as a keyed archive of a message, and every decoded message goes
// through a keyed archive and back.
#include <cstdint>
#include <cstdlib>

#include "foundation/keyed_archiver.h"
#include "ipp/IPPMessage.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto& classes = com_qx_dmf_IPPMessage::keyedArchiveClassNames();
  if (size > 8 && data[0] == 'b') {  // a binary property list: a keyed archive
    foundation::Data archive(data, data + size);
    if (auto m = foundation::KeyedUnarchiver::unarchivedObjectOfClass<com_qx_dmf_IPPMessage>(archive, classes)) {
      (void)m->description();
      (void)m->dataRepresentation();
    }
  }
  foundation::Error error;
  auto message = com_qx_dmf_IPPMessage::initWithDataRepresentation(data, size, &error);
  if (!message) {
    check(!error.localizedDescription().empty());
    return 0;
  }
  (void)message->description();
  (void)message->hash();
  (void)message->allNamedValues();
  (void)message->attributesForKey("printer-*");
  if (auto archive = foundation::KeyedArchiver::archivedData(foundation::PropertyValue(message)))
    check(foundation::KeyedUnarchiver::unarchivedObjectOfClass<com_qx_dmf_IPPMessage>(*archive, classes) != nullptr);
  auto written = message->dataRepresentation();
  if (!written) return 0;  // a value the wire cannot carry back (a date past year 65535)
  auto again = com_qx_dmf_IPPMessage::initWithDataRepresentation(*written);
  check(again != nullptr);
  check(again->isEqual(*message));
  auto rewritten = again->dataRepresentation();
  check(rewritten && *rewritten == *written);
  return 0;
}
