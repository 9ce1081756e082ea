// Writing and reading the scan worker's output stream.
#include "imagecapture/detail/sane_worker_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace imagecapture::detail {

namespace {

// Six 32-bit integers and a double, 32 bytes. The tag is not counted, so a whole page record takes
// 33.
constexpr std::size_t kPageSize = 6 * 4 + 8;
// Stage, status and text length; the text itself follows these 12 bytes.
constexpr std::size_t kStatusSize = 3 * 4;

// Fields are copied byte by byte with no padding between them. Behind a one-byte tag they are not
// aligned, which is why take() also goes through memcpy instead of casting the pointer.
template <typename T>
void put(std::string& out, T value) {
  char bytes[sizeof(T)];
  std::memcpy(bytes, &value, sizeof(T));
  out.append(bytes, sizeof(T));
}

// Moves the cursor past the field but checks no bounds: next() must have made sure that enough
// bytes are there.
template <typename T>
T take(const std::uint8_t*& at) {
  T value;
  std::memcpy(&value, at, sizeof(T));
  at += sizeof(T);
  return value;
}

// A page the driver can lay out without reading past a line: the line is at
// least as long as its pixels need.
bool plausible(const WorkerPage& p) {
  if (p.format < 0 || p.format > 4 || p.depth < 1 || p.depth > 16) return false;
  if (p.bytesPerLine <= 0 || p.bytesPerLine > (1 << 26) || p.pixelsPerLine <= 0 || p.pixelsPerLine > (1 << 24)) return false;
  if (p.lines < -1 || p.lines > (1 << 24)) return false;
  // The finiteness test is needed beside the range, since a NaN compares false with both limits
  // and would pass them.
  if (!std::isfinite(p.resolution) || p.resolution < 0 || p.resolution > 1e6) return false;
  // Only format 1, SANE's RGB frame, carries three samples a pixel. 2550 pixels at depth 8 then
  // need 61200 bits, or 7650 bytes; as one-bit line art they need 2550 bits, rounded up to 319
  // bytes. Longer lines are accepted, as backends may pad them.
  std::int64_t channels = p.format == 1 ? 3 : 1;
  std::int64_t bits = std::int64_t(p.pixelsPerLine) * channels * p.depth;
  return std::int64_t(p.bytesPerLine) >= (bits + 7) / 8;
}

}  // namespace

// The order of the fields is the format: next() takes them back in this same sequence, with the
// resolution last.
std::string encodeWorkerPage(const WorkerPage& page) {
  std::string out(1, char(WorkerTag::Page));
  for (std::int32_t v : {page.format, page.lastFrame, page.bytesPerLine, page.pixelsPerLine, page.lines, page.depth})
    put(out, v);
  put(out, page.resolution);
  return out;
}

// An empty chunk must not be sent, because the decoder treats a size of 0 as a malformed stream.
std::string encodeWorkerData(const void* bytes, std::size_t size) {
  std::string out(1, char(WorkerTag::Data));
  put(out, std::uint32_t(size));
  out.append(static_cast<const char*>(bytes), size);
  return out;
}

std::string encodeWorkerDataHeader(std::size_t size) {
  std::string out(1, char(WorkerTag::Data));
  put(out, std::uint32_t(size));
  return out;
}

std::string encodeWorkerPageEnd() { return std::string(1, char(WorkerTag::PageEnd)); }

std::string encodeWorkerStatus(const WorkerStatus& status) {
  std::string out(1, char(WorkerTag::Status));
  // Cut to the limit that next() enforces; a longer text would make the reader reject the whole
  // status.
  std::string text = status.text.substr(0, kMaxWorkerStatusText);
  put(out, std::int32_t(status.stage));
  put(out, status.status);
  put(out, std::uint32_t(text.size()));
  out += text;
  return out;
}

// Returns null once the stream has failed. Otherwise the room lasts until the next prepare() or
// append(), which may move or replace the buffer.
std::uint8_t* WorkerStreamDecoder::prepare(std::size_t size) {
  if (failed()) return nullptr;
  // What was already read goes first, so a long page never keeps its chunks;
  // only the unread rest of a record moves.
  if (offset_ > 0) {
    // The unread rest may overlap its new place at the front, so memmove is required.
    std::memmove(buffer_.get(), buffer_.get() + offset_, end_ - offset_);
    end_ -= offset_;
    offset_ = 0;
  }
  if (capacity_ - end_ < size) {
    // At least doubling keeps repeated reads from copying the buffer each time. With a capacity of
    // 65536, 60000 bytes held and 10000 wanted, only 5536 are free, so it grows to 131072 rather
    // than 70000.
    std::size_t capacity = std::max(end_ + size, capacity_ * 2);
    auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
    if (end_ > 0) std::memcpy(grown.get(), buffer_.get(), end_);
    buffer_ = std::move(grown);
    capacity_ = capacity;
  }
  return buffer_.get() + end_;
}

// May be given fewer bytes than were prepared, as after a short read. The count is capped at the
// free room, so end_ never passes the capacity.
void WorkerStreamDecoder::commit(std::size_t size) {
  if (!failed()) end_ += std::min(size, capacity_ - end_);
}

std::string encodeWorkerFile(WorkerTag tag, const std::string& path) {
  std::string out(1, char(tag));
  std::string text = path.substr(0, kMaxWorkerPath);
  put(out, std::uint32_t(text.size()));
  out += text;
  return out;
}

std::string encodeWorkerRows(std::int32_t rows) {
  std::string out(1, char(WorkerTag::RowsWritten));
  put(out, rows);
  return out;
}

void WorkerStreamDecoder::append(const void* bytes, std::size_t size) {
  // The failure test must come before the copy, since prepare() would return null.
  if (failed() || size == 0) return;
  std::memcpy(prepare(size), bytes, size);
  commit(size);
}

// The problem text doubles as the failed flag, so it must not be empty. Dropping the buffer also
// ends the life of data spans handed out earlier.
std::optional<WorkerRecord> WorkerStreamDecoder::fail(std::string problem) {
  problem_ = std::move(problem);
  buffer_.reset();
  capacity_ = end_ = offset_ = 0;
  return std::nullopt;
}

// Nothing is consumed until a record is whole: offset_ moves only at the end, so a record cut
// short is parsed again from its tag once more bytes are there. Callers tell waiting from failure
// by failed(), as both give nullopt.
std::optional<WorkerRecord> WorkerStreamDecoder::next() {
  if (failed()) return std::nullopt;
  std::size_t available = end_ - offset_;
  if (available == 0) return std::nullopt;
  const std::uint8_t* start = buffer_.get() + offset_;
  const std::uint8_t* at = start + 1;
  WorkerRecord record;
  record.tag = WorkerTag(*start);
  switch (record.tag) {
    case WorkerTag::Page: {
      if (available < 1 + kPageSize) return std::nullopt;
      WorkerPage& p = record.page;
      p.format = take<std::int32_t>(at);
      p.lastFrame = take<std::int32_t>(at);
      p.bytesPerLine = take<std::int32_t>(at);
      p.pixelsPerLine = take<std::int32_t>(at);
      p.lines = take<std::int32_t>(at);
      p.depth = take<std::int32_t>(at);
      p.resolution = take<double>(at);
      if (!plausible(p)) return fail("a page header with impossible parameters");
      break;
    }
    case WorkerTag::Data: {
      if (available < 1 + 4) return std::nullopt;
      auto size = take<std::uint32_t>(at);
      // The size is judged before waiting for the bytes, so a bad length fails at once instead of
      // making the buffer grow towards it.
      if (size == 0 || size > kMaxWorkerChunk) return fail("a data chunk of " + std::to_string(size) + " bytes");
      if (available < 1 + 4 + std::size_t(size)) return std::nullopt;
      // The span points into the decoder's buffer without a copy. A chunk of 65536 bytes needs
      // 65541 available, with its tag and size.
      record.data = std::span<const std::uint8_t>(at, size);
      at += size;
      break;
    }
    case WorkerTag::PageEnd:
      break;
    case WorkerTag::Status: {
      if (available < 1 + kStatusSize) return std::nullopt;
      auto stage = take<std::int32_t>(at);
      auto status = take<std::int32_t>(at);
      auto length = take<std::uint32_t>(at);
      // Write is the highest stage, so a stage added after it in the enum must also move this
      // limit.
      if (stage < 0 || stage > std::int32_t(WorkerStage::Write) || status < 0 || length > kMaxWorkerStatusText)
        return fail("a malformed final status");
      if (available < 1 + kStatusSize + std::size_t(length)) return std::nullopt;
      record.status = {WorkerStage(stage), status, std::string(reinterpret_cast<const char*>(at), length)};
      at += length;
      break;
    }
    case WorkerTag::FileBegun:
    case WorkerTag::FileDone: {
      if (available < 1 + 4) return std::nullopt;
      auto length = take<std::uint32_t>(at);
      if (length == 0 || length > kMaxWorkerPath) return fail("a page file name of " + std::to_string(length) + " bytes");
      if (available < 1 + 4 + std::size_t(length)) return std::nullopt;
      record.path.assign(reinterpret_cast<const char*>(at), length);
      // A NUL inside the name would cut it short where it is passed on as a C string, naming a
      // different file.
      if (record.path.find('\0') != std::string::npos) return fail("a page file name with a NUL");
      at += length;
      break;
    }
    case WorkerTag::RowsWritten:
      if (available < 1 + 4) return std::nullopt;
      record.rows = take<std::int32_t>(at);
      if (record.rows < 0) return fail("a negative row count");
      break;
    default:
      return fail("an unknown record");
  }
  // Steps over the tag and all that was taken: 1 byte for a page end, 5 plus the size for a data
  // chunk.
  offset_ += std::size_t(at - start);
  return record;
}

}  // namespace imagecapture::detail
