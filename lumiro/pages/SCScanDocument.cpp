// Pages: making them from their three sources, the page dictionary, the
// preview update, scan order, and watching the original file.
#include "lumiro/pages/SCScanDocument.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "appkit/image.h"
#include "appkit/screen.h"
#include "foundation/dispatch.h"
#include "foundation/dispatch_source.h"
#include "foundation/operation_queue.h"
#include "foundation/path_utils.h"
#include "foundation/undo_manager.h"
#include "imaging/image_file.h"
#include "lumiro/pages/SCBounds.h"
#include "lumiro/pages/SCGeometricUtility.h"
#include "lumiro/pages/SCGeometrySettings.h"
#include "lumiro/pages/SCImageGenerator.h"
#include "lumiro/pages/SCImageProcessingAttributes.h"
#include "lumiro/pages/SCUndoHandler.h"
#include "lumiro/pages/SCUtilites.h"
#include "lumiro/pages/URLAdditions.h"
#include "scanoutput/SOFileNameGenerator.h"

using foundation::Dictionary;
using foundation::PropertyDictionary;
using foundation::Rect;
using foundation::Size;
using foundation::Url;

namespace {

// The keys whose changes make the thumbnail stale.
const std::vector<std::string>& colorThumbnailKeys() {
  // These strings are handed to addObserver as key paths, so each must match the settings' own
  // spelling, tempratureValue included.
  static const std::vector<std::string> keys = {"exposureValue",  "brightnessValue", "contrastValue",
                                                "saturationValue", "tempratureValue", "tintValue"};
  return keys;
}
const std::vector<std::string>& geometryThumbnailKeys() {
  // The two angles are watched through the settings' bounds object, hence the dotted paths.
  static const std::vector<std::string> keys = {"cropRect", "bounds.straightenAngle", "bounds.rotationAngle"};
  return keys;
}

constexpr const char* kThumbnailContext = "SCScanDocumentThumbnail";

// A missing value, one that is not text and an empty path all give no URL, which initWithURL then
// refuses.
std::optional<Url> fileURLOfPath(const foundation::PropertyValue& value) {
  const std::string* path = value.string();
  if (!path || path->empty()) return std::nullopt;
  return Url::fileURL(*path);
}

// Saved pages refer to their files by bookmark data and not by path; a value that is not data
// gives no URL.
std::optional<Url> resolvedBookmark(const foundation::Value& value) {
  const foundation::Data* data = value.data();
  if (!data) return std::nullopt;
  return sd_URLByResolvingSecureBookmarkData(*data);
}

// A boxed rectangle, or its text form "{{x, y}, {w, h}}".
std::optional<Rect> rectOf(const foundation::PropertyValue& value) {
  if (auto rect = value.rect()) return rect;
  if (const std::string* text = value.string()) return foundation::rectFromString(*text);
  return std::nullopt;
}

}  // namespace

// ---- making

std::shared_ptr<SCScanDocument> SCScanDocument::documentWithURL(const std::optional<Url>& url) {
  // Made first and filled in second: when the init fails, the half-made page is dropped here and
  // its destructor runs, which is why the destructor tests each member before using it.
  std::shared_ptr<SCScanDocument> page(new SCScanDocument());
  return page->initWithURL(url) ? page : nullptr;
}

std::shared_ptr<SCScanDocument> SCScanDocument::documentWithAnalysisData(const PropertyDictionary& analysisData) {
  std::shared_ptr<SCScanDocument> page(new SCScanDocument());
  return page->initWithAnalysisData(analysisData) ? page : nullptr;
}

std::shared_ptr<SCScanDocument> SCScanDocument::documentWithPropertyListRepresentation(const Dictionary& propertyList) {
  std::shared_ptr<SCScanDocument> page(new SCScanDocument());
  return page->initWithPropertyListRepresentation(propertyList) ? page : nullptr;
}

// The other two inits start with this one. Once it has succeeded, originalImage_ and its URL are
// set, and the rest of the class uses them without checking.
bool SCScanDocument::initWithURL(const std::optional<Url>& url) {
  if (!url || !url->isFileURL()) return false;
  originalImage_ = SCFileBackedImage::initWithURL(url);
  // Decoded here, at once: a file that cannot be read makes no page.
  auto preview = SCImage::previewImageWithURL(url, appkit::Screen::mainScreen().frame().size);
  if (!originalImage_ || !preview) return false;
  previewImage_ = std::move(preview);
  // A fresh identifier for each page; a page read back from its dictionary replaces it with the
  // saved one.
  uniqueIdentifier_ = SCUtilites::uniqueIdentifier();
  return true;
}

bool SCScanDocument::initWithAnalysisData(const PropertyDictionary& analysisData) {
  // Must come first, since the geometry and the processed file below are measured against
  // originalImage_.
  if (!initWithURL(fileURLOfPath(analysisData.get(kSCAnalysisOriginalImagePathKey)))) return false;
  if (const PropertyDictionary* boundInfo = analysisData.get(kSCAnalysisBoundInfoKey).dictionary()) {
    // A missing or unreadable crop becomes the empty rectangle, and a missing angle becomes 0.
    Rect crop = rectOf(boundInfo->get(kSCAnalysisCropRectValueKey)).value_or(Rect());
    double straighten = boundInfo->get(kSCAnalysisStraightenAngleKey).doubleValue(0);
    Size oriented = originalImage_->properties()->sizeRespectingOrientation();
    // No settings from an empty crop or a size that makes no bounds: the
    // default geometry then comes on first request.
    if (auto bounds = SCBounds::boundsWithSize(oriented, 0, straighten))
      adoptGeometrySettings(SCGeometrySettings::settingsWithCropRect(crop, bounds));
  }
  // A processed path equal to the original's means there is no separate processed image, so
  // autoProcessedImage_ stays empty.
  if (auto processed = fileURLOfPath(analysisData.get(kSCAnalysisScanImageFilePathKey));
      processed && !(*processed == *originalImage_->URL()))
    autoProcessedImage_ = SCFileBackedImage::initWithURL(processed);
  enabledOCR_ = analysisData.get(kSCAnalysisScannedByOCRSupportedDeviceKey).boolValue();
  return true;
}

bool SCScanDocument::initWithPropertyListRepresentation(const Dictionary& propertyList) {
  if (!initWithURL(resolvedBookmark(propertyList.get(kSCPageOriginalImagePathKey)))) return false;
  // The saved identifier wins over the one initWithURL has just made, so a page keeps its identity
  // across saving and loading. Without a saved one the fresh identifier stays.
  if (const std::string* identifier = propertyList.get(kSCPageUniqueIdentifierKey).string())
    uniqueIdentifier_ = *identifier;
  if (auto processed = resolvedBookmark(propertyList.get(kSCPageImageFilePathKey)))
    autoProcessedImage_ = SCFileBackedImage::initWithURL(processed);
  // An entry that is missing or not a dictionary is passed on as no value, leaving the choice of
  // settings to attributesWithPropertyListRepresentation.
  const foundation::Value& process = propertyList.get(kSCPageImageProcessKey);
  adoptColorAdjustmentSettings(SCImageProcessingAttributes::attributesWithPropertyListRepresentation(
      process.dictionary() ? std::optional<Dictionary>(*process.dictionary()) : std::nullopt));
  // If the archive yields no settings, adoptGeometrySettings ignores the null and
  // geometrySettings() makes the default ones on first request.
  if (const foundation::Data* archive = propertyList.get(kSCPageImageEditingAttributesKey).data())
    adoptGeometrySettings(SCGeometrySettings::settingsWithArchivedData(*archive));
  enabledOCR_ = propertyList.get(kSCPageEnabledOCRKey).boolValue();
  return true;
}

SCScanDocument::~SCScanDocument() {
  // The settings are shared and may outlive the page, while their observer is a raw pointer to it,
  // so it is withdrawn before anything else is taken apart.
  if (colorAdjustmentSettings_) colorAdjustmentSettings_->removeObserver(this);
  if (geometrySettings_) geometrySettings_->removeObserver(this);
  stopTrackingFileChanges();
  if (colorAdjustmentSettingsHandler_) colorAdjustmentSettingsHandler_->completeTemporarySession();
  if (geometrySettingsHandler_) geometrySettingsHandler_->completeTemporarySession();
}

// ---- settings

void SCScanDocument::adoptColorAdjustmentSettings(std::shared_ptr<SCImageProcessingAttributes> settings) {
  // Null is ignored, so callers can pass on the result of a failed read and still get default
  // settings later.
  if (!settings) return;
  colorAdjustmentSettings_ = std::move(settings);
  // Both kinds of settings get their handler from the same shared undo manager, so steps of colour
  // and geometry go to one place.
  colorAdjustmentSettingsHandler_ =
      SCUndoHandler::undoHandlerWithSettings(colorAdjustmentSettings_, SCUtilites::sharedUndoManager());
  for (const auto& key : colorThumbnailKeys())
    colorAdjustmentSettings_->addObserver(this, key, foundation::ObservingOptions::None, kThumbnailContext);
}

// Sets the settings and their undo handler together. undoHandlerForSettings relies on this
// pairing, so geometrySettings_ should not be set anywhere else.
void SCScanDocument::adoptGeometrySettings(std::shared_ptr<SCGeometrySettings> settings) {
  if (!settings) return;
  geometrySettings_ = std::move(settings);
  geometrySettingsHandler_ = SCUndoHandler::undoHandlerWithSettings(geometrySettings_, SCUtilites::sharedUndoManager());
  for (const auto& key : geometryThumbnailKeys())
    geometrySettings_->addObserver(this, key, foundation::ObservingOptions::None, kThumbnailContext);
}

// Made on first request, so a page nobody adjusts carries no settings and isEdited() can answer
// without making any.
std::shared_ptr<SCImageProcessingAttributes> SCScanDocument::colorAdjustmentSettings() {
  if (!colorAdjustmentSettings_) adoptColorAdjustmentSettings(std::make_shared<SCImageProcessingAttributes>());
  return colorAdjustmentSettings_;
}

std::shared_ptr<SCGeometrySettings> SCScanDocument::geometrySettings() {
  if (!geometrySettings_) {
    // The default crop is the whole image as it is seen after its orientation is applied: an image
    // of 3000 by 2000 gets the crop (0, 0, 3000, 2000) and bounds of that size.
    Size oriented = originalImage_->properties()->sizeRespectingOrientation();
    adoptGeometrySettings(SCGeometrySettings::settingsWithCropRect(Rect(0, 0, oriented.width, oriented.height),
                                                                   SCBounds::boundsWithSize(oriented)));
  }
  return geometrySettings_;
}

std::shared_ptr<SCUndoHandler> SCScanDocument::undoHandlerForSettings(const ISCUndoableSettings& settings) {
  // The getters make settings that do not exist yet, so their handlers exist too by the time one
  // is returned. The match is by isEqualToSettings, with geometry asked first, and null means that
  // neither matched.
  if (auto geometry = geometrySettings(); geometry && geometry->isEqualToSettings(settings))
    return geometrySettingsHandler_;
  if (auto color = colorAdjustmentSettings(); color && color->isEqualToSettings(settings))
    return colorAdjustmentSettingsHandler_;
  return nullptr;
}

void SCScanDocument::observeValueForKeyPath(const std::string&, foundation::Object*, const foundation::KeyValueChange&,
                                            const foundation::ObservationContext& context) {
  // The context tells these observations apart from others, so the key path is not looked at. The
  // thumbnail is only dropped here and rebuilt when next asked for, so a run of changes without a
  // read in between costs no rendering.
  if (context == foundation::ObservationContext(kThumbnailContext)) setThumbnailImage(nullptr);
}

bool SCScanDocument::isEdited() const {
  // Reads the members and not the getters, which would make settings as a side effect. Settings
  // that were never made count as unmodified.
  return (colorAdjustmentSettings_ && colorAdjustmentSettings_->isModified()) ||
         (geometrySettings_ && geometrySettings_->isModified());
}

// ---- page dictionary

Dictionary SCScanDocument::propertyListRepresentation() {
  Dictionary out;
  out.set(kSCPageUniqueIdentifierKey, uniqueIdentifier_);
  // A file no bookmark can be made for leaves its key out. The original's key is the one that
  // initWithPropertyListRepresentation cannot do without.
  if (auto bookmark = sd_secureBookmarkData(*originalImage_->URL())) out.set(kSCPageOriginalImagePathKey, *bookmark);
  if (autoProcessedImage_)
    if (auto bookmark = sd_secureBookmarkData(*autoProcessedImage_->URL())) out.set(kSCPageImageFilePathKey, *bookmark);
  // The getters make default settings where there are none, which is why this method is not const.
  out.set(kSCPageImageProcessKey, colorAdjustmentSettings()->propertyListRepresentation());
  if (auto geometry = geometrySettings())
    if (auto archive = geometry->archivedData()) out.set(kSCPageImageEditingAttributesKey, *archive);
  out.set(kSCPageEnabledOCRKey, enabledOCR_);
  return out;
}

// ---- images

std::shared_ptr<SCImage> SCScanDocument::previewImage() const {
  // Returns its own share of the image, so the caller's image stays alive after the lock is
  // released, even if the preview is replaced.
  std::lock_guard<std::mutex> lock(previewMutex_);
  return previewImage_;
}

void SCScanDocument::setPreviewImage(std::shared_ptr<SCImage> image) {
  // The notifications are sent outside the lock. An observer that calls previewImage() from within
  // one would otherwise wait for a mutex its own thread already holds.
  willChangeValueForKey("previewImage");
  {
    std::lock_guard<std::mutex> lock(previewMutex_);
    previewImage_ = std::move(image);
  }
  didChangeValueForKey("previewImage");
}

std::shared_ptr<appkit::Image> SCScanDocument::thumbnailImage() {
  // Filling the cache here sends no notification; only setThumbnailImage does. An attempt that
  // gives no image is repeated on the next request.
  if (!thumbnailImage_)
    thumbnailImage_ = SCImageGenerator::createThumbnailFromDocument(
        std::static_pointer_cast<SCScanDocument>(shared_from_this()));
  return thumbnailImage_;
}

void SCScanDocument::setThumbnailImage(std::shared_ptr<appkit::Image> image) {
  // The same image again, or null when there is none, notifies nobody, so repeated invalidation
  // stays quiet until a new thumbnail has been made.
  if (image == thumbnailImage_) return;
  willChangeValueForKey("thumbnailImage");
  thumbnailImage_ = std::move(image);
  didChangeValueForKey("thumbnailImage");
}

imaging::ExtentImagePtr SCScanDocument::placeholderImage() {
  // Kept once made. If encoding or decoding fails, null is returned and the next call tries again.
  if (!placeholderImage_) {
    // Through the placeholder's TIFF form, as any image file would come.
    auto tiff = SCImageGenerator::createPlaceholderImage()->TIFFRepresentation();
    auto decoded = tiff ? imaging::readImage(std::span<const std::uint8_t>(*tiff)) : std::nullopt;
    if (decoded) placeholderImage_ = imaging::ExtentImage::withBitmap(std::move(decoded->bitmap));
  }
  return placeholderImage_;
}

void SCScanDocument::setEnabledOCR(bool enabled) { setAutomatically("enabledOCR", enabledOCR_, enabled); }

// Works in two stages: the current preview is scaled and shown at once, then a fresh one is loaded
// from the file in the background and takes its place.
void SCScanDocument::requestPreviewImageUpdateWithMaxSize(Size maxSize, std::function<void()> completion) {
  Size oriented = originalImage_->properties()->sizeRespectingOrientation();
  Size target = SCGeometricUtility::downscaledSize(oriented, maxSize);
  if (auto current = previewImage()) {
    Size shown = current->properties() ? current->properties()->sizeRespectingOrientation() : Size();
    // A preview without a size cannot be scaled; the fresh load below
    // still replaces it.
    if (shown.width > 0 && shown.height > 0) {
      // The smaller ratio keeps the scaled image within the target on both sides. A 300 by 400
      // preview with a target of 600 by 800 gives a factor of 2; a target of 600 by 600 gives 1.5.
      double factor = std::min(target.width / shown.width, target.height / shown.height);
      if (auto scaled = current->imageByScalingByFactor(factor)) setPreviewImage(scaled);
    }
  }
  // Holds the page until the load has been delivered, even if its owner lets go of it meanwhile.
  auto self = std::static_pointer_cast<SCScanDocument>(shared_from_this());
  // Read on the calling thread, so the background block works on its own copy and does not touch
  // the page's members.
  std::optional<Url> url = originalImage_->URL();
  foundation::DispatchQueue::global()->async([self, url, maxSize, completion = std::move(completion)]() mutable {
    auto loaded = SCImage::previewImageWithURL(url, maxSize);
    // Set on the main queue, where the preview's observers live.
    foundation::DispatchQueue::main()->async(
        [self = std::move(self), loaded = std::move(loaded), completion = std::move(completion)]() mutable {
          // The page, moved from the background block into this one, is released on the main
          // queue. The thumbnail is dropped after the preview is set, and the completion runs
          // last, whether or not the load gave an image.
          self->setPreviewImage(std::move(loaded));
          self->setThumbnailImage(nullptr);
          if (completion) completion();
        });
  });
}

// ---- scan order

bool SCScanDocument::wasScannedEarlierThan(const SCScanDocument& other) const {
  // The file name without folder and extension is what gets compared, so a path ending in "Scan
  // 2.tiff" counts as "Scan 2". No file date is consulted.
  auto nameOf = [](const SCScanDocument& page) {
    return foundation::path::deletingPathExtension(foundation::path::lastPathComponent(page.originalImage_->URL()->path()));
  };
  // Only the answer -1 means earlier; with any other answer this is false.
  return SOFileNameGenerator::sharedFileNameGenerator().compareUniqueScanName(nameOf(*this), nameOf(other)) == -1;
}

// ---- validity and file watching

bool SCScanDocument::isValid() const {
  // Asks the file system on each call and keeps no result. Any failure of stat counts as invalid,
  // be it a missing file or a folder that cannot be searched.
  struct stat st {};
  std::string path = originalImage_->URL()->path();
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

void SCScanDocument::startTrackingFileChanges() {
  // A second call while tracking does nothing, and a file that is not there cannot be watched.
  if (fileEventSource_ || !isValid()) return;
  auto source = foundation::DispatchSource::createFileEvents(
      originalImage_->URL()->path(), foundation::kFileEventDelete | foundation::kFileEventRename,
      foundation::DispatchQueue::main());
  if (!source) return;
  // The page owns the source and the source owns its handler, so a strong pointer in the handler
  // would keep the page alive for good.
  std::weak_ptr<SCScanDocument> weak = std::static_pointer_cast<SCScanDocument>(shared_from_this());
  source->setEventHandler([weak] {
    if (auto self = weak.lock()) self->fileDidChange(true);
  });
  fileEventSource_ = std::move(source);
  // A dispatch source starts out suspended and delivers nothing until resumed, so the handler is
  // set first.
  fileEventSource_->resume();
}

void SCScanDocument::stopTrackingFileChanges() {
  if (!fileEventSource_) return;
  // Cancelled before the reference is dropped, so that no further events are delivered for this
  // file.
  fileEventSource_->cancel();
  fileEventSource_.reset();
}

// Watches afresh whatever originalImage_ gives as its URL now. If no file is there, the start is
// refused and tracking ends. A page that was not tracking does not begin to.
void SCScanDocument::updateSubscriptionForFileChanges() {
  if (!fileEventSource_) return;
  stopTrackingFileChanges();
  startTrackingFileChanges();
}

void SCScanDocument::fileDidChange(bool restartTracking) {
  // No stored value stands behind "valid", so its observers hear of a change only through this
  // pair of calls. The subscription and thumbnail are renewed in between, before observers are
  // told to read again.
  willChangeValueForKey("valid");
  if (restartTracking) updateSubscriptionForFileChanges();
  setThumbnailImage(nullptr);
  didChangeValueForKey("valid");
}

std::optional<Url> SCScanDocument::presentedItemURL() const { return originalImage_->URL(); }

std::shared_ptr<foundation::OperationQueue> SCScanDocument::presentedItemOperationQueue() {
  // The queue may be asked for from several threads at once, and the lock makes sure that just one
  // is created. One operation at a time keeps the presenter's messages in order.
  std::lock_guard<std::mutex> lock(queueMutex_);
  if (!presentedItemOperationQueue_) {
    presentedItemOperationQueue_ = std::make_shared<foundation::OperationQueue>("SCScanDocument presenter");
    presentedItemOperationQueue_->setMaxConcurrentOperationCount(1);
  }
  return presentedItemOperationQueue_;
}

// The hops hold the page, so that a page its owner lets go of meanwhile
// ends on the main thread, where its observations live.
void SCScanDocument::presentedItemDidMoveToURL(const Url&) {
  auto self = std::static_pointer_cast<SCScanDocument>(shared_from_this());
  // Presenter messages arrive on the page's own operation queue, while fileDidChange notifies
  // observers and so belongs on the main queue.
  foundation::DispatchQueue::main()->async([self] { self->fileDidChange(true); });
}

void SCScanDocument::accommodatePresentedItemDeletionWithCompletionHandler(
    std::function<void(const foundation::Error*)> completion) {
  // Answered at once with no error and before the hop, so whoever deletes the file does not wait
  // for the main thread. Tracking is not restarted for this event, hence the false.
  if (completion) completion(nullptr);
  auto self = std::static_pointer_cast<SCScanDocument>(shared_from_this());
  foundation::DispatchQueue::main()->async([self] { self->fileDidChange(false); });
}

// ---- description

std::string SCScanDocument::description() const {
  return "<SCScanDocument " + uniqueIdentifier_ + " " + originalImage_->URL()->path() + ">";
}

const foundation::KeyValueClass& SCScanDocument::keyValueClass() const {
  static const auto cls = foundation::KeyValueClass::describe<SCScanDocument>(Object::keyValueClass(), [](auto& c) {
    c.property("uniqueIdentifier", &SCScanDocument::uniqueIdentifier);
    // Made on first use, like the getters.
    c.property("geometrySettings", std::function<foundation::PropertyValue(const SCScanDocument&)>(
                                       [](const SCScanDocument& d) {
                                         // The lazy getter is not const but the property getter
                                         // receives a const page, so the cast lets a read by key
                                         // make the settings as well.
                                         return foundation::makePropertyValue(
                                             const_cast<SCScanDocument&>(d).geometrySettings());
                                       }));
    c.property("colorAdjustmentSettings", std::function<foundation::PropertyValue(const SCScanDocument&)>(
                                              [](const SCScanDocument& d) {
                                                return foundation::makePropertyValue(
                                                    const_cast<SCScanDocument&>(d).colorAdjustmentSettings());
                                              }));
    c.property("valid", &SCScanDocument::isValid);
    c.property("edited", &SCScanDocument::isEdited);
    // The one property here described with a setter; the others can only be read by key.
    c.property("enabledOCR", &SCScanDocument::isEnabledOCR, &SCScanDocument::setEnabledOCR);
    c.property("previewImage", &SCScanDocument::previewImage);
    c.property("originalImage", &SCScanDocument::originalImage);
    c.property("autoProcessedImage", &SCScanDocument::autoProcessedImage);
    // These two send their will and did calls themselves, in fileDidChange and setPreviewImage,
    // and are therefore marked manual.
    c.manual("valid");
    c.manual("previewImage");
  });
  return cls;
}
