// The stream that the SANE scan worker (qx-sane-scan) writes to its standard
// output and the driver reads: per page a header, the raw bytes in chunks and
// an end mark, then one final status. A worker that writes the page files
// itself sends per page the header, the file it began, the rows written so
// far now and then, and the file it finished instead of the bytes. Both ends are built together for one
// machine, so fields are fixed-size host-order integers; the reader still
// checks every length and field, since a worker that crashed or was replaced
// must not make the driver read out of bounds or allocate without limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace imagecapture::detail {

// The worker's name beside the library, and the setting that overrides it.
inline constexpr const char* kSaneWorkerName = "qx-sane-scan";
inline constexpr const char* kSaneWorkerSetting = "QX_SANE_WORKER";

// The record tags.
enum class WorkerTag : std::uint8_t {
  Page = 'P', Data = 'D', PageEnd = 'E', Status = 'S',
  FileBegun = 'B', RowsWritten = 'R', FileDone = 'F',
};

// Where in the pass a final status comes from.
// For Write, the status is the errno of the failed write.
enum class WorkerStage : std::int32_t { Done = 0, Open = 1, Start = 2, Parameters = 3, Read = 4, Write = 5 };

inline constexpr std::size_t kMaxWorkerChunk = 1 << 20;
inline constexpr std::size_t kMaxWorkerStatusText = 1024;
inline constexpr std::size_t kMaxWorkerPath = 4096;

// A page's SANE parameters and the resolution it was scanned at.
struct WorkerPage {
  std::int32_t format = 0;  // SANE_Frame
  std::int32_t lastFrame = 0;
  std::int32_t bytesPerLine = 0;
  std::int32_t pixelsPerLine = 0;
  std::int32_t lines = 0;  // -1 when the backend cannot tell beforehand
  std::int32_t depth = 0;
  double resolution = 0;
};

struct WorkerStatus {
  WorkerStage stage = WorkerStage::Done;
  std::int32_t status = 0;  // SANE_Status
  std::string text;         // the worker's sane_strstatus
};

struct WorkerRecord {
  WorkerTag tag = WorkerTag::Status;
  WorkerPage page;                   // Page
  std::span<const std::uint8_t> data;  // Data: in the decoder, until its next append or prepare
  WorkerStatus status;               // Status
  std::string path;                  // FileBegun, FileDone
  std::int32_t rows = 0;             // RowsWritten
};

std::string encodeWorkerPage(const WorkerPage& page);
std::string encodeWorkerData(const void* bytes, std::size_t size);  // size at most kMaxWorkerChunk
// The header of a data record of size bytes, for writing it before the bytes
// themselves without copying them.
std::string encodeWorkerDataHeader(std::size_t size);
std::string encodeWorkerPageEnd();
std::string encodeWorkerStatus(const WorkerStatus& status);
std::string encodeWorkerFile(WorkerTag tag, const std::string& path);  // FileBegun or FileDone
std::string encodeWorkerRows(std::int32_t rows);

// Cuts records out of the bytes read so far. A malformed stream fails for
// good: the bytes after it cannot be framed again.
class WorkerStreamDecoder {
 public:
  void append(const void* bytes, std::size_t size);
  // Room for size more bytes at the end, to read into directly; commit()
  // then adds the bytes that came. Both end the life of earlier records' data.
  std::uint8_t* prepare(std::size_t size);
  void commit(std::size_t size);
  // The next whole record, or nullopt when more bytes are needed or the
  // stream failed.
  std::optional<WorkerRecord> next();
  bool failed() const { return !problem_.empty(); }
  const std::string& problem() const { return problem_; }

 private:
  std::optional<WorkerRecord> fail(std::string problem);
  std::unique_ptr<std::uint8_t[]> buffer_;  // not zeroed: it only holds what was read
  std::size_t capacity_ = 0;
  std::size_t end_ = 0;
  std::size_t offset_ = 0;
  std::string problem_;
};

}  // namespace imagecapture::detail
