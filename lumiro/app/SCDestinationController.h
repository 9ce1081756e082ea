// One save of the page list through the output framework: the save sheet,
// the framework's confirmation of the destination, one image provider per
// page (the edited rendering, the unedited image or the automatically
// processed scan) and the save's end passed on to the delegate.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appkit/window.h"
#include "foundation/error.h"
#include "lumiro/app/SCSaveWindowController.h"
#include "lumiro/pages/SCScanDocument.h"
#include "scanoutput/SOMainController.h"

inline constexpr const char* kSCDestinationSettingsKey = "DestinationSettings";

class SCDestinationController;

class SCDestinationControllerDelegate {
 public:
  virtual ~SCDestinationControllerDelegate() = default;
  // The window to attach the save sheet to; nullptr: the main window.
  virtual std::shared_ptr<appkit::Window> documentWindow() { return nullptr; }
  virtual void destinationControllerWillSave(SCDestinationController& controller) { (void)controller; }
  // error: the framework's error of a failed save, nullptr after success.
  virtual void destinationControllerDidSaveWithError(SCDestinationController& controller,
                                                     const foundation::Error* error) {
    (void)controller, (void)error;
  }
};

// Contract.
// - Main thread only. One save at a time; each save makes a new output
//   controller and a new sheet controller.
// - The delegate is not retained.
// - isSaving() is true from the framework's agreement to the destination
//   until the save has ended.
class SCDestinationController : public SOSaveUpdatesDelegate,
                                public std::enable_shared_from_this<SCDestinationController> {
 public:
  static std::shared_ptr<SCDestinationController> create();
  ~SCDestinationController() override;

  void setDelegate(std::weak_ptr<SCDestinationControllerDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::shared_ptr<SOMainController>& outputManagerController() const { return outputManagerController_; }
  void setOutputManagerController(std::shared_ptr<SOMainController> controller);
  const std::shared_ptr<SCSaveWindowController>& saveWindowController() const { return saveWindowController_; }
  bool isSaving() const { return saving_; }

  // Shows the save sheet for the pages.
  void saveDocumentsToFolder(const std::vector<std::shared_ptr<SCScanDocument>>& documents);

  void saveSheetDidEnd(long returnCode, const std::vector<std::shared_ptr<SCScanDocument>>& documents);
  void verifyDocuments(const std::vector<std::shared_ptr<SCScanDocument>>& documents, const foundation::Url& destination);
  void populateArrayWithScannedImages(const std::vector<std::shared_ptr<SCScanDocument>>& documents,
                                      const std::optional<std::string>& path);
  void cancelSaveOperation();
  void updateOutputFormatSettings();
  void saveOutputFormatSettings();
  static bool shouldEnableOCR(const std::vector<std::shared_ptr<SCScanDocument>>& documents);
  // The provider of the page's image for saving; nothing when the page has
  // no image to give.
  static std::shared_ptr<SOImageProvider> imageProviderOfDocument(const std::shared_ptr<SCScanDocument>& document);
  std::shared_ptr<appkit::Window> scanWindow() const;

  // SOSaveUpdatesDelegate
  void didBeginSave(SOMainController& controller) override;
  void didEndSave(SOMainController& controller, const SOSaveResult& result) override;

 private:
  SCDestinationController() = default;

  std::weak_ptr<SCDestinationControllerDelegate> delegate_;
  std::shared_ptr<SOMainController> outputManagerController_;
  std::shared_ptr<SCSaveWindowController> saveWindowController_;
  bool saving_ = false;
};
