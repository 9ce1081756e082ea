// Scanned pages written as files while their rows arrive.
#include "imagecapture/detail/page_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "foundation/strings.h"
#include "imagecapture/errors.h"

namespace imagecapture::detail {

namespace {

// Callers see one error code for every failure, with the cause's text as its description and the
// cause itself attached underneath.
foundation::Error writeFailure(const foundation::Error& cause) {
  auto e = icError(kErrorFileWriteFailed, cause.localizedDescription());
  e.setUnderlyingError(std::make_shared<foundation::Error>(cause));
  return e;
}

}  // namespace

bool PageFileWriter::begin(const std::string& directory, const std::string& name, int number,
                           imaging::ImageFormat format, const imaging::RowLayout& layout, double resolution,
                           foundation::Error* error) {
  // Removes the file of a page still under way; a finished page's file stays, because finished_ is
  // still set.
  abandon();
  for (int n = std::max(1, number);; ++n) {
    path_ = foundation::format("%@/%@ %@.%@", directory, name, n, imaging::fileExtension(format));
    // O_EXCL makes the test for a free name and its creation one step, so two writers cannot take
    // the same name. The empty file then holds the name after the descriptor is closed.
    int fd = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      break;
    }
    // Only a taken name leads to the next number. Starting from 1, the last name tried is number
    // 10002.
    if (errno != EEXIST || n > number + 10000) {
      auto cause = foundation::Error::posix(errno, path_);
      // Cleared because the file of that name is not this writer's: a later abandon() would
      // otherwise unlink it.
      path_.clear();
      foundation::setError(error, writeFailure(cause));
      return false;
    }
  }
  finished_ = false;
  format_ = format;
  layout_ = layout;
  rows_ = 0;
  properties_ = imaging::ImageProperties{};
  properties_.format = format;
  properties_.dpiWidth = properties_.dpiHeight = resolution;
  properties_.bitsPerComponent = layout.bitsPerComponent;
  properties_.colorModel = imaging::isGray(layout.format) ? imaging::ColorModel::Gray : imaging::ColorModel::RGB;
  foundation::Error e;
  // Either writer_ or whole_ is set from here on, and rows() and finish() choose their path by
  // that.
  if (format == imaging::ImageFormat::TIFF) {
    imaging::WriteOptions options;
    options.tiffCompression = imaging::TiffCompression::None;
    options.durable = false;
    writer_ = imaging::TiffPageWriter::create(path_, options, &e);
    if (writer_ && writer_->beginPage(layout, properties_, 0, 1, &e)) return true;
  } else {
    whole_ = imaging::Bitmap::create(layout.width, layout.height, layout.format, layout.bitsPerComponent, 0, &e);
    if (whole_) return true;
  }
  // The name is already reserved, so abandon() has to remove its empty file.
  foundation::setError(error, writeFailure(e));
  abandon();
  return false;
}

bool PageFileWriter::rows(const std::uint8_t* rows, int count, foundation::Error* error) {
  // A batch is taken whole or not at all: with a height of 100 and 96 rows written, 8 more are
  // refused and none is stored.
  if (path_.empty() || finished_ || count < 0 || rows_ + count > layout_.height) {
    foundation::setError(error, icError(kErrorFileWriteFailed, "The page has more rows than it announced."));
    return false;
  }
  foundation::Error e;
  if (writer_) {
    if (!writer_->writeRows(rows, count, 0, &e)) {
      foundation::setError(error, writeFailure(e));
      return false;
    }
  } else {
    // The incoming rows are packed; copying them one at a time leaves the bitmap free to space its
    // own rows differently.
    for (int r = 0; r < count; ++r)
      std::memcpy(whole_->row(rows_ + r), rows + std::size_t(r) * layout_.rowBytes(), layout_.rowBytes());
  }
  rows_ += count;
  return true;
}

std::optional<imaging::ImageProperties> PageFileWriter::finish(foundation::Error* error) {
  foundation::Error e;
  bool written = false;
  if (rows_ == 0) {
    e = icError(kErrorFileWriteFailed, "The page has no rows.");
  } else if (writer_) {
    written = writer_->endPage(&e) && writer_->close(&e);
  } else if (whole_) {
    // A page announced with 3300 rows that got 3200 is copied into a bitmap of 3200, so no
    // unwritten rows reach the file. If that bitmap cannot be made, whole_ ends up empty and the
    // failure path below runs.
    if (rows_ < whole_->height()) {
      auto shorter = imaging::Bitmap::create(layout_.width, rows_, layout_.format, layout_.bitsPerComponent, 0, &e);
      if (shorter)
        for (int y = 0; y < rows_; ++y) std::memcpy(shorter->row(y), whole_->row(y), layout_.rowBytes());
      whole_ = std::move(shorter);
    }
    if (whole_) {
      imaging::WriteOptions options;
      options.format = format_;
      options.durable = false;
      written = imaging::writeImage(path_, {std::move(*whole_), properties_}, options, &e);
    }
  }
  writer_.reset();
  whole_.reset();
  if (!written) {
    foundation::setError(error, writeFailure(e));
    abandon();
    return std::nullopt;
  }
  finished_ = true;  // the file is the caller's now
  imaging::ImageProperties properties = properties_;
  // The height is that of the rows received, not the one announced to begin().
  properties.pixelWidth = layout_.width;
  properties.pixelHeight = rows_;
  return properties;
}

void PageFileWriter::abandon() {
  writer_.reset();
  whole_.reset();
  // Once finish() has succeeded the file is left alone. Clearing path_ makes a second call, such
  // as the destructor's, do nothing.
  if (!path_.empty() && !finished_) ::unlink(path_.c_str());
  path_.clear();
  finished_ = false;
}

}  // namespace imagecapture::detail
