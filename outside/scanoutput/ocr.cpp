// Text recognition: the languages Tesseract's data names, where that data
// is, and the recogniser itself, a module of its own loaded the first time a
// page is to be recognised, so that a process that never recognises text
// never loads Tesseract and what it brings (OpenMP, its image and network
// libraries).
#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "foundation/strings.h"
#include "scanoutput/SOConstants.h"
#include "scanoutput/detail/ocr.h"

namespace scanoutput_detail {

namespace {

foundation::Error ocrError(std::int64_t code, const std::string& text) {
  foundation::Dictionary info;
  info.set(foundation::kLocalizedDescriptionKey, text);
  return foundation::Error(kSOMOutputErrorDomain, code, std::move(info));
}

// The recogniser's entry, from the module beside this library; nullptr
// when it cannot be loaded.
RecognizeFunction loadRecognizer(std::string* problem) {
  static std::once_flag once;
  static RecognizeFunction function = nullptr;
  static std::string why;
  std::call_once(once, [] {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&loadRecognizer), &info) || !info.dli_fname) {
      why = "this library's folder is unknown";
      return;
    }
    const std::string path =
        (std::filesystem::path(info.dli_fname).parent_path() / kRecognizerModuleName).string();
    // Kept loaded: Tesseract's runtime does not take being unloaded.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      const char* error = dlerror();
      why = error ? error : path;
      return;
    }
    function = reinterpret_cast<RecognizeFunction>(dlsym(module, kRecognizerEntryName));
    if (!function) why = std::string("no ") + kRecognizerEntryName + " in " + path;
  });
  if (!function && problem) *problem = why;
  return function;
}

}  // namespace

// The folder of Tesseract's language data: TESSDATA_PREFIX, else Debian's.
std::string dataDirectory() {
  if (const char* p = std::getenv("TESSDATA_PREFIX"); p && *p) return p;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/usr/share/tesseract-ocr", ec))
    if (std::filesystem::exists(entry.path() / "tessdata", ec)) return (entry.path() / "tessdata").string();
  return "/usr/share/tesseract-ocr/5/tessdata";
}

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
                             std::span<const std::shared_ptr<SOImageProvider>> pages, const PageHooks& hooks,
                             foundation::Error* error) {
  auto code = tesseractLanguage(language);
  if (!code || !hasLanguageData(*code)) {
    foundation::setError(error, ocrError(kSOMErrorOCRLanguageMissing,
                                         "Text recognition data for the language \"" + language + "\" is not installed."));
    return false;
  }
  std::string problem;
  RecognizeFunction recognize = loadRecognizer(&problem);
  if (!recognize) {
    foundation::setError(error, ocrError(kSOMErrorOCRFailed, "Text recognition is not available: " + problem));
    return false;
  }
  return recognize(path, format, *code, language, pages, hooks, error);
}

}  // namespace scanoutput_detail
