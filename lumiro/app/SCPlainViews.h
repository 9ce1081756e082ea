// Plain views of Lumiro's dark look: the banner background, the grey
// gradient background, empty containers, the click-through image view and
// the view whose natural size is its frame.
#pragma once

#include <memory>

#include "appkit/image_view.h"
#include "appkit/view.h"
#include "foundation/notification_center.h"

// Alpha 0.9 from creation; a gradient at 90 degrees from grey 0.1 to 0.23
// (both at alpha 0.9), then a 1-point line in grey 0.5 along its lower edge.
class SCBannerView : public appkit::View {
 public:
  explicit SCBannerView(const foundation::Rect& frame = {});
  void drawRect(const foundation::Rect& dirtyRect) override;
};

// A gradient at 270 degrees from grey 194/255 to 130/255. Redisplays when any
// window becomes or resigns key, and when its superview's frame changes (not
// for other views); it stops observing when it goes away.
class SCGradientView : public appkit::View {
 public:
  explicit SCGradientView(const foundation::Rect& frame = {});
  ~SCGradientView() override;
  void drawRect(const foundation::Rect& dirtyRect) override;
};

// Containers that draw nothing.
class SCGrayView : public appkit::View {
 public:
  using View::View;
};

class SCDarkGrayView : public appkit::View {
 public:
  using View::View;
};

// An image view whose clicks go to the view holding it: its hit test
// answers the superview for every point inside it.
class SCImageView : public appkit::ImageView {
 public:
  using ImageView::ImageView;
  std::shared_ptr<appkit::View> hitTest(foundation::Point point) override;
};

// Its intrinsic content size is its frame size; every change of frame,
// origin, size or rotation invalidates it, so the superview's layout follows.
class SCIntrinsicContentSizeDetectedView : public appkit::View {
 public:
  using View::View;
  foundation::Size intrinsicContentSize() const override;
  void setFrameOrigin(foundation::Point origin) override;
  void setFrameSize(foundation::Size size) override;
  double frameRotation() const { return rotation_; }
  void setFrameRotation(double degrees);

 private:
  double rotation_ = 0;
};
