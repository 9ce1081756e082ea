// The save loop: checks, then the pages one at a time into the writer of the
// format, every file linked into place under a free name only once whole.
#include "scanoutput/detail/save_operation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>

#include "foundation/file_manager.h"
#include "foundation/strings.h"
#include "imaging/jpeg_stream.h"
#include "scanoutput/SOConstants.h"
#include "scanoutput/SOMainController.h"
#include "scanoutput/detail/ocr.h"
#include "scanoutput/detail/ordered_pages.h"
#include "scanoutput/detail/page_rows.h"
#include "scanoutput/detail/pdf_writer.h"

namespace scanoutput_detail {

namespace {

// A name for the file: "<base>.<ext>", then "<base> 1.<ext>", ...
std::string candidate(const std::string& directory, const std::string& base, int n, const std::string& ext) {
  return n == 0 ? foundation::format("%@/%@.%@", directory, base, ext)
                : foundation::format("%@/%@ %@.%@", directory, base, n, ext);
}

// A base name safe to put in a folder: no separators, not "." or "..".
std::string safeBaseName(std::string name) {
  for (char& c : name)
    if (c == '/' || c == '\0' || (unsigned char)c < 0x20) c = '_';
  name = foundation::trimmed(name);
  if (name.empty() || name == "." || name == "..") name = "Scan";
  return name;
}

// Why a folder cannot take files: 0 when it can, else the errno of a missing
// folder, a file in its place, or no permission (or a read-only volume).
int destinationProblem(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  if (::access(path.c_str(), W_OK | X_OK) != 0) return errno;
  struct statvfs vfs {};
  if (::statvfs(path.c_str(), &vfs) == 0 && (vfs.f_flag & ST_RDONLY)) return EROFS;
  return 0;
}

// The errno behind an error of any layer: its own POSIX code or that of the
// first POSIX error under it; EIO when there is none.
int posixCause(const foundation::Error& e) {
  for (const foundation::Error* u = &e; u; u = u->underlyingError().get())
    if (u->domain() == foundation::kPOSIXErrorDomain) return static_cast<int>(u->code());
  return EIO;
}

// A failure to write `path`: the framework's error, with the file error of
// its POSIX cause under it, so that callers can tell a missing folder, no
// permission and a full disk apart.
foundation::Error writeFailure(std::int64_t code, const std::string& text, int err, const std::string& path) {
  return outputError(code, text, std::make_shared<foundation::Error>(foundation::fileError(err, path, false)));
}

foundation::Error unreadable(const foundation::Error& e) {
  return outputError(kSOMErrorUnreadableImage, "A page could not be read: " + e.localizedDescription(),
                     std::make_shared<foundation::Error>(e));
}

// The framework's own errors as they are; any other as a failed write.
foundation::Error asOutputError(const foundation::Error& e, const std::string& path) {
  if (e.domain() == kSOMOutputErrorDomain) return e;
  return writeFailure(kSOMErrorWriteFailed, e.localizedDescription(), posixCause(e), path);
}

bool writeDataFile(const std::string& path, const foundation::Data& data, foundation::Error* error) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  bool ok = fd >= 0;
  for (std::size_t done = 0; ok && done < data.size();) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += std::size_t(n);
  }
  const int err = errno;
  if (fd >= 0) ::close(fd);
  if (!ok) {
    ::unlink(path.c_str());
    foundation::setError(error, foundation::Error::posix(err, path));
  }
  return ok;
}

// Pages compressed or rendered at once: a few, so that memory holds at most
// that many pages while the others wait their turn.
constexpr unsigned kPagesAtOnce = 4;

unsigned pageThreads(std::size_t pages) {
  return unsigned(std::min<std::size_t>({pages, kPagesAtOnce, imaging::detail::hardwareThreads()}));
}

class Save {
 public:
  explicit Save(const SaveJob& job) : job_(job) {}

  SaveOutcome run();

 private:
  bool boolParam(const char* key) const { return job_.parameters.get(key).boolValue(true); }
  // Both may be called from the threads that prepare pages.
  bool fail(foundation::Error e) {
    std::lock_guard lock(mutex_);
    if (ok_) error_ = std::move(e);
    ok_ = false;
    return false;
  }
  bool cancelledNow() {
    std::lock_guard lock(mutex_);
    if (!cancelled_ && job_.hooks.isCancelled()) cancelled_ = true;
    return cancelled_;
  }
  // Links a finished temporary file under the first free name from `start`
  // on; the temporary name goes in every case.
  bool place(const std::string& temporary, int start);
  using Range = std::span<const std::shared_ptr<SOImageProvider>>;
  // One file of the pages in `range`, written by `write` into a temporary
  // file and placed from `start` on.
  bool writeFile(Range range, int start, const std::function<bool(const std::string&, Range)>& write);
  bool writePDF(const std::string& path, Range range);
  bool writeRecognized(const std::string& path, Range range);
  bool writeTIFF(const std::string& path, Range range);
  std::optional<foundation::Data> jpegFile(const SOImageProvider& provider);
  void writeJPEGFiles();
  bool writeWhole(const std::string& path, const SOImageProvider& provider);

  const SaveJob& job_;
  std::string format_, ext_, base_;
  std::string target_;  // the name the file being written is meant to have
  imaging::WriteOptions options_;
  std::mutex mutex_;
  bool ok_ = true;
  bool cancelled_ = false;
  bool durable_ = false;  // image files, synced as they are placed
  foundation::Error error_;
  std::vector<std::string> written_;
};

// fsync of a file or folder by name; its errno, 0 when it went.
int syncPath(const std::string& path, bool folder) {
  const int fd = ::open(path.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return errno;
  const int rc = ::fsync(fd) == 0 ? 0 : errno;
  ::close(fd);
  return rc;
}

bool Save::place(const std::string& temporary, int start) {
  // Image files are on disk before their name is (one sync of the data,
  // one of the folder once the name is in it); documents are not synced.
  if (durable_) {
    if (int err = syncPath(temporary, false)) {
      ::unlink(temporary.c_str());
      return fail(writeFailure(kSOMErrorWriteFailed, foundation::Error::posix(err, target_).localizedDescription(), err,
                               target_));
    }
  }
  for (int n = start; n < start + 10000; ++n) {
    std::string path = candidate(job_.directory, base_, n, ext_);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) continue;
    if (::link(temporary.c_str(), path.c_str()) == 0) {
      ::unlink(temporary.c_str());
      written_.push_back(path);
      if (durable_) syncPath(job_.directory, true);
      return true;
    }
    // A file that appeared meanwhile: try the next name.
    if (errno == EEXIST) continue;
    const int err = errno;
    ::unlink(temporary.c_str());
    return fail(writeFailure(kSOMErrorWriteFailed, foundation::Error::posix(err, path).localizedDescription(), err, path));
  }
  ::unlink(temporary.c_str());
  return fail(outputError(kSOMErrorWriteFailed, "No free file name was found."));
}

bool Save::writeFile(Range range, int start, const std::function<bool(const std::string&, Range)>& write) {
  const std::string temporary = temporaryPath(job_.directory, ext_);
  target_ = candidate(job_.directory, base_, start, ext_);
  if (!write(temporary, range)) {
    ::unlink(temporary.c_str());
    return false;
  }
  return place(temporary, start);
}

bool Save::writePDF(const std::string& path, Range range) {
  foundation::Error e;
  auto document = PdfDocumentWriter::create(path, &e);
  if (!document) return fail(asOutputError(e, target_));
  const double quality = job_.parameters.get(kPDF_ImageQualityKey).doubleValue(0.85);
  const bool all = forEachPageInOrder<PdfPage>(
      range.size(), pageThreads(range.size()), [&] { return cancelledNow(); },
      [&](std::size_t i) {
        foundation::Error pageError;
        auto page = preparePdfPage(*range[i], quality, &pageError);
        if (!page) fail(asOutputError(pageError, target_));
        return page;
      },
      [&](std::size_t, PdfPage& page) {
        foundation::Error pageError;
        if (!document->addPage(std::move(page), &pageError)) return fail(asOutputError(pageError, target_));
        job_.hooks.done();
        return true;
      });
  if (!all) return false;
  return document->finish(&e) || fail(asOutputError(e, target_));
}

bool Save::writeRecognized(const std::string& path, Range range) {
  const char* langKey = format_ == kDestImagePDF_SearchType ? kPDFSearch_OCRTextLanguageKey
                        : format_ == kDestImageRTFType      ? kRTF_OCRTextLanguageKey
                                                            : kTXT_OCRTextLangauge;
  std::string language = job_.parameters.get(langKey).stringValue("en");
  foundation::Error e;
  if (writeRecognizedDocument(path, format_, language, range, job_.hooks, &e)) return true;
  if (cancelledNow()) return false;
  return fail(asOutputError(e, target_));
}

bool Save::writeTIFF(const std::string& path, Range range) {
  foundation::Error e;
  imaging::WriteOptions options = options_;
  options.overwrite = true;  // the temporary name is ours alone
  options.durable = false;   // synced when it is placed
  auto writer = imaging::TiffPageWriter::create(path, options, &e);
  if (!writer) return fail(asOutputError(e, target_));
  std::vector<std::uint8_t> band;
  for (std::size_t i = 0; i < range.size(); ++i) {
    if (cancelledNow()) return false;
    auto rows = openPageRows(*range[i], &e);
    if (!rows) return fail(e.domain() == kSOMOutputErrorDomain ? e : unreadable(e));
    const imaging::RowLayout& layout = rows->layout();
    if (!writer->beginPage(layout, rows->properties(), i, range.size(), &e)) return fail(asOutputError(e, target_));
    band.resize(layout.rowBytes() * kBandRows);
    for (int y = 0; y < layout.height; y += kBandRows) {
      const int n = std::min(kBandRows, layout.height - y);
      if (!rows->readRows(band.data(), n, &e)) return fail(unreadable(e));
      if (!writer->writeRows(band.data(), n, 0, &e)) return fail(asOutputError(e, target_));
    }
    if (!writer->endPage(&e)) return fail(asOutputError(e, target_));
    job_.hooks.done();
  }
  return writer->close(&e) || fail(asOutputError(e, target_));
}

std::optional<foundation::Data> Save::jpegFile(const SOImageProvider& provider) {
  foundation::Error e;
  auto rows = openPageRows(provider, &e);
  if (!rows) {
    fail(e.domain() == kSOMOutputErrorDomain ? e : unreadable(e));
    return std::nullopt;
  }
  const imaging::RowLayout& layout = rows->layout();
  auto encoder = imaging::JpegRowEncoder::create(layout, rows->properties(), options_.quality, &e);
  if (!encoder) {
    fail(asOutputError(e, job_.directory));
    return std::nullopt;
  }
  std::vector<std::uint8_t> band(layout.rowBytes() * kBandRows);
  for (int y = 0; y < layout.height; y += kBandRows) {
    const int n = std::min(kBandRows, layout.height - y);
    if (!rows->readRows(band.data(), n, &e)) {
      fail(unreadable(e));
      return std::nullopt;
    }
    if (!encoder->writeRows(band.data(), n, 0, &e)) {
      fail(asOutputError(e, job_.directory));
      return std::nullopt;
    }
  }
  auto data = encoder->finish(&e);
  if (!data) fail(asOutputError(e, job_.directory));
  return data;
}

// One JPEG file a page, several pages compressed at once, the files placed
// in page order.
void Save::writeJPEGFiles() {
  const auto& providers = job_.providers;
  const int start = providers.size() > 1 ? 1 : 0;
  forEachPageInOrder<foundation::Data>(
      providers.size(), pageThreads(providers.size()), [&] { return cancelledNow(); },
      [&](std::size_t i) { return jpegFile(*providers[i]); },
      [&](std::size_t, foundation::Data& data) {
        const std::string temporary = temporaryPath(job_.directory, ext_);
        target_ = candidate(job_.directory, base_, start, ext_);
        foundation::Error e;
        if (!writeDataFile(temporary, data, &e)) return fail(asOutputError(e, target_));
        data = {};
        if (!place(temporary, start)) return false;
        job_.hooks.done();
        return true;
      });
}

bool Save::writeWhole(const std::string& path, const SOImageProvider& provider) {
  foundation::Error e;
  auto image = provider.loadImage(&e);
  if (!image) return fail(unreadable(e));
  imaging::WriteOptions options = options_;
  options.overwrite = true;  // the temporary name is ours alone
  options.durable = false;   // synced when it is placed
  if (!imaging::writeImage(path, *image, options, &e)) return fail(asOutputError(e, target_));
  job_.hooks.done();
  return true;
}

SaveOutcome Save::run() {
  const auto& providers = job_.providers;
  format_ = job_.parameters.get(kCurrentSelectedFileFormat).stringValue(kDestImagePDFType);
  ext_ = SOMainController::getFileExtensionForFormat(format_);
  base_ = safeBaseName(job_.parameters.get(kDestinationFileName).stringValue("Scan"));
  if (providers.empty()) {
    fail(outputError(kSOMErrorNoImages, "There are no images to save."));
  } else if (ext_.empty()) {
    fail(outputError(kSOMErrorUnknownFormat, "The output format \"" + format_ + "\" is unknown."));
  } else if (int problem = destinationProblem(job_.directory)) {
    fail(writeFailure(kSOMErrorNoDestination, "The destination folder cannot be written to: " + job_.directory, problem,
                      candidate(job_.directory, base_, 0, ext_)));
  }
  // Files are checked before anything is written, so that an unreadable
  // page leaves no file behind; images of the pipeline are made in turn.
  for (std::size_t i = 0; ok_ && i < providers.size(); ++i) {
    foundation::Error e;
    if (!providers[i]->holdsImage() && !imaging::readImageProperties(providers[i]->imagePath(), 0, &e))
      fail(unreadable(e));
  }
  const Range all(providers);
  if (ok_) {
    options_.overwrite = false;
    if (format_ == kDestImagePDFType || format_ == kDestImagePDF_SearchType || format_ == kDestImageRTFType ||
        format_ == kDestImageTXTType) {
      const bool pdf = format_ == kDestImagePDFType;
      const char* multiKey = pdf                                    ? kPDF_MultiPageKey
                             : format_ == kDestImagePDF_SearchType ? kPDFSearch_MultiPageKey
                             : format_ == kDestImageRTFType        ? kRTF_MultiPageKey
                                                                   : kTXT_MultiPageKey;
      auto write = [&](const std::string& path, Range range) {
        return pdf ? writePDF(path, range) : writeRecognized(path, range);
      };
      if (boolParam(multiKey)) writeFile(all, 0, write);
      else
        for (std::size_t i = 0; ok_ && !cancelled_ && i < providers.size(); ++i) writeFile(all.subspan(i, 1), 0, write);
    } else {
      durable_ = true;
      const bool tiff = format_ == kDestImageTIFFType;
      if (tiff) options_.format = imaging::ImageFormat::TIFF;
      if (format_ == kDestImagePNGType) options_.format = imaging::ImageFormat::PNG;
      if (format_ == kDestImageJPEGType) {
        options_.format = imaging::ImageFormat::JPEG;
        options_.quality = job_.parameters.get(kJPEG_ImageQualityKey).doubleValue(0.85);
      }
      if (format_ == kDestImageJPEG2000Type) {
        options_.format = imaging::ImageFormat::JPEG2000;
        options_.quality = job_.parameters.get(kJPEG2000_ImageQualityKey).doubleValue(0.85);
      }
      auto write = [&](const std::string& path, Range range) {
        if (tiff) return writeTIFF(path, range);
        if (cancelledNow()) return false;
        return writeWhole(path, *range[0]);
      };
      if (tiff && boolParam(kTIFF_MultiPageKey)) {
        writeFile(all, 0, write);
      } else if (format_ == kDestImageJPEGType) {
        writeJPEGFiles();
      } else {
        const int start = providers.size() > 1 ? 1 : 0;
        for (std::size_t i = 0; ok_ && !cancelled_ && i < providers.size(); ++i) writeFile(all.subspan(i, 1), start, write);
      }
    }
  }
  SaveOutcome outcome;
  if (cancelled_) {
    // A cancelled save leaves nothing: the files it already put in place go too.
    for (const auto& path : written_) ::unlink(path.c_str());
    outcome.cancelled = true;
    return outcome;
  }
  outcome.ok = ok_;
  outcome.written = std::move(written_);
  outcome.error = std::move(error_);
  return outcome;
}

}  // namespace

foundation::Error outputError(std::int64_t code, const std::string& text,
                              std::shared_ptr<const foundation::Error> underlying) {
  foundation::Dictionary info;
  info.set(foundation::kLocalizedDescriptionKey, text);
  return foundation::Error(kSOMOutputErrorDomain, code, std::move(info), std::move(underlying));
}

std::string temporaryPath(const std::string& directory, const std::string& ext) {
  return foundation::format("%@/.part-%@.%@", directory, foundation::newUUIDString(), ext);
}

SaveOutcome runSave(const SaveJob& job) { return Save(job).run(); }

}  // namespace scanoutput_detail
