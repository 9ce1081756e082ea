// The crop interaction: mapping, hit zones, cursors, validated drags and
// the write-back on release.
#include "lumiro/pages/SCCropViewController.h"

#include <cmath>

#include "appkit/cursor.h"
#include "appkit/event.h"
#include "appkit/image.h"
#include "appkit/view.h"
#include "foundation/affine_transform.h"
#include "lumiro/pages/SCBaseValidationStrategy.h"
#include "lumiro/pages/SCBounds.h"
#include "lumiro/pages/SCCropView.h"
#include "lumiro/pages/SCGeometricUtility.h"
#include "lumiro/pages/SCGeometrySettings.h"
#include "lumiro/pages/SCIgnoredKeyPath.h"

using foundation::Point;
using foundation::Rect;
using foundation::Size;

namespace {

// The zone functions below write out the same 5, and 10 for the full thickness, so these values
// have to change together.
constexpr double kZoneHalfThickness = 5;
// Measured in displayed units, so its size in the image depends on the scale: at a display ratio
// of 0.4, 20 here are 50 in the model.
constexpr double kMinimalDisplayedEdge = 20;
// In crop mode one image pixel is shown at most this many points wide.
constexpr double kMaxPointsPerPixel = 10;
// The strategy kind that keeps an aspect ratio sets this bit of its mask.
constexpr unsigned kConstrainedMaskBit = 8;

// A mouse location lies in a zone when min <= p < max on both axes; an
// empty zone holds nothing.
bool zoneContains(const Rect& zone, Point p) {
  // The movable area of a crop 8 wide comes out with a width of -2, and such a zone must not
  // match.
  if (zone.width() <= 0 || zone.height() <= 0) return false;
  return p.x >= zone.minX() && p.x < zone.maxX() && p.y >= zone.minY() && p.y < zone.maxY();
}

Point centre(const Rect& r) { return {r.midX(), r.midY()}; }

}  // namespace

// Creation takes two steps because setUp calls shared_from_this and so needs an owning shared_ptr
// first. Without a container or settings the result is null; the delegate may be missing.
std::shared_ptr<SCCropViewController> SCCropViewController::initWithCropViewContainer(
    const std::shared_ptr<appkit::View>& container, const std::shared_ptr<SCGeometrySettings>& settings,
    double cropAreaBorderThickness, const std::shared_ptr<SCCropViewControllerDelegate>& delegate) {
  if (!container || !settings) return nullptr;
  std::shared_ptr<SCCropViewController> controller(new SCCropViewController());
  if (!controller->setUp(container, settings, cropAreaBorderThickness, delegate)) return nullptr;
  return controller;
}

bool SCCropViewController::setUp(const std::shared_ptr<appkit::View>& container,
                                 const std::shared_ptr<SCGeometrySettings>& settings, double borderThickness,
                                 const std::shared_ptr<SCCropViewControllerDelegate>& delegate) {
  auto self = std::static_pointer_cast<SCCropViewController>(shared_from_this());
  std::weak_ptr<KeyValueObserver> weakObserver = std::static_pointer_cast<KeyValueObserver>(self);
  // Observing its own key path links the displayed crop to the overlay: a replaced
  // displayingCropRect as well as a changed rect inside it reaches observeValueForKeyPath, which
  // passes the rectangle to the overlay.
  addObserver(weakObserver, "displayingCropRect.rect");
  delegate_ = delegate;
  container_ = container;
  settings_ = settings;
  // Remembers the scale-to-fit choice, so it can be put back once a crop that exceeded the bounds
  // lies within them again.
  initialScaleToFitValue_ = settings->shouldScaleToFit();

  auto overlay = SCCropView::initWithFrame(container->bounds());
  container->addSubview(overlay);
  overlay->setFrame(container->bounds());
  // Frame and border must be set before updateDisplayingCropRect runs, because the display ratio
  // is taken from the overlay's croppable area.
  overlay->setBorderThickness(borderThickness);
  cropView_ = overlay;
  willChangeValueForKey("cropView");
  didChangeValueForKey("cropView");
  updateDisplayingCropRect();
  if (displayingCropRect_) overlay->setCropRect(displayingCropRect_->rect());
  // The overlay's next responder is noted before the base class takes the view, then becomes the
  // controller's own next responder. detachCropView hands it back to the overlay.
  overlayHadNext_ = overlay->Responder::nextResponder() != nullptr;
  overlayFormerNext_ = overlay->Responder::nextResponder();
  appkit::ViewController::setView(overlay);
  if (overlayHadNext_) setNextResponder(overlayFormerNext_.lock());

  for (const char* key : {"constrained", "cropRect", "shouldScaleToFit"}) settings->addObserver(weakObserver, key);
  // Tells the destructor that there is an observation on the settings to remove.
  observingSettings_ = true;

  auto& center = foundation::NotificationCenter::defaultCenter();
  // The blocks hold the controller weakly, since it owns the observers and a strong reference
  // would keep it alive.
  std::weak_ptr<SCCropViewController> weak = self;
  cropViewFrameObserver_ = foundation::ScopedNotificationObserver(
      center, center.addObserverForName(appkit::kViewFrameDidChangeNotification, overlay.get(),
                                        [weak](const foundation::Notification&) {
                                          if (auto s = weak.lock()) s->cropViewDidChangeFrame();
                                        }));
  containerFrameObserver_ = foundation::ScopedNotificationObserver(
      center, center.addObserverForName(appkit::kViewFrameDidChangeNotification, container.get(),
                                        [weak](const foundation::Notification&) {
                                          if (auto s = weak.lock()) s->cropViewContainerDidChangeFrame();
                                        }));
  // Comes last because the delegate is called with this controller, before
  // initWithCropViewContainer has returned it. By now the overlay, the displayed crop and the
  // observers are in place.
  if (displayingCropRect_ && !displayingCropRect_->fitsMinSize())
    notifyDidRequestScalingOfViewBy(displayingCropRect_->scaleFactorToFitMinSize());
  return true;
}

// Observations go first, so that taking the overlay out cannot call back into a half-destroyed
// controller. The validator's delegate is cleared last, in case someone else still holds the
// validator.
SCCropViewController::~SCCropViewController() {
  cropViewFrameObserver_.reset();
  containerFrameObserver_.reset();
  if (settings_ && observingSettings_) settings_->removeObserver(this);
  removeObserver(this);
  detachCropView();
  if (validator_) validator_->setDelegate({});
}

// Undoes the responder and view links made when the overlay was installed. The overlay's next
// responder is restored after the base class has let go of the view. cropView_ itself stays set,
// so the caller has to replace it.
void SCCropViewController::detachCropView() {
  if (!cropView_) return;
  auto overlay = cropView_;
  appkit::ViewController::setView(nullptr);
  overlay->setNextResponder(overlayHadNext_ ? overlayFormerNext_.lock() : nullptr);
  overlay->removeFromSuperview();
}

// Views of another kind, and null, are ignored. Code here that must set the base class's view
// therefore calls appkit::ViewController::setView by its full name.
void SCCropViewController::setView(const std::shared_ptr<appkit::View>& view) {
  if (auto overlay = std::dynamic_pointer_cast<SCCropView>(view)) setCropView(overlay);
}

// Null is accepted and leaves the controller without an overlay, in which case the display ratio
// is 1. A new overlay keeps its own border thickness, as the old one's is not carried over.
void SCCropViewController::setCropView(const std::shared_ptr<SCCropView>& cropView) {
  if (cropView == cropView_) return;
  // Dropped before the old overlay is detached, so it can no longer report frame changes here.
  cropViewFrameObserver_.reset();
  detachCropView();
  willChangeValueForKey("cropView");
  cropView_ = cropView;
  didChangeValueForKey("cropView");
  updateDisplayingCropRect();
  if (!cropView_) return;
  if (displayingCropRect_) cropView_->setCropRect(displayingCropRect_->rect());
  if (container_) {
    container_->addSubview(cropView_);
    cropView_->setFrame(container_->bounds());
  }
  overlayHadNext_ = cropView_->Responder::nextResponder() != nullptr;
  overlayFormerNext_ = cropView_->Responder::nextResponder();
  appkit::ViewController::setView(cropView_);
  setNextResponder(overlayHadNext_ ? overlayFormerNext_.lock() : nullptr);
  auto& center = foundation::NotificationCenter::defaultCenter();
  std::weak_ptr<SCCropViewController> weak = std::static_pointer_cast<SCCropViewController>(shared_from_this());
  cropViewFrameObserver_ = foundation::ScopedNotificationObserver(
      center, center.addObserverForName(appkit::kViewFrameDidChangeNotification, cropView_.get(),
                                        [weak](const foundation::Notification&) {
                                          if (auto s = weak.lock()) s->cropViewDidChangeFrame();
                                        }));
}

void SCCropViewController::setRectUpdateMode(SCRectUpdateMode mode) {
  rectUpdateMode_ = mode;
  // The comparison depends on the order of the SCRectUpdateMode values: modes above the zoom one
  // turn the grid on, so a mode added there does too.
  if (cropView_) cropView_->setShouldDrawGrid(mode > SCRectUpdateModeZoom);
}

// ---- mapping

Size SCCropViewController::contentSize() const {
  // The zero size returned here leads to a division by zero in displayingToActualSizeRatio, which
  // then falls back to 1.
  if (!settings_ || !settings_->bounds()) return {};
  const Size extent = settings_->bounds()->extentSize();
  // Sides are rounded up to whole units: an extent of 99.2 by 50 counts as 100 by 50 when the
  // ratio is computed, while the mapped rectangles keep the exact extent.
  return {std::ceil(extent.width), std::ceil(extent.height)};
}

double SCCropViewController::displayingToActualSizeRatio() const {
  if (!cropView_) return 1.0;
  const Size a = cropView_->cropableAreaSize();
  const Size c = contentSize();
  const double rw = a.width / c.width, rh = a.height / c.height;
  // The smaller ratio lets the whole content fit. An area of 400 by 300 for content of 1000 by 600
  // gives 0.4 and 0.5, so 0.4 is used and the content is shown 400 by 240.
  const double r = rw < rh ? rw : rh;
  // An empty overlay or extent would make the mapping divide by zero.
  if (!std::isfinite(r) || r < kSCGeometricTolerance) return 1.0;
  return r;
}

double SCCropViewController::cropViewScaleFactor() const {
  auto d = delegate();
  if (!d || !d->answersViewScaleFactor()) return 1.0;
  // The delegate's method takes a non-const controller, hence the cast in this const method.
  return d->viewScaleFactorForCropViewController(const_cast<SCCropViewController&>(*this));
}

double SCCropViewController::maxViewScalingFactor() const {
  // With a display ratio of 0.4 the limit is 25 at a view scale of 1, and 50 at a view scale of 2.
  return kMaxPointsPerPixel / (displayingToActualSizeRatio() / cropViewScaleFactor());
}

// The inverse of displayingRectFromModelRect, used to write a finished drag back: at a ratio of
// 0.4 the factor is 2.5, so a displayed width of 100 becomes 250. Both directions must use the
// same ratio, or a crop would shift each time it is stored and read again.
Rect SCCropViewController::modelRectFromDisplayingRect(const Rect& rect) const {
  const double s = 1.0 / displayingToActualSizeRatio();
  return SCGeometricUtility::rectByApplyingAffineTransform(foundation::AffineTransform::makeScale(s, s), rect);
}

Rect SCCropViewController::displayingRectFromModelRect(const Rect& rect) const {
  const double r = displayingToActualSizeRatio();
  return SCGeometricUtility::rectByApplyingAffineTransform(foundation::AffineTransform::makeScale(r, r), rect);
}

Size SCCropViewController::displayingSizeFromModelSize(Size size) const {
  const double r = displayingToActualSizeRatio();
  return {size.width * r, size.height * r};
}

// The displayed extent, starting at the origin of the crop area. The validation strategies receive
// it as their outer rectangle; without bounds it is empty.
Rect SCCropViewController::externalRect() const {
  const Size extent = settings_ && settings_->bounds() ? settings_->bounds()->extentSize() : Size();
  return displayingRectFromModelRect(Rect({0, 0}, extent));
}

// Builds a new displayed crop from the settings instead of changing the present one, so an
// unfinished drag is replaced by the stored rectangle. The result is null while there are no
// settings or bounds, and the other methods test for that.
void SCCropViewController::updateDisplayingCropRect() {
  std::shared_ptr<SCCropRect> rect;
  if (settings_ && settings_->bounds()) {
    auto bounds = SCBounds::boundsWithSize(displayingSizeFromModelSize(settings_->bounds()->extentSize()));
    rect = SCCropRect::initWithRect(displayingRectFromModelRect(settings_->cropRect()), bounds,
                                    kMinimalDisplayedEdge);
    if (rect) rect->setShouldApplyAspectRatio(settings_->constrained());
  }
  // The key is registered as manual, so this pair is what tells observers, among them the
  // controller itself, which then updates the overlay.
  willChangeValueForKey("displayingCropRect");
  displayingCropRect_ = std::move(rect);
  didChangeValueForKey("displayingCropRect");
}

// ---- validation

std::shared_ptr<ISCLocationValidationStrategy> SCCropViewController::createStrategyWithExternalRect(
    const Rect& rect) const {
  if (!settings_ || !displayingCropRect_) return nullptr;
  // The display bounds already are the straightened extent: inclination 0.
  const Size minimal = displayingCropRect_->minimalSize();
  if (settings_->constrained()) {
    // A constrained setting without an aspect ratio passes 0 as the ratio.
    const double ratio = settings_->aspectRatio() ? settings_->aspectRatio()->floatValue() : 0;
    return SCConstrainedValidationStrategy::strategyWithExternalRect(rect, 0, minimal, ratio);
  }
  return SCBaseValidationStrategy::strategyWithExternalRect(rect, 0, minimal);
}

// Created on first use, with a strategy for the external rectangle of that moment; later changes
// go through setStrategy. A null result is not kept as final: the next call tries again, so
// callers check for null.
std::shared_ptr<SCLocationValidator> SCCropViewController::validator() {
  if (!validator_) {
    validator_ = SCLocationValidator::validatorWithStrategy(createStrategyWithExternalRect(externalRect()));
    if (validator_)
      validator_->setDelegate(
          std::static_pointer_cast<SCLocationValidatorDelegate>(
              std::static_pointer_cast<SCCropViewController>(shared_from_this())));
  }
  return validator_;
}

void SCCropViewController::updateValidationStrategy() {
  auto v = validator();
  if (!v || !settings_) return;
  const bool constrainedKind = (v->strategy()->constraintsMask() & kConstrainedMaskBit) != 0;
  // The strategy is replaced just when its kind no longer matches the settings. Otherwise the
  // present one stays and receives the new values below.
  if (settings_->constrained() != constrainedKind) {
    if (auto strategy = createStrategyWithExternalRect(externalRect())) v->setStrategy(strategy);
  }
  // Read again here because the strategy may have been replaced just above.
  auto strategy = v->strategy();
  if (settings_->aspectRatio()) strategy->setAspectRatio(settings_->aspectRatio()->floatValue());
  if (displayingCropRect_) strategy->setMinimalSize(displayingCropRect_->minimalSize());
}

std::optional<Rect> SCCropViewController::updatedRectForIntermediateLocation(Point location, SCRectUpdateMode mode) {
  // With no displayed crop the answer is a zero rectangle, not an empty optional.
  if (!displayingCropRect_) return Rect();
  return displayingCropRect_->expectedCropRectForLocation(location, initialLocation_, mode);
}

// A new frame changes the display ratio, so both the displayed crop and the strategy's outer
// rectangle are out of date. The crop is rebuilt first, since the new strategy takes its minimal
// size from it.
void SCCropViewController::cropViewDidChangeFrame() {
  updateDisplayingCropRect();
  if (auto v = validator())
    if (auto strategy = createStrategyWithExternalRect(externalRect())) v->setStrategy(strategy);
}

void SCCropViewController::cropViewContainerDidChangeFrame() {
  // Setting the frame makes the overlay post its own frame notification, which leads to
  // cropViewDidChangeFrame; nothing needs recomputing here.
  if (cropView_ && container_) cropView_->setFrame(container_->bounds());
}

// ---- hit zones

Rect SCCropViewController::interactableRect(const Rect& r) {
  return Rect(r.minX() - 5, r.minY() - 5, r.width() + 10, r.height() + 10);
}
// The zone lies 5 to each side of the edge and stops l short of both corners. For a crop at (100,
// 100) of 200 by 100 and l = 15 it spans x 95 to 105 and y 115 to 185.
Rect SCCropViewController::leftEdgeRect(const Rect& r, double l) {
  return Rect(r.minX() - 5, r.minY() + l, 10, r.height() - 2 * l);
}
Rect SCCropViewController::rightEdgeRect(const Rect& r, double l) {
  return Rect(r.maxX() - 5, r.minY() + l, 10, r.height() - 2 * l);
}
// The top edge is at maxY, as y grows upwards in these coordinates.
Rect SCCropViewController::topEdgeRect(const Rect& r, double l) {
  return Rect(r.minX() + l, r.maxY() - 5, r.width() - 2 * l, 10);
}
Rect SCCropViewController::bottomEdgeRect(const Rect& r, double l) {
  return Rect(r.minX() + l, r.minY() - 5, r.width() - 2 * l, 10);
}
// Reaches l into the crop and 5 beyond it. In the same example it spans x 95 to 115 and y 185 to
// 205, so it begins exactly where the left edge zone ends.
Rect SCCropViewController::leftTopCornerRect(const Rect& r, double l) {
  return Rect(r.minX() - 5, r.maxY() - l, l + 5, l + 5);
}
Rect SCCropViewController::rightTopCornerRect(const Rect& r, double l) {
  return Rect(r.maxX() - l, r.maxY() - l, l + 5, l + 5);
}
Rect SCCropViewController::leftBottomCornerRect(const Rect& r, double l) {
  return Rect(r.minX() - 5, r.minY() - 5, l + 5, l + 5);
}
Rect SCCropViewController::rightBottomCornerRect(const Rect& r, double l) {
  return Rect(r.maxX() - l, r.minY() - 5, l + 5, l + 5);
}

bool SCCropViewController::movableAreaContainsPoint(Point p) const {
  if (!displayingCropRect_) return false;
  const Rect& r = displayingCropRect_->rect();
  // Starts 5 inside the frame, clear of the inner half of the edge zones. A crop of 10 or less on
  // a side has no movable area.
  return zoneContains(Rect(r.minX() + kZoneHalfThickness, r.minY() + kZoneHalfThickness,
                           r.width() - 2 * kZoneHalfThickness, r.height() - 2 * kZoneHalfThickness),
                      p);
}

SCRectUpdateMode SCCropViewController::hitTestPoint(Point p) const {
  if (!displayingCropRect_ || !cropView_) return SCRectUpdateModeNone;
  const Rect& r = displayingCropRect_->rect();
  // A crop below the minimal size is too small for separate zones, so its whole surroundings ask
  // for zooming, and this test has to come first.
  if (!displayingCropRect_->fitsMinSize() && zoneContains(interactableRect(r), p)) return SCRectUpdateModeZoom;
  const double l = cropView_->cornerSideLength();
  // Edges before corners: they overlap only when the corner bars are short.
  const std::pair<Rect (*)(const Rect&, double), SCRectUpdateMode> zones[] = {
      {&leftEdgeRect, SCRectUpdateModeLeftEdge},
      {&rightEdgeRect, SCRectUpdateModeRightEdge},
      {&topEdgeRect, SCRectUpdateModeTopEdge},
      {&bottomEdgeRect, SCRectUpdateModeBottomEdge},
      {&leftTopCornerRect, SCRectUpdateModeLeftTopCorner},
      {&rightTopCornerRect, SCRectUpdateModeRightTopCorner},
      {&leftBottomCornerRect, SCRectUpdateModeLeftBottomCorner},
      {&rightBottomCornerRect, SCRectUpdateModeRightBottomCorner},
  };
  for (const auto& [zone, mode] : zones)
    if (zoneContains(zone(r, l), p)) return mode;
  // Tested last because the corner zones reach up to 15 into the crop while the movable area
  // begins at 5, so the two overlap.
  if (movableAreaContainsPoint(p)) return SCRectUpdateModeMoving;
  return SCRectUpdateModeNone;
}

// Moves the starting point of a drag onto the edge or corner that was grabbed, so the drag is
// measured from there. A press at x = 97 on a left edge at 100 starts from 100. Moving and the
// remaining modes keep the pressed point.
Point SCCropViewController::adjustLocation(Point p, const Rect& r) const {
  switch (rectUpdateMode_) {
    case SCRectUpdateModeBottomEdge:
      return {p.x, r.minY()};
    case SCRectUpdateModeTopEdge:
      return {p.x, r.maxY()};
    case SCRectUpdateModeLeftEdge:
      return {r.minX(), p.y};
    case SCRectUpdateModeRightEdge:
      return {r.maxX(), p.y};
    case SCRectUpdateModeLeftTopCorner:
      return {r.minX(), r.maxY()};
    case SCRectUpdateModeLeftBottomCorner:
      return {r.minX(), r.minY()};
    case SCRectUpdateModeRightTopCorner:
      return {r.maxX(), r.maxY()};
    case SCRectUpdateModeRightBottomCorner:
      return {r.maxX(), r.minY()};
    default:
      return p;
  }
}

// ---- cursors

const std::map<SCRectUpdateMode, std::shared_ptr<appkit::Cursor>>& SCCropViewController::rectUpdateModeToCursorMap() {
  static const auto map = [] {
    using appkit::Cursor;
    std::shared_ptr<Cursor> zoom;
    if (auto image = appkit::Image::imageNamed("ZoomInCursor")) {
      const Size s = image->size();
      // An image without a size cannot place the hot spot, a third in from its origin; the
      // pointing hand is used then, as when the image is missing.
      if (s.width > 0 && s.height > 0) zoom = std::make_shared<Cursor>(image, Point{s.width / 3, s.height / 3});
    }
    if (!zoom) zoom = Cursor::pointingHandCursor();
    return std::map<SCRectUpdateMode, std::shared_ptr<Cursor>>{
        {SCRectUpdateModeNone, Cursor::arrowCursor()},
        {SCRectUpdateModeZoom, zoom},
        {SCRectUpdateModeBottomEdge, Cursor::resizeUpDownCursor()},
        {SCRectUpdateModeTopEdge, Cursor::resizeUpDownCursor()},
        {SCRectUpdateModeLeftEdge, Cursor::resizeLeftRightCursor()},
        {SCRectUpdateModeRightEdge, Cursor::resizeLeftRightCursor()},
        {SCRectUpdateModeLeftTopCorner, Cursor::crosshairCursor()},
        {SCRectUpdateModeLeftBottomCorner, Cursor::crosshairCursor()},
        {SCRectUpdateModeRightTopCorner, Cursor::crosshairCursor()},
        {SCRectUpdateModeRightBottomCorner, Cursor::crosshairCursor()},
    };
  }();
  return map;
}

std::shared_ptr<appkit::Cursor> SCCropViewController::cursorForTrackingMode(SCRectUpdateMode mode, bool pressed) {
  // Moving is kept out of the map because its cursor depends on whether the button is down. A mode
  // found in neither place gives null, and setCursor then leaves the present cursor alone.
  if (mode == SCRectUpdateModeMoving)
    return pressed ? appkit::Cursor::closedHandCursor() : appkit::Cursor::openHandCursor();
  const auto& map = rectUpdateModeToCursorMap();
  auto it = map.find(mode);
  return it == map.end() ? nullptr : it->second;
}

void SCCropViewController::setCursor(const std::shared_ptr<appkit::Cursor>& cursor) {
  if (cursor) cursor->set();
}

// ---- events

Point SCCropViewController::displayPoint(const appkit::Event& event) const {
  // Positions are in crop-area coordinates, the ones displayingCropRect_ uses. Without an overlay
  // the window location is returned unconverted.
  return cropView_ ? cropView_->cropAreaPointFromWindowPoint(event.locationInWindow()) : event.locationInWindow();
}

bool SCCropViewController::isInVisibleRect(const appkit::Event& event) const {
  if (!cropView_) return false;
  // Plain view coordinates are needed here, without the border shift of displayPoint, because
  // visibleRect is given in them.
  const Point p = cropView_->convertPointFromView(event.locationInWindow(), nullptr);
  return cropView_->isMouseInRect(p, cropView_->visibleRect());
}

void SCCropViewController::mouseDown(const appkit::Event& event) {
  const Point p = displayPoint(event);
  // The mode must be set before adjustLocation, which reads it to choose the edge or corner.
  setRectUpdateMode(hitTestPoint(p));
  initialLocation_ = displayingCropRect_ ? adjustLocation(p, displayingCropRect_->rect()) : p;
  setCursor(cursorForTrackingMode(rectUpdateMode_, true));
}

void SCCropViewController::mouseDragged(const appkit::Event& event) {
  const Point p = displayPoint(event);
  if (rectUpdateMode_ != SCRectUpdateModeNone && rectUpdateMode_ != SCRectUpdateModeZoom && displayingCropRect_) {
    auto v = validator();
    // The validator turns the mouse location into one the strategy accepts; without a validator
    // the raw location is used.
    const Point q = v ? v->validateLocation(p, initialLocation_, rectUpdateMode_) : p;
    // A drag changes the displayed crop and leaves the settings alone until mouseUp. The overlay
    // follows through the observed rect key path.
    displayingCropRect_->updateCropRectForLocation(q, initialLocation_, rectUpdateMode_);
    // The next step is measured from the accepted location, not from where the mouse was, so the
    // crop and the starting point stay in step.
    initialLocation_ = q;
  }
  // During a resize or move the cursor keeps to the drag's mode even when the pointer leaves the
  // zone. In zoom mode it depends on what lies under the pointer.
  const SCRectUpdateMode zone = rectUpdateMode_ == SCRectUpdateModeZoom ? hitTestPoint(p) : rectUpdateMode_;
  setCursor(isInVisibleRect(event) ? cursorForTrackingMode(zone, true) : appkit::Cursor::arrowCursor());
}

void SCCropViewController::mouseUp(const appkit::Event& event) {
  // A press outside the zones started nothing, so there is nothing to store.
  if (rectUpdateMode_ == SCRectUpdateModeNone) return;
  // Tested against the crop as the drag left it, so the result can differ from the mode chosen on
  // the press.
  const SCRectUpdateMode zone = hitTestPoint(displayPoint(event));
  setCursor(cursorForTrackingMode(zone, false));
  // A release in the zoom zone asks the delegate to scale and writes nothing to the settings.
  if (zone == SCRectUpdateModeZoom) {
    if (displayingCropRect_) notifyDidRequestScalingOfViewBy(displayingCropRect_->scaleFactorToFitMinSize());
  } else if (displayingCropRect_ && settings_) {
    // Storing the rectangle triggers the settings observation, which rebuilds the displayed crop
    // from the stored value.
    settings_->setCropRect(modelRectFromDisplayingRect(displayingCropRect_->rect()));
  }
  // Reset at the end, which also switches the grid off.
  setRectUpdateMode(SCRectUpdateModeNone);
}

void SCCropViewController::mouseMoved(const appkit::Event& event) {
  if (isInVisibleRect(event)) setCursor(cursorForTrackingMode(hitTestPoint(displayPoint(event)), false));
}

void SCCropViewController::mouseExited(const appkit::Event& event) {
  // The value is a bit mask, so 1 means that the left button alone is down. The drag then goes on
  // with the exit location before the arrow is set.
  if (appkit::Event::pressedMouseButtons() == 1) mouseDragged(event);
  appkit::Cursor::arrowCursor()->set();
}

// ---- observation

void SCCropViewController::observeValueForKeyPath(const std::string& keyPath, foundation::Object* object,
                                                  const foundation::KeyValueChange& change,
                                                  const foundation::ObservationContext&) {
  // Filters out the notifications caused by the controller's own write to shouldScaleToFit below.
  if (ignoredKeyPath_ && *ignoredKeyPath_ == keyPath) return;
  if (object == this) {
    if (keyPath == "displayingCropRect.rect" && cropView_ && displayingCropRect_)
      cropView_->setCropRect(displayingCropRect_->rect());
    return;
  }
  if (!settings_ || object != settings_.get()) return;
  if (keyPath == "cropRect" || keyPath == "constrained") {
    // The displayed crop is rebuilt first because updateValidationStrategy reads its minimal size.
    updateDisplayingCropRect();
    updateValidationStrategy();
    auto settings = settings_;
    ignoreKVONotificationsForKeyPath("shouldScaleToFit", [&] {
      settings->disableAutomaticUpdateDuringBlock([&] {
        // A crop beyond the bounds turns scale-to-fit off; otherwise the remembered choice is
        // restored. If it was on, it goes off when the crop leaves the bounds and on again when it
        // returns. The write is ignored by the observer, or the temporary false would replace the
        // remembered choice.
        settings->setShouldScaleToFit(settings->isCropRectExceedsBounds() ? false : initialScaleToFitValue_);
      });
    });
  } else if (keyPath == "shouldScaleToFit") {
    (void)change;
    // Reached for changes made elsewhere, which become the new choice to restore.
    initialScaleToFitValue_ = settings_->shouldScaleToFit();
  }
}

void SCCropViewController::ignoreKVONotificationsForKeyPath(const std::string& keyPath,
                                                           const std::function<void()>& block) {
  // There is one slot for the ignored path, so a single key path is silenced at a time, and just
  // for changes announced while the block runs.
  SCRunIgnoringKeyPath(ignoredKeyPath_, keyPath, block);
}

void SCCropViewController::notifyDidRequestScalingOfViewBy(double factor) {
  auto d = delegate();
  if (!d || !d->answersScalingRequest() || !displayingCropRect_) return;
  // The point handed over is the middle of the displayed crop, in crop-area coordinates.
  d->cropViewController(*this, factor, centre(displayingCropRect_->rect()));
}

const foundation::KeyValueClass& SCCropViewController::keyValueClass() const {
  static const auto cls = foundation::KeyValueClass::describe<SCCropViewController>(
      appkit::ViewController::keyValueClass(), [](auto& c) {
        c.property("displayingCropRect", &SCCropViewController::displayingCropRect);
        c.property("cropView", &SCCropViewController::cropView);
        c.property("geometrySettings", &SCCropViewController::geometrySettings);
        c.property("displayingToActualSizeRatio", &SCCropViewController::displayingToActualSizeRatio);
        c.property("maxViewScalingFactor", &SCCropViewController::maxViewScalingFactor);
        // These two keys are announced by explicit will and did calls, in
        // updateDisplayingCropRect, setUp and setCropView; a new place that changes them has to do
        // the same.
        c.manual("displayingCropRect");
        c.manual("cropView");
        c.affectedBy("maxViewScalingFactor", {"displayingToActualSizeRatio"});
        // Together with the line above this forms a chain: a new border or frame changes the
        // croppable area, which changes the ratio and then the maximal scaling factor.
        c.affectedBy("displayingToActualSizeRatio", {"cropView.cropableAreaSize", "geometrySettings.bounds.extentSize"});
      });
  return cls;
}
