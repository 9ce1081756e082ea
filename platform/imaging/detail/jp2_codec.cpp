// JPEG 2000 on openjpeg: JP2 files (and bare codestreams for reading), lossless
// or lossy, 8 or 16 bits, with alpha. Resolution and orientation live in
// boxes that openjpeg neither writes nor reports; jp2_boxes does that.
#include <openjpeg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/strings.h"
#include "imaging/detail/codecs.h"
#include "imaging/detail/jp2_boxes.h"
#include "imaging/errors.h"

namespace imaging::detail {

namespace {

using foundation::Error;
using foundation::setError;

// openjpeg does the coding and reaches our data through callbacks that share one StreamIO: a
// position plus either a source to read or a buffer to write. Decoding reads the header, fills the
// properties and stops there if no bitmap is wanted; otherwise it checks the limits, may choose a
// reduced resolution, decodes and converts the samples. Encoding copies the bitmap into an
// openjpeg image, compresses it into the buffer and then has addJp2Metadata rebuild that with the
// extra boxes. Handles frees the openjpeg objects on every return.
struct StreamIO {
  ByteSource* source = nullptr;
  foundation::Data* out = nullptr;
  std::uint64_t pos = 0;
};

OPJ_SIZE_T streamRead(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* io = static_cast<StreamIO*>(user);
  std::int64_t r = io->source->read(io->pos, buffer, n);
  // openjpeg takes -1, not 0, as the end of the stream; a failed read is reported the same way.
  if (r <= 0) return static_cast<OPJ_SIZE_T>(-1);
  io->pos += static_cast<std::uint64_t>(r);
  return static_cast<OPJ_SIZE_T>(r);
}

OPJ_SIZE_T streamWrite(void* buffer, OPJ_SIZE_T n, void* user) {
  auto* io = static_cast<StreamIO*>(user);
  std::uint64_t end = io->pos + n;
  // Grows only past the end: after a seek back, a write replaces bytes already there, as when a
  // box length is filled in late.
  if (end > io->out->size()) {
    // An exception must not travel through openjpeg's C code, so a failed allocation becomes a
    // write error.
    try {
      io->out->resize(end);
    } catch (...) {
      return static_cast<OPJ_SIZE_T>(-1);
    }
  }
  std::memcpy(io->out->data() + io->pos, buffer, n);
  io->pos = end;
  return n;
}

OPJ_OFF_T streamSkip(OPJ_OFF_T n, void* user) {
  auto* io = static_cast<StreamIO*>(user);
  std::uint64_t size = io->source ? io->source->size() : std::uint64_t(-1);
  if (n < 0) {
    if (std::uint64_t(-n) > io->pos) return -1;
    io->pos -= std::uint64_t(-n);
    return n;
  }
  // Stops at the end of the source and reports the distance really moved: at 90 of 100 bytes, a
  // skip of 20 returns 10. Once at the end it returns -1.
  if (io->source && io->pos + std::uint64_t(n) > size) {
    OPJ_OFF_T skipped = static_cast<OPJ_OFF_T>(size - std::min(size, io->pos));
    io->pos = size;
    return skipped > 0 ? skipped : -1;
  }
  io->pos += std::uint64_t(n);
  return n;
}

OPJ_BOOL streamSeek(OPJ_OFF_T offset, void* user) {
  auto* io = static_cast<StreamIO*>(user);
  if (offset < 0 || (io->source && std::uint64_t(offset) > io->source->size())) return OPJ_FALSE;
  io->pos = std::uint64_t(offset);
  return OPJ_TRUE;
}

void opjError(const char* text, void* user) {
  auto* message = static_cast<std::string*>(user);
  // Keeps the first message only, since later ones tend to be consequences of it.
  if (message->empty() && text) {
    *message = text;
    while (!message->empty() && message->back() == '\n') message->pop_back();
  }
}
void opjQuiet(const char*, void*) {}

// Owns whatever has been created so far. The pointers start null, so a return at any stage frees
// just what exists.
struct Handles {
  opj_codec_t* codec = nullptr;
  opj_stream_t* stream = nullptr;
  opj_image_t* image = nullptr;
  ~Handles() {
    if (image) opj_image_destroy(image);
    if (stream) opj_stream_destroy(stream);
    if (codec) opj_destroy_codec(codec);
  }
};

opj_stream_t* makeStream(StreamIO& io, bool input) {
  opj_stream_t* s = opj_stream_create(1 << 20, input ? OPJ_TRUE : OPJ_FALSE);
  if (!s) return nullptr;
  // The stream keeps the address of io, which must therefore stay in place while the stream is in
  // use. The null argument means that openjpeg does not free it.
  opj_stream_set_user_data(s, &io, nullptr);
  if (input) {
    opj_stream_set_read_function(s, streamRead);
    opj_stream_set_user_data_length(s, io.source->size());
  } else {
    opj_stream_set_write_function(s, streamWrite);
  }
  opj_stream_set_skip_function(s, streamSkip);
  opj_stream_set_seek_function(s, streamSeek);
  return s;
}

void setHandlers(opj_codec_t* codec, std::string& message) {
  opj_set_error_handler(codec, opjError, &message);
  opj_set_warning_handler(codec, opjQuiet, nullptr);
  opj_set_info_handler(codec, opjQuiet, nullptr);
}

// hardware_concurrency may return 0 when the number is unknown; the clamp turns that into one
// thread.
int threadCount() { return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u)); }

// Samples of one component scaled to the bitmap's depth.
unsigned scaled(OPJ_INT32 v, const opj_image_comp_t& comp, unsigned outMax) {
  const std::int64_t max = (std::int64_t(1) << comp.prec) - 1;
  std::int64_t x = v;
  // Moves signed samples to start at zero: with 8 bits, -128 becomes 0 and 127 becomes 255.
  if (comp.sgnd) x += std::int64_t(1) << (comp.prec - 1);
  // Lossy decoding can overshoot the range slightly.
  x = std::clamp<std::int64_t>(x, 0, max);
  if (max == outMax) return static_cast<unsigned>(x);
  // Adding max / 2 rounds to nearest: a 12-bit 2048 becomes (2048 * 65535 + 2047) / 4095 = 32776
  // in 16 bits.
  return static_cast<unsigned>((x * outMax + max / 2) / max);
}

}  // namespace

bool decodeJPEG2000(ByteSource& source, const DecodeRequest& request, ImageProperties& properties, Bitmap* bitmap,
                    Error* error) {
  std::uint8_t head[4] = {};
  source.read(0, head, 4);
  // FF 4F is the marker that starts a bare codestream. A source too short to tell leaves zeros in
  // head and is tried as JP2.
  const bool codestream = head[0] == 0xFF && head[1] == 0x4F;
  StreamIO io;
  io.source = &source;
  std::string message;
  Handles h;
  h.codec = opj_create_decompress(codestream ? OPJ_CODEC_J2K : OPJ_CODEC_JP2);
  h.stream = makeStream(io, true);
  if (!h.codec || !h.stream) {
    setError(error, imagingError(kImagingTooLargeError, "Cannot start the JPEG 2000 decoder"));
    return false;
  }
  setHandlers(h.codec, message);
  opj_dparameters_t params;
  opj_set_default_decoder_parameters(&params);
  auto fail = [&](const char* what) {
    setError(error, corrupt("JPEG 2000", message.empty() ? std::string(what) : message));
    return false;
  };
  if (!opj_setup_decoder(h.codec, &params)) return fail("decoder setup failed");
  // Strict mode: a truncated codestream is an error, not a partly gray image.
  opj_decoder_set_strict_mode(h.codec, OPJ_TRUE);
  opj_codec_set_threads(h.codec, threadCount());
  if (!opj_read_header(h.stream, h.codec, &h.image) || !h.image) return fail("unreadable header");
  opj_image_t* image = h.image;
  // The sides are unsigned differences, so the order of the corners must be checked before
  // subtracting.
  if (image->x1 <= image->x0 || image->y1 <= image->y0 || image->numcomps == 0 || !image->comps)
    return fail("no image size");
  const std::uint64_t width = image->x1 - image->x0, height = image->y1 - image->y0;
  const opj_image_comp_t& first = image->comps[0];
  // Capped so that a 32-bit side fits an int; the pixel limit below uses the uncapped values.
  properties.pixelWidth = static_cast<int>(std::min<std::uint64_t>(width, 1u << 30));
  properties.pixelHeight = static_cast<int>(std::min<std::uint64_t>(height, 1u << 30));
  properties.bitsPerComponent = static_cast<int>(std::min<OPJ_UINT32>(first.prec, 32));
  properties.pageCount = 1;
  const bool cmyk = image->color_space == OPJ_CLRSPC_CMYK && image->numcomps >= 4;
  properties.colorModel = cmyk ? ColorModel::CMYK : image->numcomps <= 2 ? ColorModel::Gray : ColorModel::RGB;
  bool alpha = false;
  for (OPJ_UINT32 c = 0; c < image->numcomps; ++c) alpha = alpha || image->comps[c].alpha;
  // The channel count decides too, as a file need not mark its alpha channel: two components are
  // taken as gray with alpha, four as RGB with alpha unless they are CMYK.
  properties.hasAlpha = !cmyk && (alpha || image->numcomps == 2 || image->numcomps == 4);
  if (!codestream) {
    // Reads the source by offset and leaves io.pos alone, so the decoder can carry on after it.
    Jp2Metadata m = readJp2Metadata(source);
    properties.dpiWidth = roundedDPI(m.dpiWidth, 0.0254);
    properties.dpiHeight = roundedDPI(m.dpiHeight, 0.0254);
    // A resolution counts only as a pair; one missing side drops both.
    if (properties.dpiWidth <= 0 || properties.dpiHeight <= 0) properties.dpiWidth = properties.dpiHeight = 0;
    if (m.orientation) properties.orientation = m.orientation;
  }
  if (!bitmap) return true;
  // Tests the full size before decoding, even if a reduced resolution is chosen below.
  if (!checkPixelLimit(width, height, request.maxPixels, error)) return false;
  if (image->numcomps > 4) {
    setError(error, imagingError(kImagingUnsupportedError, "JPEG 2000 images of more than four components"));
    return false;
  }

  if (request.maxPixelSize > 0) {
    if (opj_codestream_info_v2_t* info = opj_get_cstr_info(h.codec)) {
      OPJ_UINT32 resolutions = info->m_default_tile_info.tccp_info ? info->m_default_tile_info.tccp_info[0].numresolutions : 1;
      opj_destroy_cstr_info(&info);
      std::uint64_t longer = std::max(width, height);
      OPJ_UINT32 reduce = 0;
      // Each step halves the size, rounding up, as long as the longer side stays at or above
      // maxPixelSize. With 4000 pixels, a request of 900 and six resolutions it passes 2000 and
      // 1000, rejects 500 and ends at reduce = 2.
      while (reduce + 1 < resolutions && reduce < 8 &&
             ((longer + (std::uint64_t(1) << (reduce + 1)) - 1) >> (reduce + 1)) >= std::uint64_t(request.maxPixelSize))
        ++reduce;
      if (reduce > 0) opj_set_decoded_resolution_factor(h.codec, reduce);
    }
  }
  if (!opj_decode(h.codec, h.stream, image) || !opj_end_decompress(h.codec, h.stream)) return fail("decoding failed");

  const OPJ_UINT32 n = image->numcomps;
  // Taken from the decoded component, because a reduction makes it smaller than width and height.
  const OPJ_UINT32 w = image->comps[0].w, hgt = image->comps[0].h;
  for (OPJ_UINT32 c = 0; c < n; ++c) {
    const opj_image_comp_t& comp = image->comps[c];
    // One index addresses all components in the loop below, so they must share the same size and
    // be unsubsampled.
    if (!comp.data || comp.w != w || comp.h != hgt || comp.dx != 1 || comp.dy != 1 || comp.prec < 1 ||
        comp.prec > 16) {
      setError(error, imagingError(kImagingUnsupportedError,
                                   "Unsupported JPEG 2000 layout (subsampled components or an unusual depth)"));
      return false;
    }
  }
  if (w == 0 || hgt == 0) return fail("no decoded pixels");
  const bool sycc = image->color_space == OPJ_CLRSPC_SYCC && n >= 3;
  // The first component sets the output depth; scaled() brings the others to it from their own
  // precision.
  const int bits = first.prec > 8 ? 16 : 8;
  const unsigned outMax = bits == 16 ? 65535u : 255u;
  PixelFormat format;
  if (cmyk) format = PixelFormat::RGB;
  else if (n == 1) format = PixelFormat::Gray;
  else if (n == 2) format = PixelFormat::GrayAlpha;
  else if (n == 3) format = PixelFormat::RGB;
  else format = PixelFormat::RGBA;
  auto b = Bitmap::create(static_cast<int>(w), static_cast<int>(hgt), format, bits, 0, error);
  if (!b) return false;
  const int outN = b->componentCount();
  for (OPJ_UINT32 y = 0; y < hgt; ++y) {
    for (OPJ_UINT32 x = 0; x < w; ++x) {
      const std::size_t i = std::size_t(y) * w + x;
      unsigned s[4];
      for (OPJ_UINT32 c = 0; c < n; ++c) s[c] = scaled(image->comps[c].data[i], image->comps[c], outMax);
      if (cmyk) {
        // Samples are amounts of ink, so each colour is the paper left by its own ink times that
        // left by black. With 8 bits, C = 0 and K = 128 give (255 * 127 + 127) / 255 = 127. The
        // loop stops before s[3], which every colour needs unchanged.
        for (int c = 0; c < 3; ++c) s[c] = ((outMax - s[c]) * (outMax - s[3]) + outMax / 2) / outMax;
      } else if (sycc) {
        // Chroma is stored around half the range, 128 for 8 bits. Y = 128 with Cr = 228 gives a
        // red of 268.2, hence the clamp below.
        double yy = s[0], cb = double(s[1]) - (outMax + 1) / 2.0, cr = double(s[2]) - (outMax + 1) / 2.0;
        double rgb[3] = {yy + 1.402 * cr, yy - 0.344136 * cb - 0.714136 * cr, yy + 1.772 * cb};
        for (int c = 0; c < 3; ++c) s[c] = static_cast<unsigned>(std::clamp(std::lround(rgb[c]), 0L, long(outMax)));
      }
      // Runs over the bitmap's components, not the file's, which drops the black channel of CMYK.
      for (int c = 0; c < outN; ++c) b->setSample(static_cast<int>(x), static_cast<int>(y), c, s[c]);
    }
  }
  *bitmap = std::move(*b);
  return true;
}

bool encodeJPEG2000(const Image& image, const WriteOptions& options, foundation::Data& out, Error* error) {
  const Bitmap& bitmap = image.bitmap;
  const int n = bitmap.componentCount(), w = bitmap.width(), h = bitmap.height();
  opj_image_cmptparm_t parms[4];
  // Zeroing also puts each component's origin at 0, 0.
  std::memset(parms, 0, sizeof parms);
  for (int c = 0; c < n; ++c) {
    parms[c].dx = parms[c].dy = 1;
    parms[c].w = static_cast<OPJ_UINT32>(w);
    parms[c].h = static_cast<OPJ_UINT32>(h);
    parms[c].prec = static_cast<OPJ_UINT32>(bitmap.bitsPerComponent());
    parms[c].sgnd = 0;
  }
  Handles handles;
  handles.image = opj_image_create(static_cast<OPJ_UINT32>(n), parms,
                                   isGray(bitmap.format()) ? OPJ_CLRSPC_GRAY : OPJ_CLRSPC_SRGB);
  if (!handles.image) {
    setError(error, imagingError(kImagingTooLargeError, "Cannot make the JPEG 2000 image"));
    return false;
  }
  opj_image_t* img = handles.image;
  img->x0 = img->y0 = 0;
  img->x1 = static_cast<OPJ_UINT32>(w);
  img->y1 = static_cast<OPJ_UINT32>(h);
  // Alpha is the last component; marking it lets a reader tell it from colour.
  if (bitmap.hasAlpha()) img->comps[n - 1].alpha = 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < n; ++c)
        img->comps[c].data[std::size_t(y) * w + x] = static_cast<OPJ_INT32>(bitmap.sample(x, y, c));

  opj_cparameters_t params;
  opj_set_default_encoder_parameters(&params);
  params.tcp_numlayers = 1;
  // Makes the encoder follow tcp_rates when it shares out the bytes.
  params.cp_disto_alloc = 1;
  const double quality = std::clamp(options.quality, 0.0, 1.0);
  if (quality >= 1.0) {
    // The reversible wavelet, together with a rate of 0 (no truncation), brings back the exact
    // samples.
    params.irreversible = 0;
    params.tcp_rates[0] = 0;  // lossless
  } else {
    params.irreversible = 1;
    // The rate is a compression ratio: quality 0 gives 128 to 1, 0.5 about 11 to 1, and values
    // near 1 approach 1 to 1.
    params.tcp_rates[0] = static_cast<float>(std::pow(2.0, (1.0 - quality) * 7.0));
  }
  // Every resolution level must keep at least one pixel on the shorter side.
  int shorter = std::min(w, h), levels = 1;
  while (levels < 6 && (shorter >> levels) >= 1) ++levels;
  // For a shorter side of 20 the shifts give 10, 5, 2, 1 and then 0, so there are 5 levels.
  params.numresolution = levels;
  // The colour transform mixes the first three components, so gray images, with or without alpha,
  // go without it.
  params.tcp_mct = n >= 3 ? 1 : 0;

  std::string message;
  StreamIO io;
  io.out = &out;
  handles.codec = opj_create_compress(OPJ_CODEC_JP2);
  handles.stream = makeStream(io, false);
  if (!handles.codec || !handles.stream) {
    setError(error, imagingError(kImagingTooLargeError, "Cannot start the JPEG 2000 encoder"));
    return false;
  }
  setHandlers(handles.codec, message);
  opj_codec_set_threads(handles.codec, threadCount());
  // The calls must run in this order, and || stops at the first failure; message then holds
  // openjpeg's reason.
  if (!opj_setup_encoder(handles.codec, &params, img) || !opj_start_compress(handles.codec, img, handles.stream) ||
      !opj_encode(handles.codec, handles.stream) || !opj_end_compress(handles.codec, handles.stream)) {
    setError(error, imagingError(kImagingEncodeError, "JPEG 2000 encoding failed: " + message));
    return false;
  }
  // Ends the stream's hold on out before that buffer is replaced. The null keeps Handles from
  // destroying it a second time.
  opj_stream_destroy(handles.stream);
  handles.stream = nullptr;

  Jp2Metadata metadata;
  if (image.properties.hasResolution()) {
    metadata.dpiWidth = image.properties.dpiWidth;
    metadata.dpiHeight = image.properties.dpiHeight;
  }
  metadata.orientation = image.properties.orientation;
  // The result is a separate vector because the boxes are copied from out itself, which is
  // replaced only on success.
  auto withBoxes = addJp2Metadata(out, metadata);
  if (!withBoxes) {
    setError(error, imagingError(kImagingEncodeError, "JPEG 2000 encoding gave no JP2 header box"));
    return false;
  }
  out = std::move(*withBoxes);
  return true;
}

}  // namespace imaging::detail
