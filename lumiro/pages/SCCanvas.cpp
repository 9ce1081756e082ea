// The canvas: its frame follows the drawer, and refreshes coalesce.
#include "lumiro/pages/SCCanvas.h"

#include <cmath>

#include "appkit/graphics_context.h"
#include "appkit/scroll_view.h"
#include "foundation/run_loop.h"
#include "lumiro/pages/SCCenteringClipView.h"
#include "lumiro/pages/SCImageDrawer.h"

using foundation::Rect;
using foundation::Size;

namespace {

// Sizes the view to its drawer and redraws it in two stages: a zoom changes the frame at once,
// while the bitmap is dropped and rendered anew only after a short delay. Changes of the
// superview's geometry come back through notifications and only update the frame. Those observers
// are taken down during each frame update and each move to another superview, then set up again.
constexpr double kRefreshDelay = 0.01;
constexpr const char* kRefreshName = "refreshImage";

}  // namespace

SCCanvas::SCCanvas(const Rect& frame) : appkit::View(frame) {}

SCCanvas::~SCCanvas() {
  // The pending refresh is filed under this object's address, so it is withdrawn before the
  // address becomes invalid.
  foundation::RunLoop::main()->cancelPerforms(this, kRefreshName);
}

double SCCanvas::zoomValue() const {
  if (std::fabs(zoomValue_) < 0.0001) zoomValue_ = 1;
  return zoomValue_;
}

void SCCanvas::setDrawer(std::shared_ptr<SCImageDrawer> drawer) {
  if (drawer == drawer_) return;
  drawer_ = std::move(drawer);
  updateFrame();
  setNeedsDisplay(true);
}

void SCCanvas::setZoomValue(double zoom) {
  setAutomatically("zoomValue", zoomValue_, zoom);
  // The frame comes before the clip view, which limits its scroll origin by the document's current
  // frame size.
  updateFrame();
  if (auto scrollView = enclosingView<appkit::ScrollView>())
    if (auto clip = std::dynamic_pointer_cast<SCCenteringClipView>(scrollView->contentView()))
      clip->setZoomValue(zoomValue());
  scheduleImageRefreshing();
}

Size SCCanvas::intrinsicContentSize() const {
  if (!drawer_) return {0, 0};
  return drawer_->drawingSizeForCanvas(*this);
}

void SCCanvas::updateFrame() {
  // Resizing can change the superview's geometry in turn; with the observers still in place that
  // would call this method again from within itself.
  stopObservingSuperviewGeometry();
  setFrameSize(intrinsicContentSize());
  invalidateIntrinsicContentSize();
  startObservingSuperviewGeometry();
}

void SCCanvas::scheduleImageRefreshing() {
  auto loop = foundation::RunLoop::main();
  // Each call replaces the one before: with calls at 0, 5 and 8 ms, one refresh runs, at about 18
  // ms. The canvas must already be held by a shared pointer, as shared_from_this needs one.
  loop->cancelPerforms(this, kRefreshName);
  std::weak_ptr<SCCanvas> weak = std::static_pointer_cast<SCCanvas>(shared_from_this());
  loop->performAfterDelay(this, kRefreshName, kRefreshDelay, [weak] {
    if (auto self = weak.lock()) self->refreshImage();
  });
}

void SCCanvas::refreshImage() {
  if (drawer_) drawer_->clearCache();
  updateFrame();
  setNeedsDisplay(true);
}

void SCCanvas::viewDidEndLiveResize() {
  appkit::View::viewDidEndLiveResize();
  scheduleImageRefreshing();
}

void SCCanvas::viewWillMoveToSuperview(appkit::View*) { stopObservingSuperviewGeometry(); }

void SCCanvas::viewDidMoveToSuperview() { startObservingSuperviewGeometry(); }

void SCCanvas::startObservingSuperviewGeometry() {
  appkit::View* superview = superviewPointer();
  // The two observers are set and reset together, so testing one covers both. Without a superview
  // there is nothing to watch.
  if (!superview || frameObserver_) return;
  auto& center = foundation::NotificationCenter::defaultCenter();
  auto onChange = [this](const foundation::Notification&) { superviewGeometryDidChange(); };
  frameObserver_ = foundation::ScopedNotificationObserver(
      center, center.addObserverForName(appkit::kViewFrameDidChangeNotification, superview, onChange));
  boundsObserver_ = foundation::ScopedNotificationObserver(
      center, center.addObserverForName(appkit::kViewBoundsDidChangeNotification, superview, onChange));
}

void SCCanvas::stopObservingSuperviewGeometry() {
  frameObserver_.reset();
  boundsObserver_.reset();
}

void SCCanvas::superviewGeometryDidChange() { updateFrame(); }

void SCCanvas::drawRect(const Rect&) {
  if (!drawer_) return;
  if (auto context = appkit::GraphicsContext::currentContext()) drawer_->drawInContext(*context, *this);
}

const foundation::KeyValueClass& SCCanvas::keyValueClass() const {
  // Built once on first use and shared by all canvases.
  static const auto cls = foundation::KeyValueClass::describe<SCCanvas>(appkit::View::keyValueClass(), [](auto& c) {
    c.property("zoomValue", &SCCanvas::zoomValue);
  });
  return cls;
}
