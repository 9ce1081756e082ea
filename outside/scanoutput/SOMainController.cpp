// The output controller: parameters, destinations, and the writers of each
// format on the imaging layer (TIFF, PNG, JPEG, JPEG 2000) and Cairo (PDF).
#include "scanoutput/SOMainController.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "appkit/alert.h"
#include "foundation/file_manager.h"
#include "foundation/standard_paths.h"
#include "foundation/strings.h"
#include "imaging/tiff_stream.h"
#include "scanoutput/SOConstants.h"
#include "scanoutput/SOFileFormatView.h"
#include "scanoutput/SOTypeMainView.h"
#include "scanoutput/detail/ocr.h"
#include "scanoutput/detail/pdf_writer.h"

namespace {

foundation::Error outputError(std::int64_t code, const std::string& text,
                              std::shared_ptr<const foundation::Error> underlying = nullptr) {
  foundation::Dictionary info;
  info.set(foundation::kLocalizedDescriptionKey, text);
  return foundation::Error(kSOMOutputErrorDomain, code, std::move(info), std::move(underlying));
}

// A name for the file that does not exist yet: "<base>.<ext>", then
// "<base> 1.<ext>", ... Writers still refuse to replace a file, so a name
// taken meanwhile only moves the writer on to the next one.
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

bool isDirectoryWritable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.c_str(), W_OK | X_OK) == 0;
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

// Writes with `write` under the first free name; returns the path.
template <class Write>
std::optional<std::string> writeUnique(const std::string& directory, const std::string& base, const std::string& ext,
                                       int start, Write&& write, foundation::Error* error) {
  for (int n = start; n < start + 10000; ++n) {
    std::string path = candidate(directory, base, n, ext);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) continue;
    foundation::Error e;
    if (write(path, &e)) return path;
    // A file that appeared meanwhile: try the next name.
    int cause = posixCause(e);
    bool exists = std::filesystem::exists(path) || cause == EEXIST;
    if (!exists) {
      // The framework's own refusals stay as they are; other failures keep
      // their POSIX cause as a file error of the path.
      foundation::setError(error, e.domain() == kSOMOutputErrorDomain
                                      ? e
                                      : writeFailure(kSOMErrorWriteFailed, e.localizedDescription(), cause, path));
      return std::nullopt;
    }
  }
  foundation::setError(error, outputError(kSOMErrorWriteFailed, "No free file name was found."));
  return std::nullopt;
}

// TIFF pages go from their files to the output a strip at a time, so a save
// holds no page whole; images in memory, and files the strip reader leaves
// alone, are read whole one at a time.
bool writeTIFFPages(const std::string& path, std::span<const std::shared_ptr<SOImageProvider>> providers,
                    const imaging::WriteOptions& options, foundation::Error* error) {
  auto writer = imaging::TiffPageWriter::create(path, options, error);
  if (!writer) return false;
  auto unreadable = [&](const foundation::Error& e) {
    foundation::setError(error, outputError(kSOMErrorUnreadableImage, "A page could not be read: " + e.localizedDescription(),
                                            std::make_shared<foundation::Error>(e)));
    return false;
  };
  std::vector<std::uint8_t> rows;
  for (std::size_t i = 0; i < providers.size(); ++i) {
    const SOImageProvider& provider = *providers[i];
    foundation::Error e;
    if (auto reader = provider.openRows(&e)) {
      imaging::ImageProperties properties = reader->properties();
      provider.applyAttributes(properties);
      const imaging::RowLayout& layout = reader->layout();
      if (!writer->beginPage(layout, properties, i, providers.size(), error)) return false;
      constexpr int kRows = 64;
      rows.resize(layout.rowBytes() * kRows);
      for (int y = 0; y < layout.height; y += kRows) {
        int n = std::min(kRows, layout.height - y);
        if (!reader->readRows(rows.data(), n, 0, &e)) return unreadable(e);
        if (!writer->writeRows(rows.data(), n, 0, error)) return false;
      }
    } else {
      if (!e.domain().empty()) return unreadable(e);
      auto image = provider.loadImage(&e);
      if (!image) return unreadable(e);
      const imaging::Bitmap& b = image->bitmap;
      if (!writer->beginPage({b.width(), b.height(), b.format(), b.bitsPerComponent()}, image->properties, i,
                             providers.size(), error) ||
          !writer->writeRows(b.data(), b.height(), b.stride(), error))
        return false;
    }
    if (!writer->endPage(error)) return false;
  }
  return writer->close(error);
}

std::string languageFromEnvironment() {
  for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v || std::string(v) == "C" || std::string(v) == "POSIX") continue;
    std::string lang(v);
    lang = lang.substr(0, lang.find_first_of(":_.@"));
    if (lang.size() >= 2) return foundation::lowercase(lang);
  }
  return "en";
}

}  // namespace

std::int64_t SOSaveResult::saveErrorCode() const { return dictionary.get(kSOMSaveErrorCodeKey).integerValue(0); }

std::vector<std::string> SOSaveResult::finalSavedPaths() const {
  std::vector<std::string> out;
  if (const auto* a = dictionary.get(kSOMFinalSavedPathsKey).array())
    for (const auto& v : *a) out.push_back(v.stringValue());
  return out;
}

SOMainController::SOMainController(int uiType)
    : uiType_(uiType), parameters_(defaultParameters()),
      queue_(foundation::DispatchQueue::createSerial("scanoutput.save")) {}

std::shared_ptr<SOMainController> SOMainController::initWithUIType(int uiType) {
  return std::shared_ptr<SOMainController>(new SOMainController(uiType));
}

foundation::Dictionary SOMainController::defaultParameters() {
  return {
      {kDestinationFileName, "Scan"},
      {kCurrentSelectedFileFormat, kDestImagePDFType},
      {kJPEG_ImageQualityKey, 0.85},
      {kJPEG2000_ImageQualityKey, 0.85},
      {kPDF_ImageQualityKey, 0.85},
      {kPDF_MultiPageKey, true},
      {kPDFSearch_MultiPageKey, true},
      {kRTF_MultiPageKey, true},
      {kTXT_MultiPageKey, true},
      {kTIFF_MultiPageKey, true},
      {kOCRTextLayout, 0},
  };
}

void SOMainController::setParametersDictionary(const foundation::Dictionary& parameters) {
  parameters_ = defaultParameters();
  parameters_.merge(parameters);
  if (fileFormatView_) fileFormatView_->reloadParameters();
  if (typeMainView_) typeMainView_->reloadTypes();
}

void SOMainController::setParameterValue(const std::string& key, foundation::Value value, bool marked) {
  parameters_.set(key, std::move(value));
  if (marked) parameters_.set(kParametersEdited, true);
}

void SOMainController::setEnableOCR(bool enable) {
  enableOCR_ = enable;
  if (enable) updateParametersWithOSLangaugeForOCRFormats(parameters_);
  if (fileFormatView_) fileFormatView_->reloadParameters();
  if (typeMainView_) typeMainView_->reloadTypes();
}

std::shared_ptr<SOFileFormatView> SOMainController::fileFormatView() {
  if (!fileFormatView_) fileFormatView_ = SOFileFormatView::create(weak_from_this());
  return fileFormatView_;
}

std::string SOMainController::getFileExtensionForFormat(const std::string& format) {
  if (format == kDestImageTIFFType) return "tiff";
  if (format == kDestImagePNGType) return "png";
  if (format == kDestImageJPEGType) return "jpg";
  if (format == kDestImageJPEG2000Type) return "jp2";
  if (format == kDestImagePDFType || format == kDestImagePDF_SearchType) return "pdf";
  if (format == kDestImageRTFType) return "rtf";
  if (format == kDestImageTXTType) return "txt";
  return "";
}

void SOMainController::updateParametersWithOSLangaugeForOCRFormats(foundation::Dictionary& parameters) {
  std::string lang = languageFromEnvironment();
  for (const char* key : {kPDFSearch_OCRTextLanguageKey, kRTF_OCRTextLanguageKey, kTXT_OCRTextLangauge})
    if (!parameters.contains(key)) parameters.set(key, lang);
}

bool SOMainController::shouldShowAlerts() {
  auto delegate = delegate_.lock();
  std::optional<bool> suppress = delegate ? delegate->outputManagerControllerShouldSuppressAlerts(*this) : std::nullopt;
  return !suppress.value_or(false);
}

void SOMainController::showFailure(const std::string& message, const foundation::Error& error) {
  if (!shouldShowAlerts()) return;
  auto alert = appkit::Alert::create();
  alert->setAlertStyle(appkit::Alert::Style::Warning);
  alert->setMessageText(message);
  alert->setInformativeText(error.localizedDescription());
  alert->addButtonWithTitle("OK");
  alert->runModal();
}

bool SOMainController::confirmSaveDestination(const std::string& path, int numberOfFiles, bool,
                                              foundation::Error* error) {
  std::filesystem::path p(path);
  std::string directory = p.parent_path().string();
  // A destination the user declined ends the save without a word.
  if (confirmation_ && !confirmation_(path, numberOfFiles)) return false;
  if (directory.empty() || !isDirectoryWritable(directory)) {
    foundation::Error refused =
        outputError(kSOMErrorNoDestination, "The destination folder cannot be written to: " + directory);
    foundation::setError(error, refused);
    showFailure("The pages cannot be saved in this folder.", refused);
    return false;
  }
  confirmedDirectory_ = directory;
  if (!p.stem().empty()) parameters_.set(kDestinationFileName, p.stem().string());
  return true;
}

void SOMainController::initiateSaveOperationForImageProviders(std::vector<std::shared_ptr<SOImageProvider>> providers) {
  std::string directory = confirmedDirectory_.empty() ? foundation::standard_paths::picturesDirectory() : confirmedDirectory_;
  startSave(std::move(providers), directory);
}

void SOMainController::initiateSaveOperationForImagesFromURLs(const std::vector<std::string>& paths,
                                                              const std::optional<std::string>& destinationDirectory) {
  std::vector<std::shared_ptr<SOImageProvider>> providers;
  for (const auto& p : paths)
    if (auto provider = SOImageProviderFactory::providerWithImageURL(p, {})) providers.push_back(provider);
  if (destinationDirectory && !destinationDirectory->empty()) return startSave(std::move(providers), *destinationDirectory);
  // The default folder is made on its first use.
  std::string pictures = foundation::standard_paths::picturesDirectory();
  auto& fm = foundation::FileManager::defaultManager();
  if (!pictures.empty() && !fm.isDirectory(pictures)) fm.createDirectory(pictures, true);
  startSave(std::move(providers), pictures);
}

void SOMainController::startSave(std::vector<std::shared_ptr<SOImageProvider>> providers, std::string directory) {
  saving_ = true;
  auto self = shared_from_this();
  foundation::DispatchQueue::main()->async([self] {
    if (auto d = self->saveDelegate_.lock()) d->didBeginSave(*self);
  });
  foundation::Dictionary parameters = parameters_;
  bool ocr = enableOCR_;
  queue_->async([self, providers = std::move(providers), directory, parameters, ocr] {
    SOSaveResult result;
    std::vector<std::string> written;
    foundation::Error error;
    bool ok = true;
    std::string format = parameters.get(kCurrentSelectedFileFormat).stringValue(kDestImagePDFType);
    std::string ext = getFileExtensionForFormat(format);
    std::string base = safeBaseName(parameters.get(kDestinationFileName).stringValue("Scan"));
    const bool tiff = format == kDestImageTIFFType;
    std::vector<imaging::Image> pages;
    if (providers.empty()) {
      ok = false;
      error = outputError(kSOMErrorNoImages, "There are no images to save.");
    } else if (ext.empty()) {
      ok = false;
      error = outputError(kSOMErrorUnknownFormat, "The output format \"" + format + "\" is unknown.");
    } else if (int problem = destinationProblem(directory)) {
      ok = false;
      error = writeFailure(kSOMErrorNoDestination, "The destination folder cannot be written to: " + directory, problem,
                           candidate(directory, base, 0, ext));
    }
    for (std::size_t i = 0; ok && i < providers.size(); ++i) {
      foundation::Error e;
      // TIFF output reads its pages while it writes; they are only checked now.
      std::optional<imaging::Image> image;
      if (tiff) {
        if (providers[i]->holdsImage() || imaging::readImageProperties(providers[i]->imagePath(), 0, &e)) continue;
      } else {
        image = providers[i]->loadImage(&e);
      }
      if (!image) {
        ok = false;
        error = outputError(kSOMErrorUnreadableImage, "A page could not be read: " + e.localizedDescription(),
                            std::make_shared<foundation::Error>(e));
      } else {
        pages.push_back(std::move(*image));
      }
    }
    auto boolParam = [&](const char* key) { return parameters.get(key).boolValue(true); };
    auto keep = [&](std::optional<std::string> path) {
      if (path) written.push_back(*path);
      else ok = false;
    };
    if (ok) {
      if (format == kDestImagePDFType) {
        auto writePages = [&](std::span<const imaging::Image> span) {
          return writeUnique(directory, base, ext, 0,
                             [&](const std::string& path, foundation::Error* e) { return scanoutput_detail::writePDF(path, span, e); },
                             &error);
        };
        if (boolParam(kPDF_MultiPageKey)) keep(writePages(pages));
        else
          for (std::size_t i = 0; ok && i < pages.size(); ++i) keep(writePages(std::span(&pages[i], 1)));
      } else if (format == kDestImagePDF_SearchType || format == kDestImageRTFType || format == kDestImageTXTType) {
        const char* multiKey = format == kDestImagePDF_SearchType ? kPDFSearch_MultiPageKey
                               : format == kDestImageRTFType      ? kRTF_MultiPageKey
                                                                  : kTXT_MultiPageKey;
        const char* langKey = format == kDestImagePDF_SearchType ? kPDFSearch_OCRTextLanguageKey
                              : format == kDestImageRTFType      ? kRTF_OCRTextLanguageKey
                                                                 : kTXT_OCRTextLangauge;
        std::string language = parameters.get(langKey).stringValue("en");
        auto writeDoc = [&](std::span<const imaging::Image> span) {
          return writeUnique(directory, base, ext, 0,
                             [&](const std::string& path, foundation::Error* e) {
                               return scanoutput_detail::writeRecognizedDocument(path, format, language, span, e);
                             },
                             &error);
        };
        (void)ocr;  // the pages are recognised whether or not the device offered it
        if (boolParam(multiKey)) keep(writeDoc(pages));
        else
          for (std::size_t i = 0; ok && i < pages.size(); ++i) keep(writeDoc(std::span(&pages[i], 1)));
      } else {
        imaging::WriteOptions options;
        options.overwrite = false;
        if (format == kDestImageTIFFType) options.format = imaging::ImageFormat::TIFF;
        if (format == kDestImagePNGType) options.format = imaging::ImageFormat::PNG;
        if (format == kDestImageJPEGType) {
          options.format = imaging::ImageFormat::JPEG;
          options.quality = parameters.get(kJPEG_ImageQualityKey).doubleValue(0.85);
        }
        if (format == kDestImageJPEG2000Type) {
          options.format = imaging::ImageFormat::JPEG2000;
          options.quality = parameters.get(kJPEG2000_ImageQualityKey).doubleValue(0.85);
        }
        auto writeRange = [&](std::size_t first, std::size_t count, int start) {
          return writeUnique(directory, base, ext, start,
                             [&](const std::string& path, foundation::Error* e) {
                               if (tiff) return writeTIFFPages(path, std::span(providers).subspan(first, count), options, e);
                               return imaging::writeImages(path, std::span(pages).subspan(first, count), options, e);
                             },
                             &error);
        };
        const std::size_t count = tiff ? providers.size() : pages.size();
        if (tiff && boolParam(kTIFF_MultiPageKey)) {
          keep(writeRange(0, count, 0));
        } else {
          for (std::size_t i = 0; ok && i < count; ++i) keep(writeRange(i, 1, count > 1 ? 1 : 0));
        }
      }
    }
    foundation::Array paths;
    for (const auto& p : written) paths.push_back(p);
    result.dictionary.set(kSOMSaveErrorCodeKey, ok ? kSOMSaveSucceeded : kSOMSaveFailed);
    result.dictionary.set(kSOMFinalSavedPathsKey, paths);
    if (!ok) {
      if (error.domain() != kSOMOutputErrorDomain)
        error = outputError(kSOMErrorWriteFailed, error.localizedDescription(), std::make_shared<foundation::Error>(error));
      // What was written before the failure is still delivered; the pages
      // not written are the caller's to keep.
      result.outputError = error;
    }
    foundation::DispatchQueue::main()->async([self, result] {
      self->saving_ = false;
      if (result.outputError) self->showFailure("The pages could not be saved.", *result.outputError);
      if (auto d = self->saveDelegate_.lock()) d->didEndSave(*self, result);
    });
  });
}
