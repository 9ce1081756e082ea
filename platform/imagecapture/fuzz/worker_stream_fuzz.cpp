// Fuzz target for the scan worker's stream: whatever bytes arrive, in
// whatever pieces, the decoder must not crash, must only give records within
// their limits, and once failed must stay failed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "imagecapture/detail/sane_worker_stream.h"

using namespace imagecapture::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  WorkerStreamDecoder decoder;
  // The first byte picks the piece size, as reads from a pipe cut anywhere.
  std::size_t piece = size > 0 ? std::size_t(data[0] % 17) + 1 : 1;
  for (std::size_t at = size > 0 ? 1 : 0; at < size; at += piece) {
    decoder.append(data + at, std::min(piece, size - at));
    while (auto record = decoder.next()) {
      if (record->tag == WorkerTag::Data && (record->data.empty() || record->data.size() > kMaxWorkerChunk)) std::abort();
      if (record->tag == WorkerTag::Status && record->status.text.size() > kMaxWorkerStatusText) std::abort();
      if (record->tag == WorkerTag::Page && (record->page.bytesPerLine <= 0 || record->page.pixelsPerLine <= 0)) std::abort();
      if ((record->tag == WorkerTag::FileBegun || record->tag == WorkerTag::FileDone) &&
          (record->path.empty() || record->path.size() > kMaxWorkerPath || record->path.find('\0') != std::string::npos))
        std::abort();
      if (record->tag == WorkerTag::RowsWritten && record->rows < 0) std::abort();
    }
    if (decoder.failed() && decoder.next()) std::abort();
  }
  return 0;
}
