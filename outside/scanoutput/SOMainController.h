// The output controller: the save parameters (file name, format, quality,
// multi-page and text-recognition keys) and the save operation that writes
// the pages as TIFF, PNG, JPEG, JPEG 2000 or PDF files under names that never
// replace an existing file.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/dispatch.h"
#include "foundation/error.h"
#include "foundation/value.h"
#include "scanoutput/SOImageProviderFactory.h"

class SOMainController;
class SOFileFormatView;
class SOTypeMainView;
class SOTypeSubView;
class SOSaveProgressView;

// The outcome of a save: "SaveErrorCode" and "FinalSavedPaths" in the
// dictionary; the error of kSOMOutputErrorKey beside it (an error is no
// property-list value).
struct SOSaveResult {
  foundation::Dictionary dictionary;
  std::optional<foundation::Error> outputError;  // kSOMOutputErrorKey
  std::int64_t saveErrorCode() const;
  std::vector<std::string> finalSavedPaths() const;
};

class SOSaveUpdatesDelegate {
 public:
  virtual ~SOSaveUpdatesDelegate() = default;
  virtual void didBeginSave(SOMainController& controller) { (void)controller; }
  virtual void didEndSave(SOMainController& controller, const SOSaveResult& result) { (void)controller, (void)result; }
};

class SOMainControllerDelegate {
 public:
  virtual ~SOMainControllerDelegate() = default;
  virtual std::optional<bool> outputManagerControllerShouldSuppressAlerts(SOMainController&) { return std::nullopt; }
  virtual std::optional<std::string> clientApplicationName(SOMainController&) { return std::nullopt; }
};

// Contract.
// - A refused destination and a failed save are shown in an application-modal
//   alert unless the delegate asks to suppress alerts; a destination the
//   confirmation handler declined is not.
// - Used from the main thread. A save runs on a queue of its own, a page at a
//   time (an image of the editing pipeline is rendered only when its turn
//   comes); didBeginSave and didEndSave arrive on the main thread, from the
//   main run loop.
// - A save of the save sheet's kind (3) shows a progress sheet over the key
//   window while it runs; its Cancel, like cancelSave, stops the save before
//   the next page. A cancelled save leaves no file (those it had already
//   written go again) and ends with kSOMSaveNotSaved, as code of the result
//   and of its error, and no alert.
// - Delegates are not retained; clear them before letting the controller go.
// - Files are written whole (a temporary name first) and never over an
//   existing file: a taken name gets " 1", " 2", ... before its extension.
class SOMainController : public std::enable_shared_from_this<SOMainController> {
 public:
  // 3: the save sheet; 0: the task editor (and plain init).
  static std::shared_ptr<SOMainController> initWithUIType(int uiType);
  static std::shared_ptr<SOMainController> create() { return initWithUIType(0); }

  int uiType() const { return uiType_; }
  void setSaveUpdateDelegate(std::weak_ptr<SOSaveUpdatesDelegate> delegate) { saveDelegate_ = std::move(delegate); }
  void setDelegate(std::weak_ptr<SOMainControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  // The default parameters merged with what was set.
  const foundation::Dictionary& parametersDictionary() const { return parameters_; }
  void setParametersDictionary(const foundation::Dictionary& parameters);
  static foundation::Dictionary defaultParameters();
  // One parameter, as the format view edits it; marked sets kParametersEdited.
  void setParameterValue(const std::string& key, foundation::Value value, bool marked);

  // The view that edits the format parameters, made on first use; it shows
  // the parameters again whenever they or the recognition offer change.
  std::shared_ptr<SOFileFormatView> fileFormatView();

  // "tiff", "png", "jpg", "jp2", "pdf", "rtf", "txt"; "" for an unknown format.
  static std::string getFileExtensionForFormat(const std::string& format);
  void setEnableOCR(bool enable);
  bool isOCREnabled() const { return enableOCR_; }
  // Fills the text-recognition language keys that are missing from the
  // system's language (LANGUAGE, LC_ALL, LANG; "en" when none).
  static void updateParametersWithOSLangaugeForOCRFormats(foundation::Dictionary& parameters);

  // Checks a destination (the folder must exist and be writable) and takes
  // it for the next save: its folder and its name without extension. A test
  // or a program may script the answer with setConfirmationHandler.
  bool confirmSaveDestination(const std::string& path, int numberOfFiles, bool replaceFile,
                              foundation::Error* error = nullptr);
  void setConfirmationHandler(std::function<bool(const std::string& path, int files)> handler) {
    confirmation_ = std::move(handler);
  }

  // Saves into the confirmed destination (else the Pictures folder).
  void initiateSaveOperationForImageProviders(std::vector<std::shared_ptr<SOImageProvider>> providers);
  // Saves page files into the folder (none: the Pictures folder).
  void initiateSaveOperationForImagesFromURLs(const std::vector<std::string>& paths,
                                              const std::optional<std::string>& destinationDirectory);
  bool isSaving() const { return saving_; }
  // Stops the running save before its next page.
  void cancelSave();
  // Pages of the running (or last) save in their files, and its page count.
  std::size_t savedPageCount() const { return savedPages_; }
  std::size_t savePageCount() const { return savePageCount_; }
  // The progress sheet of the running save, when it shows one.
  const std::shared_ptr<SOSaveProgressView>& saveProgressView() const { return progressView_; }

  // ---- Type views of the task editor, made on first use
  std::shared_ptr<SOTypeMainView> typeMainView();
  std::shared_ptr<SOTypeSubView> typeSubView();

 private:
  explicit SOMainController(int uiType);
  void startSave(std::vector<std::shared_ptr<SOImageProvider>> providers, std::string directory);
  bool shouldShowAlerts();
  void showFailure(const std::string& message, const foundation::Error& error);

  int uiType_;
  bool enableOCR_ = false;
  bool saving_ = false;
  std::size_t savedPages_ = 0;
  std::size_t savePageCount_ = 0;
  std::shared_ptr<std::atomic<bool>> cancelled_;
  std::shared_ptr<SOSaveProgressView> progressView_;
  foundation::Dictionary parameters_;
  std::string confirmedDirectory_;
  std::weak_ptr<SOSaveUpdatesDelegate> saveDelegate_;
  std::weak_ptr<SOMainControllerDelegate> delegate_;
  std::function<bool(const std::string&, int)> confirmation_;
  std::shared_ptr<foundation::DispatchQueue> queue_;
  std::shared_ptr<SOFileFormatView> fileFormatView_;
  std::shared_ptr<SOTypeMainView> typeMainView_;
  std::shared_ptr<SOTypeSubView> typeSubView_;
};
