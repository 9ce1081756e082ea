// Text recognition with Tesseract for the searchable PDF, RTF and plain-text
// formats: languages given as the framework's keys ("en", "de", or
// Tesseract's own "eng") map to Tesseract's language data.
#pragma once

#include <optional>
#include <span>
#include <string>

#include "foundation/error.h"
#include "imaging/image_file.h"
#include "scanoutput/detail/save_operation.h"

namespace scanoutput_detail {

// Tesseract's code for a language key ("en" -> "eng"); nothing for text
// that names no language we know or holds anything but letters and "_".
std::optional<std::string> tesseractLanguage(const std::string& key);
// Whether Tesseract's data for the language is installed.
bool hasLanguageData(const std::string& tesseractCode);
// The folder of Tesseract's language data: TESSDATA_PREFIX, else Debian's.
std::string dataDirectory();

// The recogniser module beside this library, and its entry: recognises the
// pages with Tesseract's code for the language (`language` as asked, for
// messages) and writes them as writeRecognizedDocument says.
inline constexpr const char* kRecognizerModuleName = "libscanoutput_recognition.so";
inline constexpr const char* kRecognizerEntryName = "scanoutput_recognize";
using RecognizeFunction = bool (*)(const std::string& path, const std::string& format, const std::string& code,
                                   const std::string& language,
                                   std::span<const std::shared_ptr<SOImageProvider>> pages, const PageHooks& hooks,
                                   foundation::Error* error);

// Recognises the pages and writes them to path in `format` (searchable PDF:
// the page images with an invisible text layer; RTF; plain text). Fails with
// kSOMErrorOCRLanguageMissing when the language's data is not installed.
// The file at path is written whole (the caller places it); a cancel
// between pages fails without an error of its own.
bool writeRecognizedDocument(const std::string& path, const std::string& format, const std::string& language,
                             std::span<const std::shared_ptr<SOImageProvider>> pages, const PageHooks& hooks,
                             foundation::Error* error);

}  // namespace scanoutput_detail
