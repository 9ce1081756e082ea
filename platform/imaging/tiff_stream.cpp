// TIFF pages streamed to and from files, a few rows at a time.
#include "imaging/tiff_stream.h"

#include <cerrno>
#include <cstring>
#include <optional>

#include "foundation/property_list.h"
#include "foundation/strings.h"
#include "imaging/detail/byte_source.h"
#include "imaging/detail/codecs.h"
#include "imaging/detail/tiff_io.h"
#include "imaging/errors.h"

namespace imaging {

using foundation::Error;
using foundation::setError;

namespace {

// A failure of the file itself, with its POSIX cause below, as the whole-file
// writer reports it.
Error fileFailure(const std::string& path, const Error& written) {
  // The errno comes from the POSIX error beneath the writer's error. When there is none, or it
  // belongs to another domain, EIO stands in, so the message and the underlying error always have
  // a code to show.
  const auto& posix = written.underlyingError();
  int err = posix && posix->domain() == foundation::kPOSIXErrorDomain ? static_cast<int>(posix->code()) : EIO;
  auto underlying = std::make_shared<Error>(Error::posix(err, path));
  return imagingError(kImagingFileError, "Cannot write " + path + ": " + std::strerror(err), underlying);
}

}  // namespace

// ---- writer

struct TiffPageWriter::State {
  // The order of the members matters: they are destroyed from last to first, so the page and the
  // handle go before io, and io before the file that io.file points to without owning it.
  std::unique_ptr<foundation::AtomicFileWriter> file;
  detail::TiffIO io;
  detail::TiffHandle handle;
  WriteOptions options;
  // Holds a value only between a successful beginPage and endPage; the other methods test it to
  // tell whether a page is open.
  std::optional<detail::PageEncoder> page;
  RowLayout layout;

  // A failure that came from the file (a full disk) is told as the file's,
  // with its errno below, not as libtiff's encoding error.
  bool failed(Error* error) {
    // The result is always false, so a caller can report and return in one statement. The error is
    // replaced only if the caller asked for one and the file has recorded a write failure;
    // otherwise the encoder's own error stands.
    if (error && file && file->writeFailure() != 0) {
      int err = file->writeFailure();
      *error = imagingError(kImagingFileError, "Cannot write " + file->path() + ": " + std::strerror(err),
                            std::make_shared<Error>(Error::posix(err, file->path())));
    }
    return false;
  }
};

TiffPageWriter::TiffPageWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because State is incomplete in the header, and unique_ptr needs the whole type to
// delete it.
TiffPageWriter::~TiffPageWriter() = default;

std::unique_ptr<TiffPageWriter> TiffPageWriter::create(const std::string& path, const WriteOptions& options,
                                                       Error* error) {
  auto state = std::make_unique<State>();
  state->options = options;
  Error opened;
  state->file = foundation::AtomicFileWriter::open(
      path, {.mode = 0644, .replaceExisting = options.overwrite, .durable = options.durable}, &opened);
  if (!state->file) {
    setError(error, fileFailure(path, opened));
    return nullptr;
  }
  // Has to be set before openTiff, which is given io to work through.
  state->io.file = state->file.get();
  // The 1 is widened before the shift, since shifting a 32-bit int by 33 is undefined; the value
  // is 8589934592.
  state->handle.tif = detail::openTiff(state->io, "w", tmsize_t(1) << 33);
  if (!state->handle.tif) {
    setError(error, imagingError(kImagingEncodeError, "Cannot start a TIFF file: " + state->io.message));
    return nullptr;
  }
  return std::unique_ptr<TiffPageWriter>(new TiffPageWriter(std::move(state)));
}

bool TiffPageWriter::beginPage(const RowLayout& layout, const ImageProperties& properties, std::size_t index,
                               std::size_t count, Error* error) {
  auto& s = *state_;
  // The handle is null once close() has run, so this refuses a page on a closed writer as well as
  // a second page inside an open one.
  if (s.page || !s.handle.tif) {
    setError(error, imagingError(kImagingInvalidArgumentError, "A page is already being written"));
    return false;
  }
  s.page.emplace();
  s.layout = layout;
  if (!s.page->begin(s.handle.tif, s.io, layout, properties, index, count, s.options, error)) {
    // Dropping the page after a failed begin leaves no page open, so close() does not refuse the
    // file as unfinished.
    s.page.reset();
    return s.failed(error);
  }
  return true;
}

bool TiffPageWriter::writeRows(const std::uint8_t* rows, int count, std::size_t stride, Error* error) {
  auto& s = *state_;
  if (!s.page) {
    setError(error, imagingError(kImagingInvalidArgumentError, "No page is being written"));
    return false;
  }
  if (stride == 0) stride = s.layout.rowBytes();
  // Stops at the first row that fails; the rows before it have already gone to the encoder and the
  // page stays open. The row number is widened before multiplying: with a stride of 300, row 2
  // starts at byte 600. A count of zero succeeds and writes nothing.
  for (int r = 0; r < count; ++r)
    if (!s.page->writeRow(rows + std::size_t(r) * stride, error)) return s.failed(error);
  return true;
}

bool TiffPageWriter::endPage(Error* error) {
  auto& s = *state_;
  if (!s.page) {
    setError(error, imagingError(kImagingInvalidArgumentError, "No page is being written"));
    return false;
  }
  bool ok = s.page->end(error);
  // The page is over even when end() failed, so a later writeRows or endPage is refused.
  s.page.reset();
  return ok || s.failed(error);
}

bool TiffPageWriter::close(Error* error) {
  auto& s = *state_;
  if (s.page || !s.handle.tif) {
    setError(error, imagingError(kImagingInvalidArgumentError, "The TIFF file has an unfinished page"));
    return false;
  }
  // TIFFClose writes out what libtiff still holds, so it must come before the commit. It returns
  // nothing, which is why failure is looked for in io.message. The null handle then marks the
  // writer as closed.
  TIFFClose(s.handle.tif);
  s.handle.tif = nullptr;
  // Returning here skips the commit, so a file with an encoding error is not put in place.
  if (!s.io.message.empty()) {
    setError(error, imagingError(kImagingEncodeError, "TIFF encoding failed: " + s.io.message));
    return s.failed(error);
  }
  Error committed;
  if (!s.file->commit(&committed)) {
    setError(error, fileFailure(s.file->path(), committed));
    return false;
  }
  return true;
}

// ---- reader

struct TiffPageReader::State {
  // Declared first so that it is destroyed last: io.source points to it without owning it.
  std::unique_ptr<detail::FileSource> source;
  detail::TiffIO io;
  detail::TiffHandle handle;
  detail::StripReader strips;
  ImageProperties properties;
  RowLayout layout;
};

TiffPageReader::TiffPageReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
TiffPageReader::~TiffPageReader() = default;

std::unique_ptr<TiffPageReader> TiffPageReader::open(const std::string& path, std::size_t page, Error* error) {
  auto state = std::make_unique<State>();
  state->source = detail::FileSource::open(path, error);
  if (!state->source) return nullptr;
  state->io.source = state->source.get();
  // The "m" tells libtiff not to map the file into memory.
  state->handle.tif = detail::openTiff(state->io, "rm", detail::allocationLimit(0));
  TIFF* tif = state->handle.tif;
  if (!tif) {
    setError(error, detail::tiffFailure(state->io, "not a readable TIFF file"));
    return nullptr;
  }
  tdir_t pages = TIFFNumberOfDirectories(tif);
  // Pages count from 0, so a file of 3 pages accepts 0 to 2. The range is tested before the
  // narrowing cast, so a huge number cannot wrap round to a valid page. TIFFSetDirectory makes the
  // page current for the tag reads below.
  if (page >= pages || !TIFFSetDirectory(tif, static_cast<tdir_t>(page))) {
    setError(error, imagingError(kImagingPageOutOfRangeError,
                                 foundation::format("The TIFF file has no page %zu", page)));
    return nullptr;
  }
  detail::Layout l = detail::readLayout(tif);
  if (l.width == 0 || l.height == 0 || l.width > std::uint32_t(Bitmap::kMaxSide) ||
      l.height > std::uint32_t(Bitmap::kMaxSide)) {
    setError(error, detail::tiffFailure(state->io, "no usable image size"));
    return nullptr;
  }
  if (!detail::isDirectLayout(l) || TIFFIsTiled(tif) ||
      (l.compression == COMPRESSION_JPEG && l.photometric == PHOTOMETRIC_YCBCR)) {
    setError(error, imagingError(kImagingUnsupportedError, "The TIFF page cannot be read in strips"));
    return nullptr;
  }
  detail::fillProperties(tif, l, static_cast<int>(std::min<tdir_t>(pages, 1u << 20)), state->properties);
  state->properties.format = ImageFormat::TIFF;
  state->layout = detail::bitmapLayoutOf(l);
  // Set after fillProperties so that the properties agree with the rows handed out: a 1-bit page,
  // delivered as 8-bit gray, reports 8.
  state->properties.bitsPerComponent = state->layout.bitsPerComponent;
  if (!state->strips.begin(tif, state->io, l, error)) return nullptr;
  return std::unique_ptr<TiffPageReader>(new TiffPageReader(std::move(state)));
}

const ImageProperties& TiffPageReader::properties() const { return state_->properties; }
const RowLayout& TiffPageReader::layout() const { return state_->layout; }

bool TiffPageReader::readRows(std::uint8_t* rows, int count, std::size_t stride, Error* error) {
  // A packed row is measured in the delivered layout, not the stored one: a 1-bit page 800 pixels
  // wide needs 800 bytes a row, not 100.
  if (stride == 0) stride = state_->layout.rowBytes();
  return state_->strips.read(rows, stride, count, error);
}

// ---- orientation in place

bool setTiffOrientation(const std::string& path, int orientation, std::size_t page, Error* error) {
  // Declared before the handle so that it outlives it.
  detail::TiffIO io;
  detail::TiffHandle handle;
  handle.tif = detail::openTiffFile(path, "r+", io);
  if (!handle.tif) {
    setError(error, imagingError(kImagingFileError, "Cannot open the TIFF file " + path + ": " + io.message));
    return false;
  }
  // Values outside 1 to 8 become 1, the upright orientation: 6 stays 6, while 0 and 9 become 1.
  std::uint16_t value = std::uint16_t(orientation >= 1 && orientation <= 8 ? orientation : 1);
  // The steps run in order and stop at the first failure: select the page, change the tag in
  // memory, write the directory back to the file. The message is tested last, so an error libtiff
  // only reported counts as a failure too.
  if (!TIFFSetDirectory(handle.tif, static_cast<tdir_t>(page)) || !TIFFSetField(handle.tif, TIFFTAG_ORIENTATION, value) ||
      !TIFFRewriteDirectory(handle.tif) || !io.message.empty()) {
    setError(error, imagingError(kImagingEncodeError, "Cannot change the orientation of " + path + ": " + io.message));
    return false;
  }
  return true;
}

}  // namespace imaging
