// SANE page bytes handed on to a scan observer as rows.
#include "imagecapture/detail/sane_page_stream.h"

#include <sane/sane.h>

#include <algorithm>
#include <cstring>

#include "imagecapture/errors.h"

namespace imagecapture::detail {

// Resets all state of the previous page. The observer is kept by pointer and must outlive the
// page.
bool PageStreamer::begin(const WorkerPage& p, double fallbackResolution, ScanObserver& observer,
                         foundation::Error* error) {
  p_ = p;
  observer_ = &observer;
  resolution_ = p.resolution > 0 ? p.resolution : fallbackResolution;
  rows_ = 0;
  started_ = false;
  partial_.clear();
  unknown_.clear();
  // A line count of zero or less means the height is not known yet and is stored as 0; line art is
  // announced as 8-bit gray.
  layout_ = {p.pixelsPerLine, std::max(0, p.lines),
             p.format == SANE_FRAME_RGB ? imaging::PixelFormat::RGB : imaging::PixelFormat::Gray,
             p.depth == 16 ? 16 : 8};
  // Rows that need a change (line art, padded lines) pass through here.
  direct_ = p.depth != 1 && std::size_t(p.bytesPerLine) == layout_.rowBytes();
  // Room for one batch, which is why append() never passes more than kBatchRows rows at a time.
  if (!direct_) converted_.assign(layout_.rowBytes() * kBatchRows, 0);
  // With an unknown height the observer hears nothing until finish(); the rows gather in unknown_.
  if (p.lines > 0) {
    if (!observer.beginPage(layout_, resolution_, error)) return false;
    started_ = true;
  }
  return true;
}

bool PageStreamer::append(const std::uint8_t* data, std::size_t n, foundation::Error* error) {
  const std::size_t line = std::size_t(p_.bytesPerLine);
  // Bytes left over once the page is full are ignored, and the call still succeeds.
  while (n > 0 && !full()) {
    // Whole lines skip partial_ only while it is empty, which keeps the bytes in order. With lines
    // of 100 bytes, a call with 50 bytes leaves them in partial_; the next 70 complete one row and
    // leave 20.
    if (partial_.empty() && n >= line) {
      int count = int(std::min<std::size_t>(n / line, std::size_t(kBatchRows)));
      if (p_.lines > 0) count = std::min(count, p_.lines - rows_);
      if (!takeRows(data, count, error)) return false;
      data += line * std::size_t(count);
      n -= line * std::size_t(count);
      continue;
    }
    std::size_t take = std::min(n, line - partial_.size());
    partial_.insert(partial_.end(), data, data + take);
    data += take;
    n -= take;
    if (partial_.size() == line) {
      if (!takeRows(partial_.data(), 1, error)) return false;
      partial_.clear();
    }
  }
  return true;
}

bool PageStreamer::finish(foundation::Error* error) {
  // An incomplete last line in partial_ is not counted, so less than one full line is a failure.
  if (rows_ <= 0) {
    abandon();
    foundation::setError(error, icError(kErrorDeviceFailure, "The scanner sent no image data."));
    return false;
  }
  // The height is known only now, so the page is opened with the real count and its rows handed
  // over in one call.
  if (!started_) {
    layout_.height = rows_;
    if (!observer_->beginPage(layout_, resolution_, error)) return false;
    started_ = true;
    if (!observer_->pageRows(unknown_.data(), rows_, error)) {
      abandon();
      return false;
    }
    // The swap gives the memory back, where clear() would keep it.
    std::vector<std::uint8_t>().swap(unknown_);
  }
  // Cleared before endPage(), so a later abandon() does not also abandon a page whose end was
  // already announced.
  started_ = false;
  return observer_->endPage(error);
}

void PageStreamer::abandon() {
  // The observer is told only of a page it was given through a successful beginPage().
  if (started_) observer_->abandonPage();
  started_ = false;
  std::vector<std::uint8_t>().swap(unknown_);
}

bool PageStreamer::takeRows(const std::uint8_t* src, int count, foundation::Error* error) {
  const std::uint8_t* rows = src;
  if (!direct_) {
    const std::size_t rowBytes = layout_.rowBytes();
    for (int r = 0; r < count; ++r) {
      const std::uint8_t* in = src + std::size_t(r) * std::size_t(p_.bytesPerLine);
      std::uint8_t* out = converted_.data() + std::size_t(r) * rowBytes;
      // Bits become bytes, the leftmost pixel in the highest bit: 0xA0 gives 0, 255, 0 and then
      // five times 255.
      if (p_.depth == 1) {
        // Line art: a set bit is black.
        for (int x = 0; x < p_.pixelsPerLine; ++x) out[x] = (in[x / 8] & (0x80 >> (x % 8))) ? 0 : 255;
      } else {
        // Copies only the pixels and drops the padding: a gray line of 2551 pixels sent as 2552
        // bytes loses its last byte.
        std::memcpy(out, in, rowBytes);
      }
    }
    rows = converted_.data();
  }
  if (started_) {
    if (!observer_->pageRows(rows, count, error)) return false;
  } else {
    std::size_t bytes = layout_.rowBytes() * std::size_t(count);
    // Tested before the insert, so the buffer stays within the limit. Line art counts at its
    // converted size, one byte per pixel.
    if (unknown_.size() + bytes > kMaxUnknownPageBytes) {
      foundation::setError(error, icError(kErrorDeviceFailure, "The scanner sent a page too large to keep."));
      return false;
    }
    unknown_.insert(unknown_.end(), rows, rows + bytes);
  }
  // Rows count only once the observer or the buffer has taken them.
  rows_ += count;
  return true;
}

}  // namespace imagecapture::detail
