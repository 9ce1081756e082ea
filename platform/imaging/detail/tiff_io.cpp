// libtiff handles over our own input and output, page layouts, and the row
// conversions of the TIFF reader and writer.
#include "imaging/detail/tiff_io.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "foundation/dispatch.h"
#include "imaging/detail/codecs.h"
#include "imaging/errors.h"

namespace imaging::detail {

namespace {

// Pages at least this large are compressed strip by strip in parallel.
constexpr std::size_t kParallelPageBytes = std::size_t(4) << 20;
// Upper bound on strips waiting to be written after a submit. Submitting a 33rd makes the encoder
// wait for the oldest, so with strips of about 64 KiB the uncompressed data in flight stays near 2
// MiB.
constexpr std::size_t kStripsInFlight = 32;

using foundation::Error;
using foundation::setError;

// Serves libtiff from the first backend that is set: source, then file, then the output buffer.
// The buffer must be readable too, since libtiff goes back to directories it has written in order
// to link new ones.
tmsize_t tiffRead(thandle_t h, void* buf, tmsize_t n) {
  auto* io = static_cast<TiffIO*>(h);
  if (n < 0) return -1;
  if (io->source) {
    std::int64_t r = io->source->read(io->pos, buf, static_cast<std::size_t>(n));
    // Only bytes really read move the position; an error or an end of data leaves it alone and is
    // passed on to libtiff.
    if (r > 0) io->pos += static_cast<std::uint64_t>(r);
    return static_cast<tmsize_t>(r);
  }
  if (io->file) {
    std::int64_t r = io->file->readAt(io->pos, buf, static_cast<std::size_t>(n));
    if (r > 0) io->pos += static_cast<std::uint64_t>(r);
    return static_cast<tmsize_t>(r);
  }
  if (io->pos >= io->out->size()) return 0;
  // Limits the copy to what is left: with 100 bytes held and the position at 90, a request for 20
  // returns 10. A position at or past the end was answered with 0 above.
  std::size_t count = std::min<std::uint64_t>(static_cast<std::uint64_t>(n), io->out->size() - io->pos);
  std::memcpy(buf, io->out->data() + io->pos, count);
  io->pos += count;
  return static_cast<tmsize_t>(count);
}

// Writes at the current position, which may lie inside existing data, because libtiff returns to
// patch offsets. A TiffIO with neither file nor out refuses the write, as when it has only a
// source.
tmsize_t tiffWrite(thandle_t h, void* buf, tmsize_t n) {
  auto* io = static_cast<TiffIO*>(h);
  if (n < 0) return -1;
  if (io->file) {
    if (!io->file->writeAt(io->pos, buf, static_cast<std::size_t>(n))) return -1;
    io->pos += static_cast<std::uint64_t>(n);
    return n;
  }
  if (!io->out) return -1;
  std::uint64_t end = io->pos + static_cast<std::uint64_t>(n);
  if (end > io->out->size()) {
    // The exception must stop here, since the callers above are C code; libtiff gets -1 as a
    // failed write instead.
    try {
      io->out->resize(end);
    } catch (...) {
      return -1;
    }
  }
  std::memcpy(io->out->data() + io->pos, buf, static_cast<std::size_t>(n));
  io->pos = end;
  return n;
}

std::uint64_t ioSize(const TiffIO& io) {
  if (io.source) return io.source->size();
  if (io.file) return io.file->size();
  return io.out->size();
}

toff_t tiffSeek(thandle_t h, toff_t offset, int whence) {
  auto* io = static_cast<TiffIO*>(h);
  // A whence other than SEEK_SET and SEEK_CUR counts from the end. The addition wraps on purpose:
  // from position 100, an offset of 2^64 - 10 leads to 90. The position may pass the end; a later
  // buffer read there returns 0.
  std::uint64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? io->pos : ioSize(*io);
  // Offsets are unsigned; libtiff passes negative moves as wrapped values.
  io->pos = base + offset;
  return io->pos;
}

// Nothing to release: the TiffIO and its backends belong to whoever opened the handle.
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t h) { return ioSize(*static_cast<TiffIO*>(h)); }
// Returning 0 says that mapping is not available, so libtiff uses the read callback.
int tiffMap(thandle_t, void**, toff_t*) { return 0; }
void tiffUnmap(thandle_t, void*, toff_t) {}

// Keeps the first message, since later ones are often consequences of it. Returning 1 marks the
// message as handled, so libtiff does not pass it to its global handler, which prints.
int tiffError(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* io = static_cast<TiffIO*>(user);
  if (io->message.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    io->message = module && *module ? std::string(module) + ": " + text : std::string(text);
  }
  return 1;
}

// Warnings count as handled and are dropped, so they do not make a page fail.
int tiffWarning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

// Opens a handle over the callbacks above. The address of io is kept both as client data and by
// the error handler, so io must stay in place until the handle is closed. On failure the result is
// null, and io.message has libtiff's reason if it gave one.
TIFF* openTiff(TiffIO& io, const char* mode, tmsize_t maxAlloc) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(opts, tiffError, &io);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, tiffWarning, &io);
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, maxAlloc);
  TIFF* tif = TIFFClientOpenExt("image", mode, &io, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize, tiffMap,
                                tiffUnmap, opts);
  // libtiff copies the options while opening, so they can be freed at once, whether or not it
  // succeeded.
  TIFFOpenOptionsFree(opts);
  return tif;
}

// Here libtiff does its own file access; io only collects error messages, and its position and
// backends are not used. It must still outlive the handle.
TIFF* openTiffFile(const std::string& path, const char* mode, TiffIO& io) {
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  if (!opts) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(opts, tiffError, &io);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, tiffWarning, &io);
  TIFF* tif = TIFFOpenExt(path.c_str(), mode, opts);
  TIFFOpenOptionsFree(opts);
  return tif;
}

// Prefers libtiff's own message, which is more specific; what is the fallback when none was
// recorded.
Error tiffFailure(const TiffIO& io, const char* what) {
  return corrupt("TIFF", io.message.empty() ? std::string(what) : io.message);
}

// Allows 8 bytes per pixel, the size of 16-bit RGBA, within 16 MiB and 8 GiB. A limit of 100
// million pixels gives 800 million bytes, one million is raised to 16 MiB, and 0 (no pixel limit)
// gives 256 MiB.
tmsize_t allocationLimit(std::uint64_t maxPixels) {
  std::uint64_t limit = maxPixels ? maxPixels * 8 : (std::uint64_t(1) << 28);
  return static_cast<tmsize_t>(std::clamp<std::uint64_t>(limit, std::uint64_t(1) << 24, std::uint64_t(1) << 33));
}

// Collects the tags that decide how the page is decoded. Width and height have no default to fall
// back on, so the caller must check them for zero.
Layout readLayout(TIFF* tif) {
  Layout l;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &l.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &l.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &l.bps);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &l.spp);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &l.photometric))
    l.photometric = l.spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &l.planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &l.sampleFormat);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &l.compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &l.orientation);
  // Counts the colour samples of a pixel; whatever follows them is extra. The minimum with spp
  // keeps the count from exceeding the samples that are stored.
  switch (l.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_PALETTE:
    case PHOTOMETRIC_MASK: l.baseComponents = 1; break;
    case PHOTOMETRIC_SEPARATED: l.baseComponents = std::min<int>(4, l.spp); break;
    default: l.baseComponents = std::min<int>(3, l.spp); break;
  }
  std::uint16_t extraCount = 0;
  std::uint16_t* extraTypes = nullptr;
  if (l.spp > l.baseComponents && TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes) &&
      extraCount > 0 && extraTypes) {
    // Only the first extra sample can be alpha. An unspecified type leaves alpha false, so a
    // four-sample RGB page of that kind is treated as opaque.
    l.associatedAlpha = extraTypes[0] == EXTRASAMPLE_ASSOCALPHA;
    l.alpha = l.associatedAlpha || extraTypes[0] == EXTRASAMPLE_UNASSALPHA;
  }
  return l;
}

// Describes the page as stored, not as decoded: a 1-bit page reports 1 bit although its bitmap
// gets 8. The sizes are capped at 2^30 so that they fit an int.
void fillProperties(TIFF* tif, const Layout& l, int pages, ImageProperties& p) {
  p.pixelWidth = static_cast<int>(std::min<std::uint32_t>(l.width, 1u << 30));
  p.pixelHeight = static_cast<int>(std::min<std::uint32_t>(l.height, 1u << 30));
  p.bitsPerComponent = l.bps;
  switch (l.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE: p.colorModel = ColorModel::Gray; break;
    case PHOTOMETRIC_SEPARATED: p.colorModel = ColorModel::CMYK; break;
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB: p.colorModel = ColorModel::Lab; break;
    default: p.colorModel = ColorModel::RGB; break;
  }
  p.hasAlpha = l.alpha;
  // An orientation outside 1 to 8 is reported as 1, the upright default.
  p.orientation = l.orientation >= 1 && l.orientation <= 8 ? l.orientation : 1;
  p.pageCount = pages;
  float xres = 0, yres = 0;
  std::uint16_t unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) &&
      xres > 0 && yres > 0 && (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER)) {
    // Centimetre values are scaled to inches: 118.11 pixels per centimetre times 2.54 is 299.9994,
    // which goes to roundedDPI. Without a usable unit or with a zero resolution the DPI fields
    // stay unchanged.
    double f = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
    p.dpiWidth = roundedDPI(xres * f);
    p.dpiHeight = roundedDPI(yres * f);
  }
}

// True for pages that RowConverter handles: unsigned gray or RGB with interleaved samples of 8 or
// 16 bits, or 1-bit gray with a single sample. With one sample per pixel the planar setting makes
// no difference. Everything else goes through libtiff's RGBA conversion.
bool isDirectLayout(const Layout& l) {
  const bool grayOrRGB = l.photometric == PHOTOMETRIC_MINISBLACK || l.photometric == PHOTOMETRIC_MINISWHITE ||
                         (l.photometric == PHOTOMETRIC_RGB && l.spp >= 3);
  const int extras = l.spp - l.baseComponents;
  return grayOrRGB && l.sampleFormat == SAMPLEFORMAT_UINT && extras >= 0 &&
         (l.planar == PLANARCONFIG_CONTIG || l.spp == 1) &&
         (l.bps == 8 || l.bps == 16 || (l.bps == 1 && l.spp == 1));
}

// Gives the layout of the decoded rows: 1-bit pixels widen to 8 bits, 16 bits stay, and extra
// samples that are not alpha are dropped. Meant for layouts that isDirectLayout accepts.
RowLayout bitmapLayoutOf(const Layout& l) {
  const bool gray = l.baseComponents == 1;
  RowLayout r;
  r.width = static_cast<int>(l.width);
  r.height = static_cast<int>(l.height);
  r.format = withAlpha(gray ? PixelFormat::Gray : PixelFormat::RGB, l.alpha);
  r.bitsPerComponent = l.bps == 16 ? 16 : 8;
  return r;
}

// ---- reading

unsigned RowConverter::get(const std::uint8_t* in, std::size_t index) const {
  // index counts samples, not bytes. 16-bit samples are copied out because the row may not be
  // aligned for them; libtiff has already put them in native byte order.
  if (l_.bps == 8) return in[index];
  std::uint16_t v;
  std::memcpy(&v, in + index * 2, 2);
  return v;
}

// Converts count pixels from the start of in and stores them from pixel x0 of dst, so tiles can
// land in the middle of a row; strips pass 0.
void RowConverter::convert(const std::uint8_t* in, int count, std::uint8_t* dst, int x0) const {
  const int spp = l_.spp, base = l_.baseComponents;
  const bool invert = l_.photometric == PHOTOMETRIC_MINISWHITE;
  if (l_.bps == 1) {
    std::uint8_t* row = dst + x0;
    for (int x = 0; x < count; ++x) {
      // The leftmost pixel is the highest bit: pixel 10 is in byte 1, shifted right by 5. A set
      // bit means white, or black when the page is white-is-zero.
      bool bit = (in[x >> 3] >> (7 - (x & 7))) & 1;
      row[x] = (bit != invert) ? 255 : 0;
    }
    return;
  }
  const std::size_t bytes = l_.bps / 8;
  // Stored as the bitmap keeps them: whole rows at once.
  if (!invert && !l_.alpha && out_ == spp) {
    std::memcpy(dst + std::size_t(x0) * spp * bytes, in, std::size_t(count) * spp * bytes);
    return;
  }
  const unsigned max = l_.bps == 16 ? 65535u : 255u;
  for (int x = 0; x < count; ++x) {
    // Room for up to four colour samples and an alpha.
    unsigned s[5];
    for (int c = 0; c < base; ++c) s[c] = get(in, std::size_t(x) * spp + c);
    if (invert) s[0] = max - s[0];
    // Alpha comes right after the colour samples; further extra samples are skipped because the
    // next pixel starts spp samples on.
    unsigned a = l_.alpha ? get(in, std::size_t(x) * spp + base) : max;
    if (l_.associatedAlpha) {
      // Undoes the premultiplication with rounding, and capped in case a colour exceeds its alpha.
      // 32 bits are enough even at 16-bit depth: 65535 * 65535 + 32767 is 4294868992, just below
      // 2^32. Alpha 0 gives 0 instead of a division by zero.
      for (int c = 0; c < base; ++c) s[c] = a ? std::min(max, (s[c] * max + a / 2) / a) : 0;
    }
    if (l_.alpha) s[base] = a;
    std::uint8_t* q = dst + (std::size_t(x0) + x) * out_ * bytes;
    for (int c = 0; c < out_; ++c) {
      if (bytes == 1) {
        q[c] = static_cast<std::uint8_t>(s[c]);
      } else {
        auto v = static_cast<std::uint16_t>(s[c]);
        std::memcpy(q + c * 2, &v, 2);
      }
    }
  }
}

// Prepares sequential reading of a stripped page and checks its geometry before any data is
// touched. The height must be at least 1, and tif and io must outlive the reader, which keeps
// pointers to them.
bool StripReader::begin(TIFF* tif, TiffIO& io, const Layout& l, Error* error) {
  tif_ = tif;
  io_ = &io;
  l_ = l;
  converter_ = RowConverter(l, componentCount(bitmapLayoutOf(l).format));
  rps_ = l.height;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rps_);
  // A missing tag defaults to a huge value meaning one strip for the page, so the value is cut to
  // the height; 0 becomes 1 to keep the divisions below valid.
  rps_ = std::clamp<std::uint32_t>(rps_, 1, l.height);
  tmsize_t stripSize = TIFFStripSize(tif);
  line_ = TIFFScanlineSize(tif);
  std::uint32_t strips = TIFFNumberOfStrips(tif);
  // Requires enough strips for every row, rounded up: 1000 rows at 300 per strip need (1000 + 299)
  // / 300 = 4. A full strip of lines must also fit the buffer that read indexes into.
  if (stripSize <= 0 || line_ <= 0 || strips < (l.height + rps_ - 1) / rps_ ||
      line_ * static_cast<tmsize_t>(rps_) > stripSize) {
    setError(error, tiffFailure(io, "bad strip layout"));
    return false;
  }
  try {
    strip_.resize(static_cast<std::size_t>(stripSize));
  } catch (const std::bad_alloc&) {
    setError(error, imagingError(kImagingTooLargeError, "Out of memory for a TIFF strip"));
    return false;
  }
  stripIndex_ = 0;
  // An empty current strip makes the first read load strip 0.
  stripFirst_ = stripRows_ = 0;
  next_ = 0;
  return true;
}

// Decodes the next strip into strip_. The last one may be shorter: with 1000 rows at 300 per
// strip, strip 3 starts at row 900 and needs only 100 lines. The position fields change only on
// success.
bool StripReader::loadStrip(Error* error) {
  std::uint32_t first = stripIndex_ * rps_;
  std::uint32_t rows = std::min(rps_, l_.height - first);
  tmsize_t need = line_ * static_cast<tmsize_t>(rows);
  if (TIFFReadEncodedStrip(tif_, stripIndex_, strip_.data(), need) < need || !io_->message.empty()) {
    setError(error, tiffFailure(*io_, "truncated strip"));
    return false;
  }
  stripFirst_ = first;
  stripRows_ = rows;
  ++stripIndex_;
  return true;
}

// Delivers the next count rows, stride bytes apart, and may cross strip borders. Rows come
// strictly in order, with no way back; asking for more than the page has left fails before
// anything is read.
bool StripReader::read(std::uint8_t* rows, std::size_t stride, int count, Error* error) {
  if (count < 0 || next_ + std::uint32_t(count) > l_.height) {
    setError(error, imagingError(kImagingInvalidArgumentError, "No more rows in the TIFF page"));
    return false;
  }
  for (int r = 0; r < count; ++r, ++next_) {
    // Loads a strip only when the next row lies beyond the current one, so a strip read in several
    // calls is decoded once.
    if (next_ >= stripFirst_ + stripRows_ && !loadStrip(error)) return false;
    converter_.convert(strip_.data() + std::size_t(next_ - stripFirst_) * std::size_t(line_), int(l_.width),
                       rows + std::size_t(r) * stride, 0);
  }
  return true;
}

// ---- writing

// One strip compressed on its own: a single-strip file in memory with the
// page's tags, from which the coded bytes are taken. libtiff starts every
// strip afresh (predictor and dictionary), so they are the bytes the page's
// own handle would write.
struct PageEncoder::StripJob {
  // The submitting thread fills raw and rows before the job is queued, and they belong to the
  // worker from then on. The results are read only after done is seen under the mutex.
  std::vector<std::uint8_t> raw;
  std::uint32_t rows = 0;
  std::vector<std::uint8_t> coded;
  std::string message;
  bool done = false;
  bool ok = false;
  std::mutex mutex;
  std::condition_variable finished;

  // Runs on a worker thread. The tags that affect the coding must match those begin gave the page,
  // or the bytes would not decode under the page's directory.
  void encode(std::uint32_t width, std::uint16_t bps, std::uint16_t spp, std::uint16_t photometric,
              std::uint16_t compression, bool alpha) {
    foundation::Data out;
    TiffIO io;
    io.out = &out;
    TIFF* tif = openTiff(io, "w", tmsize_t(1) << 33);
    bool good = false;
    if (tif) {
      TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, width);
      TIFFSetField(tif, TIFFTAG_IMAGELENGTH, rows);
      TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bps);
      TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spp);
      TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
      TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
      TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, photometric);
      TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
      // Must follow the compression tag, since libtiff knows the predictor only once an LZW or
      // Deflate codec is chosen.
      TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
      if (alpha) {
        std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
      }
      TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rows);
      std::uint64_t* offsets = nullptr;
      std::uint64_t* counts = nullptr;
      // The strip's place in the memory file comes from libtiff's own offset and count arrays. The
      // range is checked against the buffer before the copy, and any recorded message counts as
      // failure.
      if (TIFFWriteEncodedStrip(tif, 0, raw.data(), tmsize_t(raw.size())) >= 0 &&
          TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) && TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts) &&
          offsets && counts && offsets[0] + counts[0] <= out.size() && io.message.empty()) {
        try {
          coded.assign(out.begin() + std::ptrdiff_t(offsets[0]), out.begin() + std::ptrdiff_t(offsets[0] + counts[0]));
          good = true;
        } catch (const std::bad_alloc&) {
          io.message = "out of memory";
        }
      }
      // The directory of this file is never needed.
      TIFFCleanup(tif);
    }
    // Frees the uncompressed rows now, because the finished job may wait in the queue behind
    // slower strips.
    std::vector<std::uint8_t>().swap(raw);
    std::lock_guard<std::mutex> lock(mutex);
    // Filled on success too, but read only when ok is false.
    message = io.message.empty() ? std::string("a strip could not be compressed") : io.message;
    ok = good;
    done = true;
    finished.notify_all();
  }
};

// Hands the collected rows to the global queue as one job and starts an empty strip. It returns
// false only if an older strip then fails to compress or to be written.
bool PageEncoder::submitStrip(Error* error) {
  auto job = std::make_shared<StripJob>();
  // Moves the rows without copying them; strip_ is left empty and gets its capacity back below.
  job->raw.swap(strip_);
  job->rows = stripRows_;
  stripRows_ = 0;
  strip_.reserve(job->raw.size());
  // The values are copied for the lambda, which therefore never touches the encoder. The shared
  // job stays alive until the worker is done, even if the encoder has given up after an error.
  std::uint32_t width = std::uint32_t(in_.width);
  std::uint16_t bps = std::uint16_t(outBits_), spp = std::uint16_t(componentCount(outFormat_));
  std::uint16_t photometric = isGray(outFormat_) ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB;
  std::uint16_t compression = compression_;
  bool alpha = hasAlpha(outFormat_);
  foundation::DispatchQueue::global()->async(
      [job, width, bps, spp, photometric, compression, alpha] { job->encode(width, bps, spp, photometric, compression, alpha); });
  inFlight_.push_back(std::move(job));
  // Enough strips on their way to keep every thread busy, and no more.
  while (inFlight_.size() > kStripsInFlight)
    if (!writeOldestStrip(error)) return false;
  return true;
}

// Waits for the job at the front and writes its bytes. Jobs finish in any order, but taking them
// first in, first out keeps nextStrip_ in step with the rows.
bool PageEncoder::writeOldestStrip(Error* error) {
  std::shared_ptr<StripJob> job = std::move(inFlight_.front());
  inFlight_.pop_front();
  {
    std::unique_lock<std::mutex> lock(job->mutex);
    job->finished.wait(lock, [&] { return job->done; });
  }
  if (!job->ok) {
    setError(error, imagingError(kImagingEncodeError, "TIFF encoding failed: " + job->message));
    return false;
  }
  // The raw call stores the bytes as they are; the page's handle must not compress them again.
  if (TIFFWriteRawStrip(tif_, nextStrip_++, job->coded.data(), tmsize_t(job->coded.size())) < 0) {
    setError(error, encodeFailure());
    return false;
  }
  return true;
}

Error PageEncoder::encodeFailure() const {
  return imagingError(kImagingEncodeError, "TIFF encoding failed: " + io_->message);
}

// Sets up the encoder for one page: picks the output format and codec, writes the tags, then sizes
// the strips and buffers. It must come before writeRow and end, and resets the row and strip state
// so that an encoder can start a new page.
bool PageEncoder::begin(TIFF* tif, TiffIO& io, const RowLayout& layout, const ImageProperties& properties,
                        std::size_t index, std::size_t count, const WriteOptions& options, Error* error) {
  tif_ = tif;
  io_ = &io;
  in_ = layout;
  rows_ = 0;
  if (layout.width < 1 || layout.height < 1 || (layout.bitsPerComponent != 8 && layout.bitsPerComponent != 16)) {
    setError(error, imagingError(kImagingInvalidArgumentError, "Cannot write an empty or odd page"));
    return false;
  }
  std::uint16_t compression = COMPRESSION_LZW;
  switch (options.tiffCompression) {
    case TiffCompression::None: compression = COMPRESSION_NONE; break;
    case TiffCompression::LZW: compression = COMPRESSION_LZW; break;
    case TiffCompression::Deflate: compression = COMPRESSION_ADOBE_DEFLATE; break;
    case TiffCompression::JPEG: compression = COMPRESSION_JPEG; break;
  }
  const bool gray = isGray(layout.format);
  bilevel_ = options.bilevel && gray;
  outFormat_ = layout.format;
  outBits_ = layout.bitsPerComponent;
  // Bilevel output overrides the chosen compression with group 4. Rows are first brought to 8-bit
  // gray without alpha, which writeRow then thresholds. The option has no effect on colour pages.
  if (bilevel_) {
    outFormat_ = PixelFormat::Gray;
    outBits_ = 8;
    compression = COMPRESSION_CCITTFAX4;
  } else if (compression == COMPRESSION_JPEG && (layout.bitsPerComponent != 8 || hasAlpha(layout.format))) {
    // JPEG takes neither 16-bit samples nor alpha here, so such rows are reduced to 8-bit gray or
    // RGB.
    outFormat_ = gray ? PixelFormat::Gray : PixelFormat::RGB;
    outBits_ = 8;
  }
  convert_ = outFormat_ != layout.format || outBits_ != layout.bitsPerComponent;
  // Only codecs change the row they are given (predictors); stored rows are
  // copied as they are.
  copyRows_ = compression != COMPRESSION_NONE;
  const int w = layout.width, h = layout.height;
  const int spp = componentCount(outFormat_);
  const int bps = bilevel_ ? 1 : outBits_;
  const bool jpeg = compression == COMPRESSION_JPEG;

  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(w));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(h));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, std::uint16_t(bps));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(spp));
  TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  // Set before the quality, colour mode and predictor tags, which libtiff accepts only once their
  // codec is active.
  TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
  if (bilevel_) {
    // White is zero, so a set bit is black; writeRow sets its bits accordingly.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  } else if (jpeg && !gray) {
    // The file stores YCbCr, while the RGB colour mode set below lets writeRow pass RGB rows and
    // leaves the conversion to the codec.
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
  } else {
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, gray ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
  }
  if (jpeg) {
    // Maps 0.0 to 1.0 onto whole percent: 0.75 becomes 75, and 0 is raised to 1.
    int quality = static_cast<int>(std::lround(std::clamp(options.quality, 0.0, 1.0) * 100));
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, std::clamp(quality, 1, 100));
    if (!gray) TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  } else if (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE) {
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  }
  if (hasAlpha(outFormat_)) {
    std::uint16_t extra = EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  const int orientation = properties.orientation;
  TIFFSetField(tif, TIFFTAG_ORIENTATION, std::uint16_t(orientation >= 1 && orientation <= 8 ? orientation : 1));
  if (properties.hasResolution()) {
    TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(properties.dpiWidth));
    TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(properties.dpiHeight));
    TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  // Page numbers are written only when the file does not have exactly one page; index counts from
  // 0.
  if (count != 1) {
    TIFFSetField(tif, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tif, TIFFTAG_PAGENUMBER, std::uint16_t(index), std::uint16_t(count));
  }
  // Strips of about 64 KiB (1 MiB when stored as they are, which readers
  // take in smaller pieces anyway); JPEG's chroma subsampling wants multiples
  // of 16 rows; group 4 is one strip.
  std::size_t outRowBytes = std::size_t(w) * spp * (outBits_ / 8);
  // Packed bits round up to whole bytes: 1001 pixels take 126.
  std::size_t lineBytes = bilevel_ ? (std::size_t(w) + 7) / 8 : outRowBytes;
  std::size_t stripBytes = compression == COMPRESSION_NONE ? std::size_t(1) << 20 : std::size_t(65536);
  // An 8-bit RGB page 1000 pixels wide has lines of 3000 bytes, so 65536 / 3000 gives 21 rows,
  // which JPEG rounds down to 16. A line longer than the target still gets one row per strip.
  std::uint32_t rows = static_cast<std::uint32_t>(std::max<std::size_t>(1, stripBytes / std::max<std::size_t>(1, lineBytes)));
  if (jpeg) rows = std::max<std::uint32_t>(16, rows / 16 * 16);
  if (bilevel_) rows = std::uint32_t(h);
  rowsPerStrip_ = std::min<std::uint32_t>(rows, std::uint32_t(h));
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip_);
  compression_ = compression;
  // Only LZW and Deflate pages of at least 4 MiB uncompressed take the parallel path; the others
  // go through TIFFWriteScanline row by row.
  parallel_ = (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE) &&
              outRowBytes * std::size_t(h) >= kParallelPageBytes;
  stripRows_ = 0;
  nextStrip_ = 0;
  inFlight_.clear();
  try {
    converted_.assign(convert_ ? outRowBytes : 0, 0);
    line_.assign(lineBytes, 0);
    strip_.clear();
    if (parallel_) strip_.reserve(outRowBytes * rowsPerStrip_);
  } catch (const std::bad_alloc&) {
    setError(error, imagingError(kImagingTooLargeError, "Out of memory for a TIFF row"));
    return false;
  }
  return true;
}

// Takes the next row in the input layout, converts it if needed, and either collects it for a
// parallel strip or writes it at once. Rows must come from top to bottom.
bool PageEncoder::writeRow(const std::uint8_t* row, Error* error) {
  if (rows_ >= in_.height) {
    setError(error, imagingError(kImagingInvalidArgumentError, "More rows than the TIFF page holds"));
    return false;
  }
  const std::uint8_t* src = row;
  if (convert_) {
    convertRow(row, in_.format, in_.bitsPerComponent, converted_.data(), outFormat_, outBits_, in_.width);
    src = converted_.data();
  }
  if (parallel_) {
    // Here line_ serves only for its size, which equals a full output row because bilevel pages
    // never take the parallel path.
    strip_.insert(strip_.end(), src, src + line_.size());
    ++rows_;
    // A strip is submitted as soon as it is full; until then the row has merely been stored and
    // the call succeeds.
    return ++stripRows_ < rowsPerStrip_ || submitStrip(error);
  }
  // libtiff may change the row it is given (predictors), so it gets a copy.
  std::uint8_t* line = line_.data();
  if (bilevel_) {
    // The loop below only sets bits, so the previous row must be cleared first. Values under 128
    // become black: pixel 10 sets mask 0x20 in byte 1.
    std::fill(line_.begin(), line_.end(), 0);
    for (int x = 0; x < in_.width; ++x)
      if (src[x] < 128) line_[std::size_t(x) >> 3] |= std::uint8_t(0x80 >> (x & 7));
  } else if (copyRows_) {
    std::memcpy(line_.data(), src, line_.size());
  } else {
    line = const_cast<std::uint8_t*>(src);  // read only, without a codec
  }
  if (TIFFWriteScanline(tif_, line, std::uint32_t(rows_), 0) < 0) {
    setError(error, encodeFailure());
    return false;
  }
  ++rows_;
  return true;
}

// Finishes the page; the handle is then ready for the next one. At least one row must have been
// written.
bool PageEncoder::end(Error* error) {
  if (rows_ == 0) {
    setError(error, imagingError(kImagingInvalidArgumentError, "A TIFF page needs at least one row"));
    return false;
  }
  if (parallel_) {
    // Sends the last, partly filled strip, then drains the queue, since every strip must be in the
    // file before the directory that records its offset and size.
    if (stripRows_ > 0 && !submitStrip(error)) return false;
    while (!inFlight_.empty())
      if (!writeOldestStrip(error)) return false;
  }
  // A page that ended early is as long as its rows.
  if (rows_ < in_.height) TIFFSetField(tif_, TIFFTAG_IMAGELENGTH, std::uint32_t(rows_));
  // Writes the tags and strip tables and starts a fresh directory in the handle. A message
  // recorded earlier fails the page here even if the directory itself was written.
  if (!TIFFWriteDirectory(tif_) || !io_->message.empty()) {
    setError(error, encodeFailure());
    return false;
  }
  return true;
}

}  // namespace imaging::detail
