// One scanned page written as an image file while its rows arrive: a name of
// its own in the folder, taken exclusively, and the file put in place only
// once the page is complete. TIFF pages go straight into their file,
// uncompressed and not synced (they only live until they are saved); other
// formats are kept whole and written at the end.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/error.h"
#include "imaging/bitmap.h"
#include "imaging/image_file.h"
#include "imaging/image_properties.h"
#include "imaging/tiff_stream.h"

namespace imagecapture::detail {

// Contract.
// - begin() takes the first free name "<directory>/<name> <n>.<ext>" from
//   number on; path() is that name from then on. Until finish() the name is
//   an empty file and the page's rows sit in a hidden temporary file beside
//   it (foundation::AtomicFileWriter's).
// - A page may finish with fewer rows than it began with. abandon(), or the
//   writer's end without finish(), leaves no file behind.
// - Errors are kErrorFileWriteFailed with the cause below.
class PageFileWriter {
 public:
  PageFileWriter() = default;
  PageFileWriter(const PageFileWriter&) = delete;
  PageFileWriter& operator=(const PageFileWriter&) = delete;
  ~PageFileWriter() { abandon(); }

  bool begin(const std::string& directory, const std::string& name, int number, imaging::ImageFormat format,
             const imaging::RowLayout& layout, double resolution, foundation::Error* error);
  // The page's name; after finish() the finished file's.
  const std::string& path() const { return path_; }
  int rowsWritten() const { return rows_; }
  // count packed rows of the layout.
  bool rows(const std::uint8_t* rows, int count, foundation::Error* error);
  // The page's file in place, and its properties.
  std::optional<imaging::ImageProperties> finish(foundation::Error* error);
  void abandon();

 private:
  std::string path_;
  imaging::ImageFormat format_ = imaging::ImageFormat::TIFF;
  imaging::RowLayout layout_;
  imaging::ImageProperties properties_;
  int rows_ = 0;
  bool finished_ = false;
  std::unique_ptr<imaging::TiffPageWriter> writer_;
  std::optional<imaging::Bitmap> whole_;
};

}  // namespace imagecapture::detail
