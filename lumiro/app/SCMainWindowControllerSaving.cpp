// The main window's side of saving: Save As, the save that comes before a
// pending step (quit, new session), and the destination controller's news
// of the save's start and end.
#include "foundation/undo_manager.h"
#include "lumiro/app/SCDestinationController.h"
#include "lumiro/app/SCMainWindowController.h"
#include "lumiro/pages/SSLog.h"

namespace {

// The destination controller holds its delegate weakly; this one forwards to
// the window controller while that lives.
class SCMainWindowDestinationDelegate : public SCDestinationControllerDelegate {
 public:
  explicit SCMainWindowDestinationDelegate(std::weak_ptr<SCMainWindowController> owner) : owner_(std::move(owner)) {}
  std::shared_ptr<appkit::Window> documentWindow() override {
    auto owner = owner_.lock();
    return owner ? owner->documentWindow() : nullptr;
  }
  void destinationControllerWillSave(SCDestinationController& controller) override {
    if (auto owner = owner_.lock()) owner->destinationControllerWillSave(controller);
  }
  void destinationControllerDidSaveWithError(SCDestinationController& controller,
                                             const foundation::Error* error) override {
    if (auto owner = owner_.lock()) owner->destinationControllerDidSaveWithError(controller, error);
  }

 private:
  std::weak_ptr<SCMainWindowController> owner_;
};

}  // namespace

const std::shared_ptr<SCDestinationController>& SCMainWindowController::destinationController() {
  if (!destinationController_) {
    destinationController_ = SCDestinationController::create();
    destinationDelegate_ = std::make_shared<SCMainWindowDestinationDelegate>(self());
    destinationController_->setDelegate(destinationDelegate_);
  }
  return destinationController_;
}

bool SCMainWindowController::isSaving() const { return destinationController_ && destinationController_->isSaving(); }

std::shared_ptr<appkit::Window> SCMainWindowController::documentWindow() { return window_; }

void SCMainWindowController::saveAs() { saveScannedImagesAndPerformBlock(nullptr); }

void SCMainWindowController::saveScannedImagesAndPerformBlock(std::function<void()> completion) {
  hideSidebarPanel();
  resetImageEditing();
  saveCompletionBlock_ = std::move(completion);
  destinationController()->saveDocumentsToFolder(documentManager()->scanDocuments());
}

void SCMainWindowController::destinationControllerWillSave(SCDestinationController&) {
  isScanDocSave_ = true;
  disableFooterButtons();
  disableAddButton();
  if (auto undo = window_->undoManager()) undo->removeAllActions();
}

// Only a save that went through clears the edited mark and runs the pending
// step: the framework reports every failure as an error (a save that wrote
// nothing, code -2, as well as one that failed), and after either the pages
// are still the only copy, so quitting or starting afresh would lose them.
void SCMainWindowController::destinationControllerDidSaveWithError(SCDestinationController&,
                                                                    const foundation::Error* error) {
  if (error)
    SSLog(4, "Saving the pages ended with %@ %@: %@", error->domain(), error->code(), error->localizedDescription());
  else
    setDocumentEdited(false);
  isScanDocSave_ = !isDocumentEdited();
  if (currentWorkMode_ == kSCImageInteractionMode) enableFooterButtons();
  enableAddButton();
  std::function<void()> completion = std::move(saveCompletionBlock_);
  saveCompletionBlock_ = nullptr;
  if (completion && !error) completion();
  updateDocuments();
}
