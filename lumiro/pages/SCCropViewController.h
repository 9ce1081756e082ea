// The crop interaction of crop mode: owns the crop overlay laid over the
// canvas, turns mouse events on it into crop changes (hit zones, cursors,
// the grab point, drag steps validated in display space) and writes the
// page's geometry settings once, on release; asks its delegate to zoom
// when the displayed crop is too small to handle.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "appkit/view_controller.h"
#include "foundation/geometry.h"
#include "foundation/key_value.h"
#include "foundation/notification_center.h"
#include "lumiro/pages/SCCropRect.h"
#include "lumiro/pages/SCLocationValidator.h"

namespace appkit {
class Cursor;
class View;
}  // namespace appkit

class SCCropView;
class SCCropViewController;
class SCGeometrySettings;

// Both operations are optional; answersViewScaleFactor says whether
// viewScaleFactorForCropViewController is answered, answersScalingRequest
// whether cropViewController(didRequestViewScalingBy) is.
class SCCropViewControllerDelegate {
 public:
  virtual ~SCCropViewControllerDelegate() = default;
  virtual bool answersScalingRequest() const { return false; }
  // Zoom the canvas by the factor and centre the display-space point, scaled
  // by it, in the visible area.
  virtual void cropViewController(SCCropViewController& controller, double didRequestViewScalingBy,
                                  foundation::Point scalePoint) {
    (void)controller, (void)didRequestViewScalingBy, (void)scalePoint;
  }
  virtual bool answersViewScaleFactor() const { return false; }
  virtual double viewScaleFactorForCropViewController(SCCropViewController& controller) {
    (void)controller;
    return 1.0;
  }
};

// Contract.
// - Display space is the overlay's crop-area coordinates (points, y up);
//   model space the settings' extent coordinates (pixels). Display = model ×
//   displayingToActualSizeRatio.
// - Observable: "displayingCropRect" (replaced on every change of the
//   settings' crop or constrained flag and of the overlay's frame),
//   "maxViewScalingFactor" and "displayingToActualSizeRatio" (told when
//   "cropView.cropableAreaSize" or "geometrySettings.bounds.extentSize"
//   change), "cropView", "geometrySettings".
// - A drag never writes the settings; its release does, once.
// - When no validation strategy can be made (an empty image or a zero
//   minimal size), drag steps go to the crop engine unvalidated.
// - Main thread only.
class SCCropViewController : public appkit::ViewController,
                             public SCLocationValidatorDelegate,
                             public foundation::KeyValueObserver {
 public:
  // Nothing without a container or settings. Makes the overlay over the
  // container's bounds with the border thickness and sits after it in the
  // responder chain; asks to zoom at once when the crop is below its
  // minimal size.
  static std::shared_ptr<SCCropViewController> initWithCropViewContainer(
      const std::shared_ptr<appkit::View>& container, const std::shared_ptr<SCGeometrySettings>& settings,
      double cropAreaBorderThickness, const std::shared_ptr<SCCropViewControllerDelegate>& delegate);
  ~SCCropViewController() override;

  std::shared_ptr<SCCropViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<SCCropViewControllerDelegate>& delegate) { delegate_ = delegate; }
  const std::shared_ptr<appkit::View>& cropViewContainer() const { return container_; }
  const std::shared_ptr<SCGeometrySettings>& geometrySettings() const { return settings_; }
  const std::shared_ptr<SCCropView>& cropView() const { return cropView_; }
  // Takes only a crop overlay; anything else is ignored.
  void setView(const std::shared_ptr<appkit::View>& view);
  void setCropView(const std::shared_ptr<SCCropView>& cropView);
  const std::shared_ptr<SCCropRect>& displayingCropRect() const { return displayingCropRect_; }
  SCRectUpdateMode rectUpdateMode() const { return rectUpdateMode_; }
  // Switches the overlay's grid on for moving and resizing.
  void setRectUpdateMode(SCRectUpdateMode mode);
  foundation::Point initialLocation() const { return initialLocation_; }
  bool initialScaleToFitValue() const { return initialScaleToFitValue_; }
  const std::optional<std::string>& keyPathIgnoredOnKVONotification() const { return ignoredKeyPath_; }
  // Made on first use; nothing while no strategy can be made.
  std::shared_ptr<SCLocationValidator> validator();

  // ---- mapping
  double displayingToActualSizeRatio() const;
  double maxViewScalingFactor() const;
  double cropViewScaleFactor() const;
  // The extent size, each side rounded up to a whole number.
  foundation::Size contentSize() const;
  foundation::Rect modelRectFromDisplayingRect(const foundation::Rect& rect) const;
  foundation::Rect displayingRectFromModelRect(const foundation::Rect& rect) const;
  foundation::Size displayingSizeFromModelSize(foundation::Size size) const;

  // ---- hit zones (display space) and cursors
  SCRectUpdateMode hitTestPoint(foundation::Point point) const;
  bool movableAreaContainsPoint(foundation::Point point) const;
  static foundation::Rect interactableRect(const foundation::Rect& r);
  static foundation::Rect leftEdgeRect(const foundation::Rect& r, double cornerSideLength);
  static foundation::Rect rightEdgeRect(const foundation::Rect& r, double cornerSideLength);
  static foundation::Rect topEdgeRect(const foundation::Rect& r, double cornerSideLength);
  static foundation::Rect bottomEdgeRect(const foundation::Rect& r, double cornerSideLength);
  static foundation::Rect leftTopCornerRect(const foundation::Rect& r, double cornerSideLength);
  static foundation::Rect rightTopCornerRect(const foundation::Rect& r, double cornerSideLength);
  static foundation::Rect leftBottomCornerRect(const foundation::Rect& r, double cornerSideLength);
  static foundation::Rect rightBottomCornerRect(const foundation::Rect& r, double cornerSideLength);
  // The grabbed edge or corner of the rectangle in the current mode.
  foundation::Point adjustLocation(foundation::Point location, const foundation::Rect& forCropRect) const;
  // Nothing for a mode without a cursor (the current one stays).
  static std::shared_ptr<appkit::Cursor> cursorForTrackingMode(SCRectUpdateMode mode, bool mousePressed);
  static const std::map<SCRectUpdateMode, std::shared_ptr<appkit::Cursor>>& rectUpdateModeToCursorMap();

  // ---- events
  void mouseDown(const appkit::Event& event) override;
  void mouseDragged(const appkit::Event& event) override;
  void mouseUp(const appkit::Event& event) override;
  void mouseMoved(const appkit::Event& event) override;
  void mouseExited(const appkit::Event& event) override;

  // ---- the rest of the machinery
  std::optional<foundation::Rect> updatedRectForIntermediateLocation(foundation::Point location,
                                                                     SCRectUpdateMode mode) override;
  void observeValueForKeyPath(const std::string& keyPath, foundation::Object* object,
                              const foundation::KeyValueChange& change,
                              const foundation::ObservationContext& context) override;
  void updateDisplayingCropRect();
  std::shared_ptr<ISCLocationValidationStrategy> createStrategyWithExternalRect(const foundation::Rect& rect) const;
  void updateValidationStrategy();
  void cropViewDidChangeFrame();
  void cropViewContainerDidChangeFrame();
  void ignoreKVONotificationsForKeyPath(const std::string& keyPath, const std::function<void()>& block);
  void notifyDidRequestScalingOfViewBy(double factor);

  const foundation::KeyValueClass& keyValueClass() const override;

 private:
  SCCropViewController() = default;
  bool setUp(const std::shared_ptr<appkit::View>& container, const std::shared_ptr<SCGeometrySettings>& settings,
             double borderThickness, const std::shared_ptr<SCCropViewControllerDelegate>& delegate);
  // The model-space rectangle of the whole extent, in display space.
  foundation::Rect externalRect() const;
  foundation::Point displayPoint(const appkit::Event& event) const;
  bool isInVisibleRect(const appkit::Event& event) const;
  void detachCropView();
  static void setCursor(const std::shared_ptr<appkit::Cursor>& cursor);

  std::weak_ptr<SCCropViewControllerDelegate> delegate_;
  std::shared_ptr<appkit::View> container_;
  std::shared_ptr<SCGeometrySettings> settings_;
  std::shared_ptr<SCCropView> cropView_;
  // The overlay's next responder before the controller came after it
  // (empty: its superview).
  std::weak_ptr<appkit::Responder> overlayFormerNext_;
  bool overlayHadNext_ = false;
  std::shared_ptr<SCCropRect> displayingCropRect_;
  std::shared_ptr<SCLocationValidator> validator_;
  SCRectUpdateMode rectUpdateMode_ = SCRectUpdateModeNone;
  foundation::Point initialLocation_;
  bool initialScaleToFitValue_ = false;
  std::optional<std::string> ignoredKeyPath_;
  bool observingSettings_ = false;
  foundation::ScopedNotificationObserver cropViewFrameObserver_;
  foundation::ScopedNotificationObserver containerFrameObserver_;
};
