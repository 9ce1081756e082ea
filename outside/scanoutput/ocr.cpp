// Recognition with Tesseract, and the writers of its three formats.
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/renderer.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

#include "foundation/strings.h"
#include "scanoutput/SOConstants.h"
#include "scanoutput/detail/ocr.h"
#include "scanoutput/detail/pdf_writer.h"

namespace scanoutput_detail {

namespace {

foundation::Error ocrError(std::int64_t code, const std::string& text) {
  foundation::Dictionary info;
  info.set(foundation::kLocalizedDescriptionKey, text);
  return foundation::Error(kSOMOutputErrorDomain, code, std::move(info));
}

// The folder of Tesseract's language data: TESSDATA_PREFIX, else Debian's.
std::string dataDirectory() {
  if (const char* p = std::getenv("TESSDATA_PREFIX"); p && *p) return p;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/tesseract-ocr", ec))
    if (std::filesystem::exists(entry.path() / "tessdata", ec)) return (entry.path() / "tessdata").string();
  return "/usr/share/tesseract-ocr/5/tessdata";
}

struct PixDeleter {
  void operator()(Pix* p) const { pixDestroy(&p); }
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// The page upright, as 8-bit gray or 32-bit RGB, with its resolution.
PixPtr pixFor(const imaging::Image& page) {
  auto upright = imaging::applyOrientation(page.bitmap, page.properties.orientation);
  if (!upright) return nullptr;
  bool gray = imaging::isGray(upright->format());
  auto bitmap = upright->converted(gray ? imaging::PixelFormat::Gray : imaging::PixelFormat::RGB, 8);
  if (!bitmap) return nullptr;
  PixPtr pix(pixCreate(bitmap->width(), bitmap->height(), gray ? 8 : 32));
  if (!pix) return nullptr;
  for (int y = 0; y < bitmap->height(); ++y) {
    const std::uint8_t* row = bitmap->row(y);
    for (int x = 0; x < bitmap->width(); ++x) {
      if (gray) pixSetPixel(pix.get(), x, y, row[x]);
      else pixSetRGBPixel(pix.get(), x, y, row[3 * x], row[3 * x + 1], row[3 * x + 2]);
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

}  // namespace

std::optional<std::string> tesseractLanguage(const std::string& key) {
  static const std::pair<const char*, const char*> map[] = {
      {"en", "eng"}, {"de", "deu"}, {"fr", "fra"}, {"es", "spa"}, {"it", "ita"}, {"pt", "por"}, {"nl", "nld"},
      {"sv", "swe"}, {"da", "dan"}, {"fi", "fin"}, {"nb", "nor"}, {"no", "nor"}, {"pl", "pol"}, {"cs", "ces"},
      {"ru", "rus"}, {"ja", "jpn"}, {"ko", "kor"}, {"zh", "chi_sim"}, {"zh-hans", "chi_sim"}, {"zh-hant", "chi_tra"},
      {"tr", "tur"}, {"el", "ell"}, {"hu", "hun"},
      // The language names of the parameters' OCR keys.
      {"english", "eng"}, {"danish", "dan"}, {"german", "deu"}, {"spanish", "spa"}, {"finnish", "fin"},
      {"french", "fra"}, {"italian", "ita"}, {"japanese", "jpn"}, {"korean", "kor"}, {"dutch", "nld"},
      {"norwagian-bokmal", "nor"}, {"portuguese", "por"}, {"russian", "rus"}, {"swedish", "swe"},
      {"simplified chinese", "chi_sim"}, {"traditional chinese", "chi_tra"}};
  std::string k = foundation::lowercase(foundation::trimmed(key));
  for (const auto& [from, to] : map)
    if (k == from) return std::string(to);
  // Tesseract's own codes pass as they are; nothing else may reach a path.
  if (k.size() >= 3 && k.size() <= 16 && k.find_first_not_of("abcdefghijklmnopqrstuvwxyz_") == std::string::npos) return k;
  return std::nullopt;
}

bool hasLanguageData(const std::string& code) {
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(dataDirectory()) / (code + ".traineddata"), ec);
}

bool writeRecognizedDocument(const std::string& path, const std::string& format, const std::string& language,
                             std::span<const imaging::Image> pages, foundation::Error* error) {
  auto code = tesseractLanguage(language);
  if (!code || !hasLanguageData(*code)) {
    foundation::setError(error, ocrError(kSOMErrorOCRLanguageMissing,
                                         "Text recognition data for the language \"" + language + "\" is not installed."));
    return false;
  }
  tesseract::TessBaseAPI api;
  if (api.Init(dataDirectory().c_str(), code->c_str()) != 0) {
    foundation::setError(error, ocrError(kSOMErrorOCRLanguageMissing,
                                         "Text recognition could not start for the language \"" + language + "\"."));
    return false;
  }
  std::string temporary = path + ".part-" + foundation::newUUIDString();
  bool ok = true;
  if (format == kDestImagePDF_SearchType) {
    // The renderer writes "<base>.pdf": the page images with the text laid
    // invisibly over them.
    tesseract::TessPDFRenderer renderer(temporary.c_str(), api.GetDatapath(), false);
    ok = renderer.BeginDocument("Scan");
    for (const auto& page : pages) {
      if (!ok) break;
      PixPtr pix = pixFor(page);
      if (!pix) { ok = false; break; }
      api.SetInputName(nullptr);
      api.SetImage(pix.get());
      api.SetInputImage(pixClone(pix.get()));  // the API takes this reference
      api.SetSourceResolution(pixGetXRes(pix.get()));
      ok = api.Recognize(nullptr) == 0 && renderer.AddImage(&api);
    }
    ok = renderer.EndDocument() && ok;
    api.End();
    std::string produced = temporary + ".pdf";
    int err = 0;
    if (ok && !linkIntoPlace(produced, path, &err)) {
      foundation::setError(error, ocrError(kSOMErrorWriteFailed, foundation::Error::posix(err, path).localizedDescription()));
      return false;
    }
    ::unlink(produced.c_str());
  } else {
    std::string text;
    for (const auto& page : pages) {
      PixPtr pix = pixFor(page);
      if (!pix) { ok = false; break; }
      api.SetImage(pix.get());
      api.SetSourceResolution(pixGetXRes(pix.get()));
      std::unique_ptr<char[]> utf8(api.GetUTF8Text());
      if (!utf8) { ok = false; break; }
      if (!text.empty()) text += "\f";
      text += utf8.get();
    }
    api.End();
    if (ok) {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      if (format == kDestImageRTFType)
        out << "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Helvetica;}}\\f0\\fs24\n"
            << rtfEscaped(foundation::replaceAll(text, "\f", "\n\\page\n")) << "\n}\n";
      else
        out << text;
      ok = bool(out);
    }
    int err = 0;
    if (ok && !linkIntoPlace(temporary, path, &err)) {
      foundation::setError(error, ocrError(kSOMErrorWriteFailed, foundation::Error::posix(err, path).localizedDescription()));
      return false;
    }
    ::unlink(temporary.c_str());
  }
  if (!ok) foundation::setError(error, ocrError(kSOMErrorOCRFailed, "Text recognition failed."));
  return ok;
}

}  // namespace scanoutput_detail
