// A page: one scanned or opened image of the working set, with its original
// file, a screen-sized preview, the processed image the capture framework
// may deliver beside the original, its colour and geometry settings with
// their undo handlers, and the thumbnail. A page is made from a file, from
// the capture framework's per-image dictionary or from its own page
// dictionary (an entry of the crash-restore cache), writes itself as that
// dictionary, and watches its original file.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "foundation/file_coordinator.h"
#include "foundation/geometry.h"
#include "foundation/key_value.h"
#include "foundation/property_value.h"
#include "foundation/url.h"
#include "foundation/value.h"
#include "imaging/extent_image.h"
#include "lumiro/pages/SCImage.h"

namespace appkit {
class Image;
}
namespace foundation {
class DispatchSource;
class OperationQueue;
}
class ISCUndoableSettings;
class SCGeometrySettings;
class SCImageProcessingAttributes;
class SCUndoHandler;

// Keys of the page dictionary. "originalImagePath" and "imageFilePath" hold
// bookmark data despite their names: stored cache files have them so.
inline constexpr const char* kSCPageUniqueIdentifierKey = "uniqueIdentifier";
inline constexpr const char* kSCPageOriginalImagePathKey = "originalImagePath";
inline constexpr const char* kSCPageImageFilePathKey = "imageFilePath";
inline constexpr const char* kSCPageImageProcessKey = "imageProcess";
inline constexpr const char* kSCPageImageEditingAttributesKey = "imageEditingAttributes";
inline constexpr const char* kSCPageEnabledOCRKey = "enabledOCR";

// Keys of the capture framework's per-image dictionary.
inline constexpr const char* kSCAnalysisOriginalImagePathKey = "OriginalImagePath";
inline constexpr const char* kSCAnalysisBoundInfoKey = "boundInfo";
inline constexpr const char* kSCAnalysisCropRectValueKey = "cropRectValue";
inline constexpr const char* kSCAnalysisStraightenAngleKey = "straightenAngle";
inline constexpr const char* kSCAnalysisScanImageFilePathKey = "SCAN_IMAGE_FILE_PATH";
inline constexpr const char* kSCAnalysisScannedByOCRSupportedDeviceKey = "scannedByOCRSupportedDevice";

// Contract.
// - Main thread only, except the preview (readable from any thread) and the
//   file-presenter calls (on the page's operation queue; they hop to the
//   main queue at once).
// - "valid" is announced (will and did) on each file event while tracking
//   and on each presenter call; "previewImage" and "thumbnailImage" by their
//   setters.
// - Settings, their undo handlers (on SCUtilites sharedUndoManager; none
//   while there is no such manager) and the thumbnail's upkeep appear
//   together, on first request or when read from a dictionary.
class SCScanDocument : public foundation::Object,
                       public foundation::FilePresenter,
                       public foundation::KeyValueObserver {
 public:
  // Nothing when no page can be made: no URL, an unreadable file, a
  // dictionary without a readable original.
  static std::shared_ptr<SCScanDocument> documentWithURL(const std::optional<foundation::Url>& url);
  static std::shared_ptr<SCScanDocument> documentWithAnalysisData(const foundation::PropertyDictionary& analysisData);
  static std::shared_ptr<SCScanDocument> documentWithPropertyListRepresentation(
      const foundation::Dictionary& propertyList);
  // Stops tracking and the thumbnail's upkeep, completes the temporary undo
  // sessions of both handlers.
  ~SCScanDocument() override;
  SCScanDocument(const SCScanDocument&) = delete;
  SCScanDocument& operator=(const SCScanDocument&) = delete;

  // The page dictionary, made fresh on each call (the settings with it,
  // when they did not exist yet). A bookmark that cannot be made leaves its
  // key out.
  foundation::Dictionary propertyListRepresentation();

  // Shows the preview scaled to the new size at once, then loads a fresh one
  // of at most maxSize on the global queue; the completion runs on the main
  // queue once it is set. The page is kept alive until then. Requests are
  // neither cancelled nor ordered.
  void requestPreviewImageUpdateWithMaxSize(foundation::Size maxSize, std::function<void()> completion = {});
  // This page's original was scanned before the other's, by the output
  // framework's order of scan names.
  bool wasScannedEarlierThan(const SCScanDocument& other) const;
  // The geometry handler for settings equal to the geometry settings, else
  // the colour handler for settings equal to the colour settings, else nothing.
  std::shared_ptr<SCUndoHandler> undoHandlerForSettings(const ISCUndoableSettings& settings);

  // ---- file watching (the current page of the page list)
  // Nothing when already tracking or not valid, or when the file cannot be
  // watched.
  void startTrackingFileChanges();
  void stopTrackingFileChanges();
  bool isTrackingFileChanges() const { return fileEventSource_ != nullptr; }
  // When tracking: stop and start again, watching whatever now has the path.
  void updateSubscriptionForFileChanges();
  const std::shared_ptr<foundation::DispatchSource>& fileEventSource() const { return fileEventSource_; }

  // ---- file presenting (every page of the page list)
  std::optional<foundation::Url> presentedItemURL() const override;
  // A serial queue, made on first request.
  std::shared_ptr<foundation::OperationQueue> presentedItemOperationQueue() override;
  // The page keeps its URL, so it becomes invalid.
  void presentedItemDidMoveToURL(const foundation::Url& newURL) override;
  void accommodatePresentedItemDeletionWithCompletionHandler(
      std::function<void(const foundation::Error*)> completion) override;

  // ---- values
  const std::string& uniqueIdentifier() const { return uniqueIdentifier_; }
  const std::shared_ptr<SCFileBackedImage>& originalImage() const { return originalImage_; }
  std::shared_ptr<SCImage> previewImage() const;
  void setPreviewImage(std::shared_ptr<SCImage> image);
  const std::shared_ptr<SCFileBackedImage>& autoProcessedImage() const { return autoProcessedImage_; }
  // Kept once made; nil drops it so that it is made again.
  std::shared_ptr<appkit::Image> thumbnailImage();
  void setThumbnailImage(std::shared_ptr<appkit::Image> image);
  imaging::ExtentImagePtr placeholderImage();
  // Made on first request: defaults, and the whole oriented original
  // uncropped and unturned.
  std::shared_ptr<SCImageProcessingAttributes> colorAdjustmentSettings();
  std::shared_ptr<SCGeometrySettings> geometrySettings();
  std::shared_ptr<SCUndoHandler> colorAdjustmentSettingsHandler() const { return colorAdjustmentSettingsHandler_; }
  std::shared_ptr<SCUndoHandler> geometrySettingsHandler() const { return geometrySettingsHandler_; }
  bool isEnabledOCR() const { return enabledOCR_; }
  void setEnabledOCR(bool enabled);
  // A file exists at the original's path.
  bool isValid() const;
  // The colour or the geometry settings report modified.
  bool isEdited() const;

  // The thumbnail's upkeep: a change of a colour value or of the crop and
  // angles drops the thumbnail.
  void observeValueForKeyPath(const std::string& keyPath, foundation::Object* object,
                              const foundation::KeyValueChange& change,
                              const foundation::ObservationContext& context) override;

  std::string description() const override;
  const foundation::KeyValueClass& keyValueClass() const override;

 private:
  SCScanDocument() = default;
  bool initWithURL(const std::optional<foundation::Url>& url);
  bool initWithAnalysisData(const foundation::PropertyDictionary& analysisData);
  bool initWithPropertyListRepresentation(const foundation::Dictionary& propertyList);
  void adoptColorAdjustmentSettings(std::shared_ptr<SCImageProcessingAttributes> settings);
  void adoptGeometrySettings(std::shared_ptr<SCGeometrySettings> settings);
  // On the main queue, for a file event or a presenter call.
  void fileDidChange(bool restartTracking);

  std::string uniqueIdentifier_;
  std::shared_ptr<SCFileBackedImage> originalImage_;
  mutable std::mutex previewMutex_;
  std::shared_ptr<SCImage> previewImage_;
  std::shared_ptr<SCFileBackedImage> autoProcessedImage_;
  std::shared_ptr<appkit::Image> thumbnailImage_;
  imaging::ExtentImagePtr placeholderImage_;
  std::shared_ptr<SCImageProcessingAttributes> colorAdjustmentSettings_;
  std::shared_ptr<SCGeometrySettings> geometrySettings_;
  std::shared_ptr<SCUndoHandler> colorAdjustmentSettingsHandler_;
  std::shared_ptr<SCUndoHandler> geometrySettingsHandler_;
  bool enabledOCR_ = false;
  std::shared_ptr<foundation::DispatchSource> fileEventSource_;
  std::mutex queueMutex_;
  std::shared_ptr<foundation::OperationQueue> presentedItemOperationQueue_;
};
