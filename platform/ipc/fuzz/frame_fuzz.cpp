// Fuzz target of the frame reader: any byte stream, fed in uneven pieces,
// gives frames or one refusal; a frame read writes and reads back the same.
#include <cstdint>
#include <cstdlib>

#include "ipc/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ipc::FrameReader reader(1 << 20);
  std::size_t offset = 0, piece = 1;
  while (offset < size) {
    std::size_t n = std::min(piece, size - offset);
    reader.feed(data + offset, n);
    offset += n;
    piece = piece * 3 + 1;
    while (std::optional<ipc::Frame> frame = reader.next()) {
      std::optional<foundation::Data> bytes = ipc::encodeFrame(*frame, 1 << 21);
      if (!bytes) std::abort();
      std::optional<ipc::Frame> again = ipc::decodeFrame(bytes->data() + 4, bytes->size() - 4);
      if (!again || again->kind != frame->kind || again->id != frame->id || again->selector != frame->selector ||
          again->arguments != frame->arguments)
        std::abort();
    }
    if (reader.failed()) break;
  }
  return 0;
}
