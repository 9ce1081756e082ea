// Saving pages through the output framework.
#include "lumiro/app/SCDestinationController.h"

#include "appkit/application.h"
#include "foundation/run_loop.h"
#include "foundation/user_defaults.h"
#include "imaging/render_context.h"
#include "lumiro/pages/SCGeometrySettings.h"
#include "lumiro/pages/SCImageGenerator.h"
#include "lumiro/pages/SCImageProperties.h"
#include "lumiro/pages/SSLog.h"
#include "scanoutput/SOConstants.h"
#include "scanoutput/SOFileFormatView.h"
#include "scanoutput/SOUtility.h"

namespace {

// Carries a list of scanned pages from a save sheet to the output framework. Each save gets a
// fresh output controller loaded with the stored settings; the sheet's answer leads to a
// destination, the framework's confirmation, and then one image provider per page that has an
// image. Settings go back to the user defaults on cancel as well as on save. The saving flag is
// raised once the destination is confirmed and lowered when the framework reports the end, and a
// new save is refused while it is up.
foundation::Dictionary attributesOf(const SCScanDocument& document, std::shared_ptr<SCImageProperties> properties) {
  foundation::Dictionary attributes;
  // An empty dictionary tells the caller that nothing is known about the image;
  // imageProviderOfDocument tests for it before adding an orientation.
  if (!properties) return attributes;
  auto geometry = const_cast<SCScanDocument&>(document).geometrySettings();
  attributes.set(kSOUseCurrentImageOrientationKey, geometry && geometry->shouldRotate());
  attributes.set(kSOImageDPIKey, static_cast<std::int64_t>(properties->resolution()));
  attributes.set(kSOEstimatedImageSizeKey, properties->estimatedFileSize());
  attributes.set(kSOImageDepthKey, properties->depth());
  attributes.set(kSOImageOrientationKey, properties->orientation());
  attributes.set(kSOImageColorModelKey, properties->colorModel());
  return attributes;
}

// The properties of the page's saving image, without making it: the
// original's, upright, at the size of the crop.
std::shared_ptr<SCImageProperties> savingProperties(const SCScanDocument& document) {
  auto original = document.originalImage();
  auto properties = original ? original->properties() : nullptr;
  if (!properties) return nullptr;
  // The setters below work on a copy, so the original image keeps its own size and orientation.
  auto out = properties->copy();
  foundation::Size size = properties->sizeRespectingOrientation();
  auto geometry = const_cast<SCScanDocument&>(document).geometrySettings();
  // A non-empty crop decides the size: an upright 2000 by 3000 page cropped to 1200 by 800 is
  // described as 1200 by 800. Without a crop the upright size of the whole original stands.
  if (geometry && !geometry->cropRect().isEmpty()) size = geometry->cropRect().size;
  out->setPixelWidth(size.width);
  out->setPixelHeight(size.height);
  out->setOrientation(1);
  return out;
}

}  // namespace

// The constructor is private so that a shared_ptr owns every instance; weak_from_this, used for
// the framework's delegate and for the callbacks, yields nothing without one.
std::shared_ptr<SCDestinationController> SCDestinationController::create() {
  return std::shared_ptr<SCDestinationController>(new SCDestinationController());
}

SCDestinationController::~SCDestinationController() {
  if (outputManagerController_) outputManagerController_->setSaveUpdateDelegate({});
}

void SCDestinationController::setOutputManagerController(std::shared_ptr<SOMainController> controller) {
  if (controller == outputManagerController_) return;
  // The old controller is detached first, so that a late report from it cannot reach didEndSave
  // and clear the flag of a newer save.
  if (outputManagerController_) outputManagerController_->setSaveUpdateDelegate({});
  outputManagerController_ = std::move(controller);
  if (outputManagerController_) outputManagerController_->setSaveUpdateDelegate(weak_from_this());
}

// Prefers the delegate's window and falls back to the key window. The result can be null, which
// saveDocumentsToFolder handles.
std::shared_ptr<appkit::Window> SCDestinationController::scanWindow() const {
  if (auto delegate = delegate_.lock())
    if (auto window = delegate->documentWindow()) return window;
  return appkit::Application::shared()->keyWindow();
}

// OCR is switched on for the whole save as soon as one page wants it. Null pages are skipped, and
// an empty list gives false.
bool SCDestinationController::shouldEnableOCR(const std::vector<std::shared_ptr<SCScanDocument>>& documents) {
  for (const auto& document : documents)
    if (document && document->isEnabledOCR()) return true;
  return false;
}

// Needs an output controller in place. When nothing is stored, or the stored value is not a
// dictionary, the controller keeps the parameters it already has.
void SCDestinationController::updateOutputFormatSettings() {
  foundation::Value stored = foundation::UserDefaults::standard().objectForKey(kSCDestinationSettingsKey);
  // Values are copied whole: the framework's edits never reach the defaults' own.
  if (const foundation::Dictionary* settings = stored.dictionary())
    outputManagerController_->setParametersDictionary(foundation::Dictionary(*settings));
}

void SCDestinationController::saveOutputFormatSettings() {
  if (!outputManagerController_) return;
  auto& defaults = foundation::UserDefaults::standard();
  defaults.setObject(outputManagerController_->parametersDictionary(), kSCDestinationSettingsKey);
  defaults.synchronize();
}

void SCDestinationController::saveDocumentsToFolder(const std::vector<std::shared_ptr<SCScanDocument>>& documents) {
  // One save at a time: replacing the running one's controllers would lose
  // its end, and a second sheet would answer for the first.
  if (saving_ || (saveWindowController_ && saveWindowController_->isWindowLoaded() &&
                  saveWindowController_->window()->isSheet())) {
    SSLog(5, "A save is already under way");
    return;
  }
  setOutputManagerController(SOMainController::initWithUIType(3));
  outputManagerController_->setEnableOCR(shouldEnableOCR(documents));
  // The stored settings must be loaded before the sheet is filled, because the file name offered
  // below is read from these parameters.
  updateOutputFormatSettings();
  saveWindowController_ = SCSaveWindowController::create();
  saveWindowController_->setAuxiliaryView(outputManagerController_->fileFormatView());
  saveWindowController_->setFileName(
      outputManagerController_->parametersDictionary().get(kDestinationFileName).stringValue());
  auto sheet = saveWindowController_->window();
  auto parent = scanWindow();
  // The callback holds the controller weakly, so an open sheet does not keep it alive, but it
  // holds its own copy of the page list, which the caller may change meanwhile.
  std::weak_ptr<SCDestinationController> weak = weak_from_this();
  auto ended = [weak, documents](appkit::ModalResponse code) {
    if (auto self = weak.lock()) self->saveSheetDidEnd(code, documents);
  };
  if (parent) {
    parent->beginSheet(sheet, ended);
  } else {
    // No window to attach to: the sheet stands alone and ends when closed.
    SSLog(4, "No window for the save sheet");
    sheet->makeKeyAndOrderFront(nullptr);
  }
}

// Code 0 cancels and code 1 goes on to the destination; other codes change nothing. A missing
// directory also ends the attempt before the saving flag is raised.
void SCDestinationController::saveSheetDidEnd(long returnCode,
                                               const std::vector<std::shared_ptr<SCScanDocument>>& documents) {
  if (returnCode == 0) {
    cancelSaveOperation();
    return;
  }
  if (returnCode != 1 || !saveWindowController_ || !outputManagerController_) return;
  std::optional<foundation::Url> directory = saveWindowController_->directory();
  if (!directory) return;
  std::string format = outputManagerController_->parametersDictionary().get(kCurrentSelectedFileFormat).stringValue();
  // Folder, name and extension are joined here: folder /Scans, name Page and extension pdf give
  // /Scans/Page.pdf. The extension follows the format selected in the framework's parameters.
  foundation::Url destination = directory->appendingPathComponent(saveWindowController_->fileName())
                                    .appendingPathExtension(SOMainController::getFileExtensionForFormat(format));
  // This is a prefix test: 10.8 and 10.8.5 match, 10.10 does not.
  if (SOUtility::systemVersionString().rfind("10.8", 0) == 0) {
    // That system needs the sheet gone before the framework may show its own.
    std::weak_ptr<SCDestinationController> weak = weak_from_this();
    foundation::RunLoop::main()->performAfterDelay(0.1, [weak, documents, destination] {
      if (auto self = weak.lock()) self->verifyDocuments(documents, destination);
    });
  } else {
    verifyDocuments(documents, destination);
  }
}

void SCDestinationController::verifyDocuments(const std::vector<std::shared_ptr<SCScanDocument>>& documents,
                                              const foundation::Url& destination) {
  std::string path = destination.path();
  if (!outputManagerController_->confirmSaveDestination(path, static_cast<int>(documents.size()), true)) return;
  // The flag goes up before the pages are handed over, so an end reported during that call still
  // clears it. A refused destination returns earlier and leaves it down.
  saving_ = true;
  populateArrayWithScannedImages(documents, path);
}

void SCDestinationController::populateArrayWithScannedImages(
    const std::vector<std::shared_ptr<SCScanDocument>>& documents, const std::optional<std::string>& path) {
  if (path) {
    // Only the bare name is kept: /Scans/Page.pdf is stored as Page. It is set before the settings
    // are saved, so the next save sheet offers it again.
    std::string name = foundation::Url::fileURL(*path, false).deletingPathExtension().lastPathComponent();
    outputManagerController_->setParameterValue(kDestinationFileName, name, false);
  }
  saveOutputFormatSettings();
  std::vector<std::shared_ptr<SOImageProvider>> providers;
  // Pages without a provider are left out, and the others keep their order in the list.
  for (const auto& document : documents)
    if (auto provider = imageProviderOfDocument(document)) providers.push_back(provider);
  outputManagerController_->initiateSaveOperationForImageProviders(std::move(providers));
}

// Options changed in the sheet are stored even though nothing is saved, so the next sheet opens
// with them.
void SCDestinationController::cancelSaveOperation() {
  saveOutputFormatSettings();
  saving_ = false;
}

// An edited page gets a provider that renders on demand; an unedited one gets a provider that
// refers to an image by its path. A null result makes populateArrayWithScannedImages leave the
// page out.
std::shared_ptr<SOImageProvider> SCDestinationController::imageProviderOfDocument(
    const std::shared_ptr<SCScanDocument>& document) {
  if (!document) return nullptr;
  if (document->isEdited()) {
    // The page is rendered when the save reaches it, on the save's queue, so
    // the window goes on while it saves and no page waits in memory.
    SCImageGenerator::SavingImageMaker make = SCImageGenerator::imageForSavingMakerFromDocument(document);
    if (!make) return nullptr;
    foundation::Dictionary attributes = attributesOf(*document, savingProperties(*document));
    // The rendering's pixels stand upright already: the original's
    // orientation must not turn them a second time.
    if (!attributes.empty()) attributes.set(kSOImageOrientationKey, std::int64_t(1));
    return SOImageProviderFactory::providerWithCIImage(
        [make](foundation::Error* error) -> imaging::ExtentImagePtr {
          std::shared_ptr<SCImage> image = make();
          imaging::ExtentImagePtr pipeline = image ? image->CIImageRepresentation() : nullptr;
          // A missing image and an empty one count as the same failure: the error is filled in and
          // null returned, so the framework learns the reason.
          if (!pipeline || pipeline->isEmpty()) {
            SSLog(3, "The page could not be made for saving");
            foundation::Dictionary info;
            info.set(foundation::kLocalizedDescriptionKey, std::string("The edited page could not be made."));
            foundation::setError(error, foundation::Error(kSOMOutputErrorDomain, kSOMErrorUnreadableImage, std::move(info)));
            return nullptr;
          }
          return pipeline;
        },
        std::move(attributes));
  }
  auto geometry = document->geometrySettings();
  std::shared_ptr<SCFileBackedImage> image;
  // After an autocrop reset the original is wanted, not the automatically processed scan.
  if (geometry && geometry->isAutocropResetPerformed()) image = document->originalImage();
  else image = document->autoProcessedImage();
  // A page without an automatically processed scan still has its own image.
  if (!image || !image->URL()) image = document->originalImage();
  if (!image || !image->URL()) return nullptr;
  // The attributes come from the image actually chosen, so they match the file at this path even
  // after the fallback to the original.
  return SOImageProviderFactory::providerWithImageURL(image->URL()->path(), attributesOf(*document, image->properties()));
}

void SCDestinationController::didBeginSave(SOMainController&) {
  if (auto delegate = delegate_.lock()) delegate->destinationControllerWillSave(*this);
}

// The error pointer refers into result and must not be kept after the call. The flag drops only
// after the delegate returns, so isSaving() is still true inside its callback and a save started
// there is refused.
void SCDestinationController::didEndSave(SOMainController&, const SOSaveResult& result) {
  if (auto delegate = delegate_.lock())
    delegate->destinationControllerDidSaveWithError(*this, result.outputError ? &*result.outputError : nullptr);
  saving_ = false;
}
