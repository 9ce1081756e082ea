// The clip view of the canvas's scroll view: a page smaller than the visible
// area stays centred (a negative scroll origin), and zooming keeps the
// visible centre on the same point of the page.
#pragma once

#include <memory>

#include "appkit/clip_view.h"
#include "appkit/scroll_view.h"
#include "foundation/notification_center.h"

// Contract.
// - A zoom value within 0.0001 of 0 (never set included) reads as 1 and is
//   stored back as 1.
// - Every coordinate computed here is rounded to a whole point, halves away
//   from zero.
// - Main thread only.
class SCCenteringClipView : public appkit::ClipView {
 public:
  explicit SCCenteringClipView(const foundation::Rect& frame = {});
  ~SCCenteringClipView() override;

  // Set-up once the view is in place: on the systems that need it, the view
  // re-centres itself on its own bounds changes.
  void awakeFromNib();

  double zoomValue();
  void setZoomValue(double zoom);
  std::shared_ptr<appkit::ScrollView> parentScrollView() const;
  bool autoresizesSubviews() const override { return false; }

  // In the document view's coordinates.
  foundation::Point centerPoint() const;
  void setCenterPoint(foundation::Point point);
  foundation::Point constrainScrollPoint(foundation::Point proposedNewOrigin) override;

  void viewDidChangeBounds();
  void startObservingBoundsChangeIfNeeded();
  void stopObservingBoundsChangeIfNeeded();

 private:
  double zoomValue_ = 0;
  bool observesBounds_ = false;
  foundation::ScopedNotificationObserver boundsObserver_;
};
