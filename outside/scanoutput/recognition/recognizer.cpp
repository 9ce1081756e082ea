// The recogniser: Tesseract over the pages, one page a thread, into a
// searchable PDF (the page images with their text laid invisibly over them),
// RTF or plain text. A module of its own, loaded by the framework only when
// text is to be recognised.
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/renderer.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "foundation/strings.h"
#include "imaging/detail/thread_pool.h"
#include "scanoutput/SOConstants.h"
#include "scanoutput/SOImageProviderFactory.h"
#include "scanoutput/detail/ocr.h"
#include "scanoutput/detail/ordered_pages.h"

// From Tesseract's OpenMP runtime, when it has one.
extern "C" __attribute__((weak)) void omp_set_max_active_levels(int levels);

namespace scanoutput_detail {

namespace {

// The quality of the page images of a searchable PDF (Tesseract's own).
constexpr double kPageImageQuality = 0.85;

// Pages are recognised one a thread, side by side; Tesseract's own OpenMP
// teams inside each would only contend with them (and, on a busy machine,
// slow every page many times over), so regions started from this thread
// run on it alone.
void recognizeOnThisThreadAlone() {
  if (omp_set_max_active_levels) omp_set_max_active_levels(0);
}

foundation::Error ocrError(std::int64_t code, const std::string& text) {
  foundation::Dictionary info;
  info.set(foundation::kLocalizedDescriptionKey, text);
  return foundation::Error(kSOMOutputErrorDomain, code, std::move(info));
}

struct PixDeleter {
  void operator()(Pix* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// The page upright, as 8-bit gray or 32-bit RGB, with its resolution,
// written straight into the Pix's words (samples big end first in each).
PixPtr pixFor(const imaging::Image& page) {
  auto upright = imaging::applyOrientation(page.bitmap, page.properties.orientation);
  if (!upright) return nullptr;
  const bool gray = imaging::isGray(upright->format());
  const imaging::PixelFormat format = gray ? imaging::PixelFormat::Gray : imaging::PixelFormat::RGB;
  const int width = upright->width(), height = upright->height();
  PixPtr pix(pixCreateNoInit(width, height, gray ? 8 : 32));
  if (!pix) return nullptr;
  l_uint32* data = pixGetData(pix.get());
  const int wpl = pixGetWpl(pix.get());
  std::vector<std::uint8_t> row(std::size_t(width) * (gray ? 1 : 3));
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = upright->row(y);
    if (upright->format() != format || upright->bitsPerComponent() != 8) {
      imaging::convertRow(in, upright->format(), upright->bitsPerComponent(), row.data(), format, 8, width);
      in = row.data();
    }
    l_uint32* line = data + std::size_t(y) * wpl;
    if (gray) {
      for (int x = 0; x < width; ++x) SET_DATA_BYTE(line, x, in[x]);
      for (int x = width; x < wpl * 4; ++x) SET_DATA_BYTE(line, x, 0);
    } else {
      for (int x = 0; x < width; ++x)
        line[x] = (l_uint32(in[3 * x]) << 24) | (l_uint32(in[3 * x + 1]) << 16) | (l_uint32(in[3 * x + 2]) << 8);
    }
  }
  int dpiX = int(page.properties.dpiWidth > 0 ? page.properties.dpiWidth : 300);
  int dpiY = int(page.properties.dpiHeight > 0 ? page.properties.dpiHeight : 300);
  if (page.properties.orientation >= 5) std::swap(dpiX, dpiY);
  pixSetResolution(pix.get(), dpiX, dpiY);
  return pix;
}

std::string rtfEscaped(const std::string& text) {
  std::string out;
  // Code points beyond ASCII as \uN? (N signed 16-bit, as RTF reads it).
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = text[i];
    std::uint32_t cp = c;
    std::size_t len = 1;
    if (c >= 0xF0 && i + 3 < text.size() + 0) { cp = ((c & 0x07u) << 18) | ((text[i + 1] & 0x3Fu) << 12) | ((text[i + 2] & 0x3Fu) << 6) | (text[i + 3] & 0x3Fu); len = 4; }
    else if (c >= 0xE0 && i + 2 < text.size()) { cp = ((c & 0x0Fu) << 12) | ((text[i + 1] & 0x3Fu) << 6) | (text[i + 2] & 0x3Fu); len = 3; }
    else if (c >= 0xC0 && i + 1 < text.size()) { cp = ((c & 0x1Fu) << 6) | (text[i + 1] & 0x3Fu); len = 2; }
    i += len;
    if (cp == '\\' || cp == '{' || cp == '}') { out += '\\'; out += char(cp); }
    else if (cp == '\n') out += "\\par\n";
    else if (cp < 0x80) out += char(cp);
    else if (cp <= 0xFFFF) out += foundation::format("\\u%@?", int(std::int16_t(std::uint16_t(cp))));
    else {
      std::uint32_t v = cp - 0x10000;  // a surrogate pair
      out += foundation::format("\\u%@?\\u%@?", int(std::int16_t(std::uint16_t(0xD800 + (v >> 10)))),
                                int(std::int16_t(std::uint16_t(0xDC00 + (v & 0x3FF)))));
    }
  }
  return out;
}

// Recognisers made on demand and handed from page to page: at most one per
// page recognised at once, each loaded with the language once.
class RecognizerPool {
 public:
  RecognizerPool(std::string datapath, std::string language)
      : datapath_(std::move(datapath)), language_(std::move(language)) {}
  ~RecognizerPool() {
    for (auto& api : free_) api->End();
  }
  std::unique_ptr<tesseract::TessBaseAPI> take() {
    {
      std::lock_guard lock(mutex_);
      if (!free_.empty()) {
        auto api = std::move(free_.back());
        free_.pop_back();
        return api;
      }
    }
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    if (api->Init(datapath_.c_str(), language_.c_str(), tesseract::OEM_LSTM_ONLY) != 0) return nullptr;
    // The whole page laid out as found (columns, tables), as Tesseract's own
    // program reads a page; the library's default is one block of text.
    api->SetPageSegMode(tesseract::PSM_AUTO);
    return api;
  }
  void give(std::unique_ptr<tesseract::TessBaseAPI> api) {
    api->Clear();
    std::lock_guard lock(mutex_);
    free_.push_back(std::move(api));
  }

 private:
  std::string datapath_, language_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<tesseract::TessBaseAPI>> free_;
};

}  // namespace

bool recognize(const std::string& path, const std::string& format, const std::string& code,
               const std::string& language, std::span<const std::shared_ptr<SOImageProvider>> pages,
               const PageHooks& hooks, foundation::Error* error) {
  const std::string datapath = dataDirectory();
  RecognizerPool recognizers(datapath, code);
  const bool pdf = format == kDestImagePDF_SearchType;
  // The renderer writes "<base>.pdf": the page images with the text laid
  // invisibly over them.
  const std::string base = pdf ? path.substr(0, path.size() - (path.size() > 4 ? 4 : 0)) : path;
  std::unique_ptr<tesseract::TessPDFRenderer> renderer;
  if (pdf) {
    renderer = std::make_unique<tesseract::TessPDFRenderer>(base.c_str(), datapath.c_str(), false);
    if (!renderer->BeginDocument("Scan")) {
      foundation::setError(error, ocrError(kSOMErrorWriteFailed, "The searchable PDF could not be written."));
      return false;
    }
  }
  std::string text;

  // Pages are recognised side by side, one a core, and go into the document
  // strictly in page order: a page waits for its turn with its result.
  std::mutex mutex;
  foundation::Error failure;
  auto fail = [&](foundation::Error e) {
    std::lock_guard lock(mutex);
    if (failure.domain().empty()) failure = std::move(e);
  };
  const unsigned threads = unsigned(std::min<std::size_t>(pages.size(), imaging::detail::hardwareThreads()));
  // A recognised page: the recogniser holding its result and, for the PDF,
  // the page's image already compressed (the renderer embeds a JPEG file as
  // it is, so that no page waits for another's compression).
  struct Recognized {
    std::unique_ptr<tesseract::TessBaseAPI> api;
    std::string jpeg;
    Recognized() = default;
    Recognized(Recognized&& other) noexcept : api(std::move(other.api)), jpeg(std::exchange(other.jpeg, {})) {}
    Recognized& operator=(Recognized&& other) noexcept {
      if (this != &other) {
        if (!jpeg.empty()) ::unlink(jpeg.c_str());
        api = std::move(other.api);
        jpeg = std::exchange(other.jpeg, {});
      }
      return *this;
    }
    ~Recognized() {
      if (!jpeg.empty()) ::unlink(jpeg.c_str());
    }
  };
  using Recognizer = Recognized;
  const bool all = forEachPageInOrder<Recognizer>(
      pages.size(), threads, [&] { return hooks.isCancelled(); },
      [&](std::size_t i) -> std::optional<Recognizer> {
        foundation::Error e;
        Recognized page;
        PixPtr pix;
        if (auto image = pages[i]->loadImage(&e)) {
          pix = pixFor(*image);
          if (pix && pdf) {
            imaging::Image upright;
            upright.bitmap = std::move(*imaging::applyOrientation(image->bitmap, image->properties.orientation));
            upright.properties.dpiWidth = pixGetXRes(pix.get());
            upright.properties.dpiHeight = pixGetYRes(pix.get());
            image.reset();
            imaging::WriteOptions options;
            options.format = imaging::ImageFormat::JPEG;
            options.quality = kPageImageQuality;
            options.durable = false;  // only until the renderer has read it
            const std::string jpeg = path + "-" + std::to_string(i) + ".jpg";
            if (imaging::writeImage(jpeg, upright, options)) page.jpeg = jpeg;
          }
        } else {
          return fail(ocrError(kSOMErrorUnreadableImage, "A page could not be read: " + e.localizedDescription())), std::nullopt;
        }
        if (!pix) return fail(ocrError(kSOMErrorOCRFailed, "Text recognition failed.")), std::nullopt;
        page.api = recognizers.take();
        if (!page.api)
          return fail(ocrError(kSOMErrorOCRLanguageMissing,
                               "Text recognition could not start for the language \"" + language + "\".")),
                 std::nullopt;
        tesseract::TessBaseAPI& api = *page.api;
        recognizeOnThisThreadAlone();
        api.SetImage(pix.get());
        api.SetSourceResolution(pixGetXRes(pix.get()));
        if (pdf) {
          api.SetInputImage(pixClone(pix.get()));  // the API takes this reference
          // Without a file of its own the renderer compresses the image itself.
          api.SetInputName(page.jpeg.empty() ? nullptr : page.jpeg.c_str());
        }
        if (api.Recognize(nullptr) != 0) return fail(ocrError(kSOMErrorOCRFailed, "Text recognition failed.")), std::nullopt;
        return page;
      },
      [&](std::size_t i, Recognizer& page) {
        bool ok = true;
        if (pdf) {
          ok = renderer->AddImage(page.api.get());
        } else {
          std::unique_ptr<char[]> utf8(page.api->GetUTF8Text());
          ok = bool(utf8);
          if (ok) text += (i > 0 ? "\f" : "") + std::string(utf8.get());
        }
        recognizers.give(std::move(page.api));
        if (!ok) fail(ocrError(kSOMErrorOCRFailed, "Text recognition failed."));
        else hooks.done();
        return ok;
      });

  bool ok = all;
  if (pdf) {
    ok = renderer->EndDocument() && ok;
    renderer.reset();
    const std::string produced = base + ".pdf";
    if (ok && produced != path && ::rename(produced.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) ::unlink(produced.c_str());
  } else if (ok) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (format == kDestImageRTFType)
      out << "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Helvetica;}}\\f0\\fs24\n"
          << rtfEscaped(foundation::replaceAll(text, "\f", "\n\\page\n")) << "\n}\n";
    else
      out << text;
    ok = bool(out);
  }
  if (!ok) {
    if (!failure.domain().empty()) foundation::setError(error, failure);
    else if (!hooks.isCancelled()) foundation::setError(error, ocrError(kSOMErrorOCRFailed, "Text recognition failed."));
  }
  return ok;
}

}  // namespace scanoutput_detail

extern "C" bool scanoutput_recognize(const std::string& path, const std::string& format, const std::string& code,
                                     const std::string& language,
                                     std::span<const std::shared_ptr<SOImageProvider>> pages,
                                     const scanoutput_detail::PageHooks& hooks, foundation::Error* error) {
  return scanoutput_detail::recognize(path, format, code, language, pages, hooks, error);
}
