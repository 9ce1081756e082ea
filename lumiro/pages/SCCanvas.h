// The view that shows the current page in the main window: as large as its
// drawer's drawing size (the page fitted into the visible area, times the
// zoom, plus the border), refreshed 0.01 s after the last zoom step or live
// resize so a burst renders once.
#pragma once

#include <memory>

#include "appkit/view.h"
#include "foundation/notification_center.h"

class SCImageDrawer;

// Contract.
// - A zoom within 0.0001 of 0 reads as 1 and is stored back as 1.
// - The frame follows the drawer's drawing size after every drawer change,
//   zoom change, refresh and change of the superview's bounds or frame; the
//   old bitmap is stretched until the delayed refresh renders a new one.
// - Observable: "zoomValue".
// - Main thread only.
class SCCanvas : public appkit::View {
 public:
  explicit SCCanvas(const foundation::Rect& frame = {});
  ~SCCanvas() override;

  const std::shared_ptr<SCImageDrawer>& drawer() const { return drawer_; }
  void setDrawer(std::shared_ptr<SCImageDrawer> drawer);
  double zoomValue() const;
  void setZoomValue(double zoom);

  void updateFrame();
  void scheduleImageRefreshing();
  // Drops the drawer's bitmap, follows its size and redraws.
  virtual void refreshImage();
  void startObservingSuperviewGeometry();
  void stopObservingSuperviewGeometry();
  void superviewGeometryDidChange();

  void drawRect(const foundation::Rect& dirtyRect) override;
  const foundation::KeyValueClass& keyValueClass() const override;
  bool autoresizesSubviews() const override { return false; }
  foundation::Size intrinsicContentSize() const override;
  void viewDidEndLiveResize() override;
  void viewWillMoveToSuperview(appkit::View* newSuperview) override;
  void viewDidMoveToSuperview() override;

 private:
  std::shared_ptr<SCImageDrawer> drawer_;
  mutable double zoomValue_ = 1;
  foundation::ScopedNotificationObserver frameObserver_;
  foundation::ScopedNotificationObserver boundsObserver_;
};
