// The crop overlay drawn over the canvas in crop mode: the page outside the
// crop rectangle dimmed, the rectangle framed, corner handles and, while a
// drag runs, the thirds grid. It only draws; the crop interaction converts
// mouse locations with it.
#pragma once

#include <memory>

#include "appkit/view.h"
#include "foundation/geometry.h"
#include "foundation/notification_center.h"

// Contract.
// - Crop-area coordinates are the view's less the border on each side: the
//   crop rectangle is kept in them, drawingCropRect gives it in the view's.
// - "cropableAreaSize" (the bounds less twice the border each way) is
//   announced again whenever the border thickness, the bounds or the frame
//   change.
// - Main thread only.
class SCCropView : public appkit::View {
 public:
  // Owns a tracking area over the bounds (entered and exited, moved, always
  // active, assumed inside, in the visible part) and starts with the crop
  // rectangle covering the whole crop area.
  static std::shared_ptr<SCCropView> initWithFrame(const foundation::Rect& frame);
  static std::shared_ptr<SCCropView> init() { return initWithFrame({}); }
  explicit SCCropView(const foundation::Rect& frame = {});
  ~SCCropView() override;

  const foundation::Rect& cropRect() const { return cropRect_; }
  void setCropRect(const foundation::Rect& rect);
  double borderThickness() const { return borderThickness_; }
  void setBorderThickness(double thickness);
  bool shouldDrawGrid() const { return shouldDrawGrid_; }
  void setShouldDrawGrid(bool draws);

  foundation::Size cropableAreaSize() const;
  // The length of the corner bars: 15, or a third of the crop's shorter
  // side when that is less (in single precision).
  double cornerSideLength() const;
  foundation::Rect drawingCropRect() const;
  foundation::Point cropAreaPointFromWindowPoint(foundation::Point windowPoint) const;

  void drawRect(const foundation::Rect& dirtyRect) override;
  bool acceptsFirstMouse(const appkit::Event*) const override { return true; }
  void resetCursorRects() override;

  // The four dimmed rectangles around R in B, in drawing order: below,
  // left, right, above.
  static std::vector<foundation::Rect> dimmingRects(const foundation::Rect& bounds, const foundation::Rect& crop);

  const foundation::KeyValueClass& keyValueClass() const override;

 private:
  void geometryDidChangeNotification();
  void startObservingGeometry();

  foundation::Rect cropRect_;
  double borderThickness_ = 0;
  bool shouldDrawGrid_ = false;
  foundation::ScopedNotificationObserver frameObserver_;
  foundation::ScopedNotificationObserver boundsObserver_;
};
