// Clip views: the part of a document view that shows through, scrolled by
// moving the clip view's bounds origin over the document.
#pragma once

#include <memory>

#include "appkit/color.h"
#include "appkit/view.h"
#include "foundation/notification_center.h"

namespace appkit {

// Contract.
// - The document view is the clip view's one subview; the clip view is
//   flipped when its document view is.
// - scrollToPoint moves the bounds origin to constrainScrollPoint of the
//   point; whenever the document view's frame or the clip view's size
//   changes, the origin is constrained again (constrainScrollPoint is only
//   asked while there is a document view). The enclosing scroll view is
//   told to reflect every scroll.
// - constrainScrollPoint keeps the document filling the clip view where it
//   can: each coordinate between the document frame's minimum and its
//   maximum less the clip view's size (the minimum when the document is
//   smaller). Subclasses may choose otherwise, e.g. centre a small document
//   with a negative origin.
class ClipView : public View {
 public:
  explicit ClipView(const foundation::Rect& frame = {});
  ~ClipView() override;

  std::shared_ptr<View> documentView() const { return documentView_; }
  void setDocumentView(const std::shared_ptr<View>& view);
  // The document view's frame, at least as large as the clip view's bounds.
  foundation::Rect documentRect() const;
  // The part of the document that shows, in the document view's coordinates.
  foundation::Rect documentVisibleRect() const;

  virtual foundation::Point constrainScrollPoint(foundation::Point proposedNewOrigin);
  void scrollToPoint(foundation::Point newOrigin);

  bool drawsBackground() const { return drawsBackground_; }
  void setDrawsBackground(bool draws);
  const Color& backgroundColor() const { return backgroundColor_; }
  void setBackgroundColor(const Color& color);

  bool isFlipped() const override;
  void setFrameSize(foundation::Size size) override;
  void setBoundsOrigin(foundation::Point origin) override;
  void drawRect(const foundation::Rect& dirtyRect) override;

 protected:
  void willRemoveSubview(const std::shared_ptr<View>& subview) override;
  // The document view's frame changed.
  virtual void documentFrameDidChange();

 private:
  void reflect();

  std::shared_ptr<View> documentView_;
  foundation::ScopedNotificationObserver documentObserver_;
  bool drawsBackground_ = true;
  Color backgroundColor_ = Color::whiteColor();
};

}  // namespace appkit
