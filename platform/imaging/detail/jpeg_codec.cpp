// JPEG on libjpeg: density in the JFIF header, orientation (and a copy of the
// resolution) in an EXIF APP1 segment that our own EXIF code writes and
// reads; CMYK files are read as RGB; reduced-size decoding for thumbnails.
// libjpeg's fatal errors longjmp back into an error.
#include <stdio.h>  // jpeglib.h needs FILE and size_t first

#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "foundation/strings.h"
#include "imaging/detail/codecs.h"
#include "imaging/detail/exif.h"
#include "imaging/errors.h"
#include "imaging/jpeg_stream.h"

namespace imaging::detail {

namespace {

using foundation::Error;
using foundation::setError;

constexpr std::size_t kInputBufferSize = 64 * 1024;
// Progressive files with more scans than this are refused: each scan costs a
// pass over the whole coefficient buffer.
constexpr int kMaxScans = 1000;

// libjpeg only knows pub and hands it back through cinfo->err. The callbacks cast that pointer to
// ErrorManager, which works only while pub stays the first member.
struct ErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  bool truncated;
};

// libjpeg's code goes on as if error_exit cannot return, so this must jump. The text is formatted
// first, because the code that lands after the jump reads only message. The function that armed
// jump must still be running.
[[noreturn]] void jpegErrorExit(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<ErrorManager*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

// Replaces libjpeg's default, which prints to stderr. Negative levels are warnings, the rest trace
// output; everything except the end-of-data warning is dropped and decoding carries on.
void jpegEmitMessage(j_common_ptr cinfo, int level) {
  // A premature end of data is only a warning to libjpeg, which pads the
  // image with gray; to us it is a damaged file.
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<ErrorManager*>(cinfo->err)->truncated = true;
}

// libjpeg calls this repeatedly while it takes in the scans of a multi-scan file, so the limit
// acts during jpeg_start_decompress, before any row comes out. Scan 1000 still passes, scan 1001
// jumps. The message is written by hand because this path bypasses jpegErrorExit.
void jpegProgress(j_common_ptr cinfo) {
  if (cinfo->is_decompressor) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) {
      cinfo->err->msg_code = JERR_NOT_COMPILED;
      std::snprintf(reinterpret_cast<ErrorManager*>(cinfo->err)->message, JMSG_LENGTH_MAX, "too many scans");
      std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
    }
  }
}

// pub comes first for the same cast as in ErrorManager. pos is the source offset just past what
// buffer holds, that is, where the next read starts; fillInput and skipInput both rely on this.
struct SourceManager {
  jpeg_source_mgr pub;
  ByteSource* source;
  std::uint64_t pos;
  JOCTET* buffer;
};

const JOCTET kFakeEOI[2] = {0xFF, JPEG_EOI};

// Nothing to do: decodeUnderJump leaves bytes_in_buffer at 0, so the first byte libjpeg wants goes
// through fillInput.
void initSource(j_decompress_ptr) {}

// Returning FALSE would tell libjpeg to suspend and wait for more data, which the callers here do
// not handle. So it ends in TRUE with at least one byte available, or leaves through ERREXIT.
boolean fillInput(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
  std::int64_t n = src->source->read(src->pos, src->buffer, kInputBufferSize);
  if (n < 0) ERREXIT(cinfo, JERR_FILE_READ);
  if (n == 0) {
    // The warning reaches jpegEmitMessage, which sets truncated. The made-up end marker then lets
    // libjpeg finish normally instead of asking for input forever, and decodeUnderJump rejects the
    // result by the flag.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->pub.next_input_byte = kFakeEOI;
    src->pub.bytes_in_buffer = 2;
    return TRUE;
  }
  src->pos += static_cast<std::uint64_t>(n);
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = static_cast<std::size_t>(n);
  return TRUE;
}

void skipInput(j_decompress_ptr cinfo, long count) {
  auto* src = reinterpret_cast<SourceManager*>(cinfo->src);
  if (count <= 0) return;
  auto n = static_cast<std::size_t>(count);
  if (n <= src->pub.bytes_in_buffer) {
    src->pub.next_input_byte += n;
    src->pub.bytes_in_buffer -= n;
    return;
  }
  // The buffered bytes count towards the skip and only the remainder moves pos. With 100 bytes
  // buffered and 300 to skip, pos grows by 200. The emptied buffer makes libjpeg call fillInput,
  // which reads from the new place.
  n -= src->pub.bytes_in_buffer;
  src->pub.bytes_in_buffer = 0;
  src->pos += n;
}

// Nothing to release: the buffer belongs to libjpeg's permanent pool and goes with
// jpeg_destroy_decompress.
void termSource(j_decompress_ptr) {}

// Owned by decodeJPEG, outside the function that calls setjmp, so the destructor runs whether
// decoding returned or jumped. created keeps it from destroying a struct that was never set up.
struct Decompressor {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  SourceManager src;
  jpeg_progress_mgr progress;
  bool created = false;
  ~Decompressor() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

// JFIF density takes precedence and EXIF resolution only fills a gap, while orientation comes from
// EXIF alone. The first EXIF segment that parses ends the search; one that doesn't is passed over
// for the next.
void readMarkers(jpeg_decompress_struct& cinfo, ImageProperties& p) {
  if (cinfo.saw_JFIF_marker && cinfo.X_density > 0 && cinfo.Y_density > 0 &&
      (cinfo.density_unit == 1 || cinfo.density_unit == 2)) {
    // Unit 2 is dots per centimetre: 118 becomes 118 * 2.54 = 299.72 dots per inch. Unit 0 gives
    // only an aspect ratio, so the condition above leaves it out.
    double f = cinfo.density_unit == 2 ? 2.54 : 1.0;
    p.dpiWidth = roundedDPI(cinfo.X_density * f, f);
    p.dpiHeight = roundedDPI(cinfo.Y_density * f, f);
  }
  for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 1 || m->data_length < sizeof kExifSegmentPrefix ||
        std::memcmp(m->data, kExifSegmentPrefix, sizeof kExifSegmentPrefix) != 0)
      continue;
    auto exif = parseExif(std::span<const std::uint8_t>(m->data + sizeof kExifSegmentPrefix,
                                                         m->data_length - sizeof kExifSegmentPrefix));
    if (!exif) continue;
    if (exif->orientation) p.orientation = exif->orientation;
    if (!p.hasResolution() && exif->dpiWidth > 0) {
      p.dpiWidth = roundedDPI(exif->dpiWidth);
      p.dpiHeight = roundedDPI(exif->dpiHeight);
    }
    break;
  }
}

// Once 255 means no ink, each channel is the product of its ink and black, scaled back to 0..255.
// Adding 127 rounds to nearest: 128 and 128 give (16384 + 127) / 255 = 64. An uninverted cyan of
// 51 without black becomes 204 * 255, hence red 204.
void cmykToRGB(const std::uint8_t* in, std::uint8_t* out, unsigned width, bool inverted) {
  for (unsigned x = 0; x < width; ++x) {
    unsigned c = in[4 * x], m = in[4 * x + 1], y = in[4 * x + 2], k = in[4 * x + 3];
    // Adobe's files store inverted inks: 255 means no ink.
    if (!inverted) { c = 255 - c; m = 255 - m; y = 255 - y; k = 255 - k; }
    out[3 * x] = static_cast<std::uint8_t>((c * k + 127) / 255);
    out[3 * x + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    out[3 * x + 2] = static_cast<std::uint8_t>((y * k + 127) / 255);
  }
}

// Kept apart from decodeUnderJump because the result of Bitmap::create has a destructor. It is
// gone before this returns, and no libjpeg call happens in between that could jump over it.
bool allocate(Bitmap& bitmap, unsigned width, unsigned height, PixelFormat format, std::vector<std::uint8_t>& cmykRow,
              bool cmyk, Error* error) {
  auto b = Bitmap::create(static_cast<int>(width), static_cast<int>(height), format, 8, 0, error);
  if (!b) return false;
  bitmap = std::move(*b);
  if (cmyk) cmykRow.resize(std::size_t(width) * 4);
  return true;
}

// Runs under the error manager's jump buffer: only trivially destructible
// locals, and every object with a destructor comes from the caller.
bool decodeUnderJump(Decompressor& d, const DecodeRequest& request, ImageProperties& properties, Bitmap* bitmap,
                     std::vector<std::uint8_t>& cmykRow, Error* error) {
  jpeg_decompress_struct& cinfo = d.cinfo;
  // A fatal error in any libjpeg call below comes back here with a nonzero value. The message is
  // already in d.err, and the caller cleans up.
  if (setjmp(d.err.jump)) return false;
  // This call clears the struct except for a few fields such as err. The error manager must
  // therefore be attached before it, and the source and progress monitor after it.
  jpeg_create_decompress(&cinfo);
  d.created = true;
  // Budget for libjpeg's memory manager, mainly whole-image coefficient buffers: 8 bytes per
  // permitted pixel, at least 8 MiB and at most 16 GiB. A limit of 50 million pixels gives 400 MB.
  cinfo.mem->max_memory_to_use = static_cast<long>(std::min<std::uint64_t>(
      std::max<std::uint64_t>(request.maxPixels, 1u << 20) * 8, std::uint64_t(1) << 34));
  d.src.pub.init_source = initSource;
  d.src.pub.fill_input_buffer = fillInput;
  d.src.pub.skip_input_data = skipInput;
  d.src.pub.resync_to_restart = jpeg_resync_to_restart;
  d.src.pub.term_source = termSource;
  d.src.pub.bytes_in_buffer = 0;
  d.src.pub.next_input_byte = nullptr;
  d.src.buffer = static_cast<JOCTET*>(
      (*cinfo.mem->alloc_small)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_PERMANENT, kInputBufferSize));
  cinfo.src = &d.src.pub;
  d.progress.progress_monitor = jpegProgress;
  cinfo.progress = &d.progress;
  // Must precede jpeg_read_header, since libjpeg discards APP1 segments unless told to keep them.
  // 0xFFFF is enough for a whole segment.
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || d.err.truncated) {
    std::snprintf(d.err.message, sizeof d.err.message, "truncated header");
    return false;
  }
  // These are the stored dimensions, taken before any scaling, so a reduced decode still reports
  // the full size.
  properties.pixelWidth = static_cast<int>(cinfo.image_width);
  properties.pixelHeight = static_cast<int>(cinfo.image_height);
  properties.bitsPerComponent = cinfo.data_precision;
  properties.hasAlpha = false;
  properties.pageCount = 1;
  const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
  const bool gray = cinfo.jpeg_color_space == JCS_GRAYSCALE;
  properties.colorModel = cmyk ? ColorModel::CMYK : gray ? ColorModel::Gray : ColorModel::RGB;
  readMarkers(cinfo, properties);
  if (!bitmap) return true;
  // Comes before jpeg_start_decompress, which may allocate for the whole image. Here the reason
  // for failure goes into error, not d.err.message.
  if (!checkPixelLimit(cinfo.image_width, cinfo.image_height, request.maxPixels, error)) return false;

  // libjpeg turns YCCK into CMYK but not into RGB, so both kinds are requested as CMYK and
  // cmykToRGB does the rest row by row.
  cinfo.out_color_space = cmyk ? JCS_CMYK : gray ? JCS_GRAYSCALE : JCS_RGB;
  cinfo.scale_num = 1;
  cinfo.scale_denom = 1;
  if (request.maxPixelSize > 0) {
    unsigned longer = std::max(cinfo.image_width, cinfo.image_height);
    // Picks the strongest reduction that still leaves the longer side at least as large as
    // requested. For 4000 pixels and a request of 600, 1/8 gives 500, too small, and 1/4 gives
    // 1000, so 4 is chosen. The bitmap can thus exceed maxPixelSize; if even 1/2 is too small,
    // full size stays.
    for (unsigned denom = 8; denom > 1; denom /= 2) {
      if ((longer + denom - 1) / denom >= unsigned(request.maxPixelSize)) {
        cinfo.scale_denom = denom;
        break;
      }
    }
  }
  jpeg_start_decompress(&cinfo);
  const unsigned w = cinfo.output_width, h = cinfo.output_height;
  if (!allocate(*bitmap, w, h, gray ? PixelFormat::Gray : PixelFormat::RGB, cmykRow, cmyk, error)) return false;
  while (cinfo.output_scanline < h) {
    // Taken before the read, because jpeg_read_scanlines advances output_scanline and cmykToRGB
    // still needs this row's number.
    unsigned y = cinfo.output_scanline;
    JSAMPROW row = cmyk ? cmykRow.data() : bitmap->row(static_cast<int>(y));
    if (jpeg_read_scanlines(&cinfo, &row, 1) != 1) break;
    if (cmyk) cmykToRGB(cmykRow.data(), bitmap->row(static_cast<int>(y)), w, cinfo.saw_Adobe_marker);
  }
  if (d.err.truncated || cinfo.output_scanline < h) {
    std::snprintf(d.err.message, sizeof d.err.message, "premature end of data");
    return false;
  }
  jpeg_finish_decompress(&cinfo);
  // Checked again because jpeg_finish_decompress reads on to the end marker. A file with all its
  // rows but cut off before that marker sets the flag only here, and is refused too.
  if (d.err.truncated) {
    std::snprintf(d.err.message, sizeof d.err.message, "premature end of data");
    return false;
  }
  return true;
}

}  // namespace

// A null bitmap asks for the properties only. On failure the bitmap is reset, so no half-decoded
// picture gets out, but properties may already be filled in.
bool decodeJPEG(ByteSource& source, const DecodeRequest& request, ImageProperties& properties, Bitmap* bitmap,
                Error* error) {
  Decompressor d;
  std::memset(&d.cinfo, 0, sizeof d.cinfo);
  // Zeroing makes truncated false and message empty; the error path below tests message[0] to see
  // whether there is any text.
  std::memset(&d.err, 0, sizeof d.err);
  std::memset(&d.src, 0, sizeof d.src);
  std::memset(&d.progress, 0, sizeof d.progress);
  d.cinfo.err = jpeg_std_error(&d.err.pub);
  d.err.pub.error_exit = jpegErrorExit;
  d.err.pub.emit_message = jpegEmitMessage;
  d.src.source = &source;
  std::vector<std::uint8_t> cmykRow;
  Error inner;
  if (!decodeUnderJump(d, request, properties, bitmap, cmykRow, &inner)) {
    if (bitmap) *bitmap = Bitmap();
    // inner is set when a check of ours failed, such as the pixel limit, and is passed on
    // unchanged. Otherwise the failure came from libjpeg or the data and is reported as
    // corruption.
    setError(error, !inner.domain().empty() ? inner : corrupt("JPEG", d.err.message[0] ? d.err.message : "error"));
    return false;
  }
  return true;
}

namespace {

struct DestinationManager {
  jpeg_destination_mgr pub;
  foundation::Data* out;
  JOCTET buffer[64 * 1024];
};

void initDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<DestinationManager*>(cinfo->dest);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = sizeof dest->buffer;
}

// The whole buffer is written whatever free_in_buffer says: libjpeg calls this when the buffer is
// full and does not keep the two pub fields current at that moment.
boolean emptyOutput(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<DestinationManager*>(cinfo->dest);
  if (!appendBytes(*dest->out, dest->buffer, sizeof dest->buffer)) ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = sizeof dest->buffer;
  return TRUE;
}

// Writes just the used part of the last buffer: with 60000 of 65536 bytes free, 5536 are appended.
void termDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<DestinationManager*>(cinfo->dest);
  if (!appendBytes(*dest->out, dest->buffer, sizeof dest->buffer - dest->pub.free_in_buffer))
    ERREXIT(cinfo, JERR_OUT_OF_MEMORY);
}

struct Compressor {
  jpeg_compress_struct cinfo;
  ErrorManager err;
  DestinationManager dest;
  bool created = false;
  ~Compressor() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

}  // namespace

}  // namespace imaging::detail

namespace imaging {

using detail::Compressor;

// Holds pointers into itself: cinfo.err and cinfo.dest point into c, and dest.out points to out.
// It must stay where it was allocated; moving the unique_ptr around is fine.
struct JpegRowEncoder::State {
  Compressor c;
  foundation::Data out;
  RowLayout layout;
  PixelFormat target = PixelFormat::RGB;
  std::vector<std::uint8_t> converted;  // one row in the target layout
  bool failed = false;
  bool finished = false;

  // Ends the encoder for good, as the compressor cannot continue after a jump. It returns false so
  // that callers can chain it after a failed step.
  bool fail(foundation::Error* error) {
    failed = true;
    foundation::setError(error, imagingError(kImagingEncodeError, std::string("JPEG encoding failed: ") + c.err.message));
    return false;
  }
};

namespace {

constexpr int kFullChromaQuality = 90;

// The order matters: creating clears the struct, so dest follows it; the defaults depend on
// in_color_space and would overwrite quality and sampling set earlier.
bool startUnderJump(JpegRowEncoder::State& s, const ImageProperties& properties, int quality,
                    const std::vector<std::uint8_t>& exif) {
  jpeg_compress_struct& cinfo = s.c.cinfo;
  if (setjmp(s.c.err.jump)) return false;
  jpeg_create_compress(&cinfo);
  s.c.created = true;
  s.c.dest.pub.init_destination = detail::initDestination;
  s.c.dest.pub.empty_output_buffer = detail::emptyOutput;
  s.c.dest.pub.term_destination = detail::termDestination;
  cinfo.dest = &s.c.dest.pub;
  const bool gray = s.target == PixelFormat::Gray;
  cinfo.image_width = static_cast<JDIMENSION>(s.layout.width);
  cinfo.image_height = static_cast<JDIMENSION>(s.layout.height);
  cinfo.input_components = gray ? 1 : 3;
  cinfo.in_color_space = gray ? JCS_GRAYSCALE : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, quality, TRUE);
  // At high quality colour keeps its full resolution: halved chroma would
  // blur every sharp colour edge whatever the quality.
  if (!gray && quality >= kFullChromaQuality)
    for (int i = 0; i < cinfo.num_components; ++i) cinfo.comp_info[i].h_samp_factor = cinfo.comp_info[i].v_samp_factor = 1;
  cinfo.write_JFIF_header = TRUE;
  if (properties.hasResolution()) {
    cinfo.density_unit = 1;  // dots per inch
    // The JFIF field has 16 bits, and zero would not count as a density when read back, so 0.4 dpi
    // is stored as 1.
    cinfo.X_density = static_cast<UINT16>(std::clamp<long>(std::lround(properties.dpiWidth), 1, 65535));
    cinfo.Y_density = static_cast<UINT16>(std::clamp<long>(std::lround(properties.dpiHeight), 1, 65535));
  }
  jpeg_start_compress(&cinfo, TRUE);
  // Extra markers may only be written between jpeg_start_compress and the first row. The JFIF
  // header is already out by then, so EXIF follows it.
  if (!exif.empty()) jpeg_write_marker(&cinfo, JPEG_APP0 + 1, exif.data(), static_cast<unsigned>(exif.size()));
  return true;
}

bool writeUnderJump(JpegRowEncoder::State& s, const std::uint8_t* rows, int count, std::size_t stride) {
  // Armed anew in each of these functions: a jump buffer is dead once the function that called
  // setjmp has returned.
  if (setjmp(s.c.err.jump)) return false;
  const bool direct = s.layout.format == s.target && s.layout.bitsPerComponent == 8;
  for (int i = 0; i < count; ++i) {
    const std::uint8_t* row = rows + std::size_t(i) * stride;
    if (!direct) {
      convertRow(row, s.layout.format, s.layout.bitsPerComponent, s.converted.data(), s.target, 8, s.layout.width);
      row = s.converted.data();
    }
    // libjpeg only reads the row, whatever its pointer type says.
    JSAMPROW r = const_cast<JSAMPROW>(row);
    jpeg_write_scanlines(&s.c.cinfo, &r, 1);
  }
  return true;
}

// Finishing flushes the remaining data and calls termDestination, so running out of memory can
// still jump from here.
bool finishUnderJump(JpegRowEncoder::State& s) {
  if (setjmp(s.c.err.jump)) return false;
  jpeg_finish_compress(&s.c.cinfo);
  return true;
}

}  // namespace

JpegRowEncoder::JpegRowEncoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
JpegRowEncoder::~JpegRowEncoder() = default;

std::unique_ptr<JpegRowEncoder> JpegRowEncoder::create(const RowLayout& layout, const ImageProperties& properties,
                                                       double quality, foundation::Error* error) {
  if (layout.width <= 0 || layout.height <= 0 || layout.width > 65500 || layout.height > 65500) {
    foundation::setError(error, imagingError(kImagingInvalidArgumentError,
                                             "JPEG files are at least 1 and at most 65500 pixels on a side"));
    return nullptr;
  }
  auto s = std::make_unique<State>();
  s->layout = layout;
  // JPEG has no alpha, so rows are stored with one or three components and writeRows converts
  // whatever differs.
  s->target = isGray(layout.format) ? PixelFormat::Gray : PixelFormat::RGB;
  s->converted.resize(std::size_t(layout.width) * componentCount(s->target));
  std::memset(&s->c.cinfo, 0, sizeof s->c.cinfo);
  std::memset(&s->c.err, 0, sizeof s->c.err);
  s->c.cinfo.err = jpeg_std_error(&s->c.err.pub);
  s->c.err.pub.error_exit = detail::jpegErrorExit;
  s->c.err.pub.emit_message = detail::jpegEmitMessage;
  s->c.dest.out = &s->out;
  std::vector<std::uint8_t> exif;
  const int orientation = properties.orientation;
  // Orientation 1 is the upright default and needs no EXIF segment; values outside 1 to 8 are
  // dropped. Resolution is still written to the JFIF header either way.
  if (orientation >= 2 && orientation <= 8) {
    exif.assign(std::begin(detail::kExifSegmentPrefix), std::end(detail::kExifSegmentPrefix));
    auto tiff = detail::buildExif(orientation, properties.dpiWidth, properties.dpiHeight);
    exif.insert(exif.end(), tiff.begin(), tiff.end());
  }
  // Maps 0..1 to libjpeg's 1..100: 0.9 becomes 90, which already keeps full chroma, and 0.003
  // rounds to 0 and is raised to 1.
  const int q = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
  if (!startUnderJump(*s, properties, std::clamp(q, 1, 100), exif)) {
    s->fail(error);
    return nullptr;
  }
  return std::unique_ptr<JpegRowEncoder>(new JpegRowEncoder(std::move(s)));
}

bool JpegRowEncoder::writeRows(const std::uint8_t* rows, int count, std::size_t stride, foundation::Error* error) {
  State& s = *state_;
  // Negative counts are caught before the unsigned cast. At row 96 of 100, four more rows pass and
  // five are refused. A refusal here does not set failed, so the caller may try again with fewer
  // rows.
  if (s.failed || s.finished || count < 0 ||
      JDIMENSION(count) > s.c.cinfo.image_height - s.c.cinfo.next_scanline) {
    foundation::setError(error, imagingError(kImagingInvalidArgumentError, "More rows than the JPEG page has"));
    return false;
  }
  // A stride of 0 stands for rows packed without padding.
  if (stride == 0) stride = s.layout.rowBytes();
  return writeUnderJump(s, rows, count, stride) || s.fail(error);
}

std::optional<foundation::Data> JpegRowEncoder::finish(foundation::Error* error) {
  State& s = *state_;
  if (s.failed || s.finished || s.c.cinfo.next_scanline < s.c.cinfo.image_height) {
    foundation::setError(error, imagingError(kImagingInvalidArgumentError, "The JPEG page is not complete"));
    return std::nullopt;
  }
  if (!finishUnderJump(s)) {
    s.fail(error);
    return std::nullopt;
  }
  // The bytes are moved out next, so any later writeRows or finish must be refused.
  s.finished = true;
  return std::move(s.out);
}

}  // namespace imaging

namespace imaging::detail {

bool encodeJPEG(const Image& image, const WriteOptions& options, foundation::Data& out, Error* error) {
  const Bitmap& bitmap = image.bitmap;
  auto encoder = JpegRowEncoder::create({bitmap.width(), bitmap.height(), bitmap.format(), bitmap.bitsPerComponent()},
                                        image.properties, options.quality, error);
  if (!encoder || !encoder->writeRows(bitmap.data(), bitmap.height(), bitmap.stride(), error)) return false;
  auto data = encoder->finish(error);
  if (!data) return false;
  // An empty out takes over the buffer without a copy; otherwise the JPEG is appended behind what
  // is already there.
  if (out.empty()) out = std::move(*data);
  else if (!appendBytes(out, data->data(), data->size())) return false;
  return true;
}

}  // namespace imaging::detail
