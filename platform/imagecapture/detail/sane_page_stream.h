// A page's bytes as a SANE backend delivers them, handed on to a scan
// observer row by row as they arrive, so that no page is held whole: full
// rows straight from the buffer they came in, a row split across reads once
// it is complete, line art expanded to gray. A page of unannounced length is
// kept until it ends, since its file needs to know its size first. The scan
// worker and the driver both use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "foundation/error.h"
#include "imagecapture/detail/driver.h"
#include "imagecapture/detail/sane_worker_stream.h"
#include "imaging/tiff_stream.h"

namespace imagecapture::detail {

// The most a page of unannounced length may hold.
inline constexpr std::size_t kMaxUnknownPageBytes = std::size_t(2) << 30;

class PageStreamer {
 public:
  bool begin(const WorkerPage& p, double fallbackResolution, ScanObserver& observer, foundation::Error* error);
  // Bytes past the announced lines are not part of the image. False when
  // the observer refuses rows, or a page of unannounced length grows past
  // what can be kept.
  bool append(const std::uint8_t* data, std::size_t n, foundation::Error* error);
  double percentDone() const { return p_.lines > 0 ? std::min(100.0, 100.0 * rows_ / p_.lines) : 0; }
  int rows() const { return rows_; }
  // The page is complete with the rows that came.
  bool finish(foundation::Error* error);
  // A page the pass left unfinished leaves nothing behind.
  void abandon();

 private:
  static constexpr int kBatchRows = 64;
  bool full() const { return p_.lines > 0 && rows_ >= p_.lines; }
  bool takeRows(const std::uint8_t* src, int count, foundation::Error* error);

  WorkerPage p_;
  ScanObserver* observer_ = nullptr;
  imaging::RowLayout layout_;
  double resolution_ = 0;
  int rows_ = 0;
  bool started_ = false;
  bool direct_ = true;
  std::vector<std::uint8_t> partial_;
  std::vector<std::uint8_t> converted_;
  std::vector<std::uint8_t> unknown_;
};

}  // namespace imagecapture::detail
