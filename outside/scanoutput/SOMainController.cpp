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
#include "appkit/application.h"
#include "foundation/file_manager.h"
#include "foundation/standard_paths.h"
#include "foundation/strings.h"
#include "scanoutput/SOConstants.h"
#include "scanoutput/SOFileFormatView.h"
#include "scanoutput/SOTypeMainView.h"
#include "scanoutput/SOSaveProgressView.h"
#include "scanoutput/detail/ocr.h"
#include "scanoutput/detail/save_operation.h"

namespace {

using scanoutput_detail::outputError;

// Keeps the save parameters and the chosen folder, and turns image providers or page paths into a
// save job. Both initiate methods end in startSave, which hands the job to the controller's serial
// queue; progress and the result come back as blocks on the main queue. The page counts, the
// saving flag and the progress sheet change only outside the worker's own code, while the cancel
// flag is an atomic shared with it. A destination has to pass confirmSaveDestination first to be
// used by initiateSaveOperationForImageProviders.
bool isDirectoryWritable(const std::string& path) {
  struct stat st {};
  // Creating a file needs both write and search permission on the folder, hence the two access
  // bits. stat follows links, so a link to a folder passes.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(path.c_str(), W_OK | X_OK) == 0;
}

std::string languageFromEnvironment() {
  // The first usable variable wins; unset, empty, "C" and "POSIX" values fall through to the next
  // one.
  for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v || std::string(v) == "C" || std::string(v) == "POSIX") continue;
    std::string lang(v);
    // Keeps what stands before the first separator: "pt_BR:en" gives "pt" and "de_DE.UTF-8" gives
    // "de". "C.UTF-8" shrinks to "C", which is too short, so the search goes on.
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

// The constructor is private, so std::make_shared cannot reach it. The controller must be owned by
// a shared_ptr, because startSave calls shared_from_this.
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
  // Starting again from the defaults drops keys left by an earlier call, so only the given
  // parameters differ from the defaults.
  parameters_ = defaultParameters();
  parameters_.merge(parameters);
  if (fileFormatView_) fileFormatView_->reloadParameters();
  if (typeMainView_) typeMainView_->reloadTypes();
}

// With marked false the edited flag stays as it was; it is not cleared. The type pop-up passes
// false, the option controls pass true.
void SOMainController::setParameterValue(const std::string& key, foundation::Value value, bool marked) {
  parameters_.set(key, std::move(value));
  if (marked) parameters_.set(kParametersEdited, true);
}

void SOMainController::setEnableOCR(bool enable) {
  enableOCR_ = enable;
  // The languages are filled in before the views reload, so the views can show them. Turning
  // recognition off leaves the keys in place.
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
  // Only missing keys are filled, so a language already chosen survives another call.
  for (const char* key : {kPDFSearch_OCRTextLanguageKey, kRTF_OCRTextLanguageKey, kTXT_OCRTextLangauge})
    if (!parameters.contains(key)) parameters.set(key, lang);
}

bool SOMainController::shouldShowAlerts() {
  auto delegate = delegate_.lock();
  // Without a delegate, or with one that gives no answer, alerts are shown; only an explicit true
  // suppresses them.
  std::optional<bool> suppress = delegate ? delegate->outputManagerControllerShouldSuppressAlerts(*this) : std::nullopt;
  return !suppress.value_or(false);
}

void SOMainController::showFailure(const std::string& message, const foundation::Error& error) {
  // Suppression affects the alert alone. The callers still pass the error on, through the out
  // parameter or the save result.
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
  // A bare name such as "Bill.pdf" has no parent folder and is refused here. A declined
  // destination has already returned without setting the error, which tells the two cases apart.
  if (directory.empty() || !isDirectoryWritable(directory)) {
    foundation::Error refused =
        outputError(kSOMErrorNoDestination, "The destination folder cannot be written to: " + directory);
    foundation::setError(error, refused);
    showFailure("The pages cannot be saved in this folder.", refused);
    return false;
  }
  // Stored only after both checks, so a refusal leaves the previously confirmed folder and name in
  // force.
  confirmedDirectory_ = directory;
  // "/scans/Bill.pdf" gives the folder "/scans" and the name "Bill". Only the last extension goes,
  // so "a.b.pdf" becomes "a.b"; a path ending in a slash has no stem and keeps the old name.
  if (!p.stem().empty()) parameters_.set(kDestinationFileName, p.stem().string());
  return true;
}

void SOMainController::initiateSaveOperationForImageProviders(std::vector<std::shared_ptr<SOImageProvider>> providers) {
  // The confirmed folder is not cleared by a save, so later saves use it too until another one is
  // confirmed.
  std::string directory = confirmedDirectory_.empty() ? foundation::standard_paths::picturesDirectory() : confirmedDirectory_;
  startSave(std::move(providers), directory);
}

void SOMainController::initiateSaveOperationForImagesFromURLs(const std::vector<std::string>& paths,
                                                              const std::optional<std::string>& destinationDirectory) {
  std::vector<std::shared_ptr<SOImageProvider>> providers;
  // Paths that yield no provider are skipped, so the page count of the save is the number of
  // providers and not of paths.
  for (const auto& p : paths)
    if (auto provider = SOImageProviderFactory::providerWithImageURL(p, {})) providers.push_back(provider);
  if (destinationDirectory && !destinationDirectory->empty()) return startSave(std::move(providers), *destinationDirectory);
  // The default folder is made on its first use.
  std::string pictures = foundation::standard_paths::picturesDirectory();
  auto& fm = foundation::FileManager::defaultManager();
  if (!pictures.empty() && !fm.isDirectory(pictures)) fm.createDirectory(pictures, true);
  startSave(std::move(providers), pictures);
}

void SOMainController::cancelSave() {
  // This only raises a flag that the job polls through its cancelled hook; the save ends later,
  // with didEndSave. The pointer is null until the first save starts.
  if (cancelled_) cancelled_->store(true);
}

void SOMainController::startSave(std::vector<std::shared_ptr<SOImageProvider>> providers, std::string directory) {
  saving_ = true;
  savedPages_ = 0;
  savePageCount_ = providers.size();
  // Each save gets a flag of its own, and the hook captures that pointer, so a flag raised for an
  // earlier save cannot stop this one.
  auto cancelled = cancelled_ = std::make_shared<std::atomic<bool>>(false);
  // The strong reference, captured by the blocks below, keeps the controller alive until the
  // closing block has run.
  auto self = shared_from_this();
  if (uiType_ == 3 && !providers.empty()) {
    // The key window may itself be a sheet; the loop climbs to the window at the bottom so that
    // the progress sheet is attached there.
    auto parent = appkit::Application::shared()->keyWindow();
    while (parent && parent->sheetParent()) parent = parent->sheetParent();
    if (parent) {
      // The controller owns the progress view, which owns this handler; a strong capture would
      // make them keep each other alive.
      std::weak_ptr<SOMainController> weak = self;
      progressView_ = SOSaveProgressView::create(providers.size(), [weak] {
        if (auto strong = weak.lock()) strong->cancelSave();
      });
      progressView_->beginOn(parent);
    }
  }
  // Posted before the job is queued, so didBeginSave is ahead of the page and end blocks in the
  // main queue.
  foundation::DispatchQueue::main()->async([self] {
    if (auto d = self->saveDelegate_.lock()) d->didBeginSave(*self);
  });
  scanoutput_detail::SaveJob job;
  job.providers = std::move(providers);
  job.directory = std::move(directory);
  // The job takes its parameters here, so the worker does not read parameters_ while the main
  // thread may be editing it.
  job.parameters = parameters_;
  job.hooks.cancelled = [cancelled] { return cancelled->load(); };
  auto done = std::make_shared<std::atomic<std::size_t>>(0);
  job.hooks.pageDone = [self, done] {
    const std::size_t pages = ++*done;
    foundation::DispatchQueue::main()->async([self, pages] {
      // Each block carries its own count, and the maximum keeps the figure from going back: 3
      // followed by 2 stays at 3.
      self->savedPages_ = std::max(self->savedPages_, pages);
      if (self->progressView_) self->progressView_->setCompletedPages(self->savedPages_);
    });
  };
  queue_->async([self, job = std::move(job)] {
    scanoutput_detail::SaveOutcome outcome = scanoutput_detail::runSave(job);
    SOSaveResult result;
    foundation::Array paths;
    for (const auto& p : outcome.written) paths.push_back(p);
    // Success is tested first, then cancellation; anything else counts as failure.
    result.dictionary.set(kSOMSaveErrorCodeKey, outcome.ok          ? kSOMSaveSucceeded
                                                : outcome.cancelled ? kSOMSaveNotSaved
                                                                    : kSOMSaveFailed);
    result.dictionary.set(kSOMFinalSavedPathsKey, paths);
    if (outcome.cancelled) {
      result.outputError = outputError(kSOMSaveNotSaved, "The save was cancelled.");
    } else if (!outcome.ok) {
      foundation::Error error = outcome.error;
      // Errors of another domain are wrapped, so the delegate gets the output domain in every
      // failure, with the first error passed along inside.
      if (error.domain() != kSOMOutputErrorDomain)
        error = outputError(kSOMErrorWriteFailed, error.localizedDescription(), std::make_shared<foundation::Error>(error));
      // What was written before the failure is still delivered; the pages
      // not written are the caller's to keep.
      result.outputError = error;
    }
    foundation::DispatchQueue::main()->async([self, result, cancelled = outcome.cancelled] {
      // The flag and the sheet are cleared before the alert, which blocks until it is dismissed,
      // and before didEndSave, so the delegate sees isSaving() as false.
      self->saving_ = false;
      if (self->progressView_) {
        self->progressView_->end();
        self->progressView_.reset();
      }
      // A cancelled save carries an error too, so the separate flag is what keeps it from raising
      // an alert.
      if (result.outputError && !cancelled) self->showFailure("The pages could not be saved.", *result.outputError);
      if (auto d = self->saveDelegate_.lock()) d->didEndSave(*self, result);
    });
  });
}
