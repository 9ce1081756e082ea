// Views: rectangles in a tree under a window's content view, with their
// coordinates (frame, bounds, flipped, conversion, visible part), drawing
// through the current graphics context, the needs-display and layout
// states, autoresizing, the moves between superviews and windows, live
// resizing, change notifications, tracking areas and cursor rectangles,
// hit testing and the view's place in the responder chain, and the layout
// constraints it holds.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "appkit/accessibility.h"
#include "appkit/responder.h"
#include "foundation/affine_transform.h"
#include "foundation/geometry.h"
#include "foundation/key_value.h"

namespace appkit {

class Cursor;
class Event;
class GraphicsContext;
class LayoutConstraint;
class TrackingArea;
class Window;

// Posted through the default notification centre with the view as object.
extern const std::string kViewFrameDidChangeNotification;
extern const std::string kViewBoundsDidChangeNotification;

// How a view follows its superview's size changes.
enum AutoresizingMask : unsigned {
  kViewNotSizable = 0,
  kViewMinXMargin = 1,
  kViewWidthSizable = 2,
  kViewMaxXMargin = 4,
  kViewMinYMargin = 8,
  kViewHeightSizable = 16,
  kViewMaxYMargin = 32,
};

// An intrinsic size component the view does not have.
inline constexpr double kViewNoIntrinsicMetric = -1;

// Pages of a printed view: the first number (from 1) and how many.
struct PageRange {
  long location = 1;
  long length = 0;
};

// A cursor over a rectangle of a view.
struct CursorRect {
  foundation::Rect rect;
  std::shared_ptr<Cursor> cursor;
};

// Contract.
// - A view's frame is in its superview's coordinates (a content view's in
//   its window's, y-up). Its bounds start as (0, 0, frame size); a new
//   frame size keeps the scale between bounds and frame (1:1 unless the
//   bounds were given another size). In a flipped view y grows downwards
//   from the bounds' origin at the top.
// - A view holds its subviews; its superview and window are not retained.
//   Subviews may be added from a constructor (the superview is then known
//   to the subview, but superview() gives it only once it is held by a
//   shared pointer).
// - Frame changes (setFrame, setFrameOrigin, setFrameSize) announce "frame"
//   and post kViewFrameDidChangeNotification once each; bounds changes
//   (setBounds, setBoundsOrigin, setBoundsSize) post
//   kViewBoundsDidChangeNotification; each only when the view posts them
//   (it does by default) and the value changed.
// - A size change calls resizeSubviewsWithOldSize when autoresizesSubviews;
//   the default applies each subview's autoresizing mask, sharing the change
//   evenly among its flexible margins and size.
// - Drawing: drawRect draws the view itself into the current graphics
//   context, whose transform then maps the view's coordinates; subviews are
//   drawn after it, clipped to their frames (see drawView in
//   view_rendering.h). Hidden views and their subviews are not drawn.
// - Events: the window sends mouse events to the view that hitTest finds
//   (a mouse-up or drag to the view that took the mouse-down); what a view
//   does not handle passes to its next responder (the superview, the content
//   view's window). Key equivalents are offered to every view of the tree.
// - Constraints: a view holds the constraints among itself and its subviews
//   (and a subview's own size constraints); layout() solves them for the
//   subviews that do not translate their autoresizing mask (see
//   layout_constraint.h).
// - Observable keys: "frame", "hidden".
// - Main thread only.
class View : public Responder {
 public:
  explicit View(const foundation::Rect& frame = {});
  ~View() override;

  // ---- geometry
  foundation::Rect frame() const { return frame_; }
  void setFrame(const foundation::Rect& frame);
  virtual void setFrameOrigin(foundation::Point origin);
  virtual void setFrameSize(foundation::Size size);
  foundation::Rect bounds() const { return bounds_; }
  void setBounds(const foundation::Rect& bounds);
  virtual void setBoundsOrigin(foundation::Point origin);
  virtual void setBoundsSize(foundation::Size size);
  virtual bool isFlipped() const { return false; }

  bool postsFrameChangedNotifications() const { return postsFrameChanged_; }
  void setPostsFrameChangedNotifications(bool posts) { postsFrameChanged_ = posts; }
  bool postsBoundsChangedNotifications() const { return postsBoundsChanged_; }
  void setPostsBoundsChangedNotifications(bool posts) { postsBoundsChanged_ = posts; }

  // From this view's coordinates to its superview's (to the window's for a
  // content view or a view without superview).
  foundation::AffineTransform transformToSuperview() const;
  // Conversions; a null view means the window's coordinates.
  foundation::Point convertPointFromView(foundation::Point point, const View* view) const;
  foundation::Point convertPointToView(foundation::Point point, const View* view) const;
  foundation::Rect convertRectFromView(const foundation::Rect& rect, const View* view) const;
  foundation::Rect convertRectToView(const foundation::Rect& rect, const View* view) const;
  foundation::Size convertSizeFromView(foundation::Size size, const View* view) const;
  foundation::Size convertSizeToView(foundation::Size size, const View* view) const;
  // The part of the bounds not cut off by an ancestor's bounds (an ancestor
  // clip view's visible document part); empty for a hidden view.
  foundation::Rect visibleRect() const;

  // ---- the tree
  std::shared_ptr<View> superview() const;
  // The superview without taking a reference (known during construction too).
  View* superviewPointer() const { return superview_; }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  // Moves the view here from any earlier superview.
  void addSubview(const std::shared_ptr<View>& view);
  void removeFromSuperview();
  std::shared_ptr<Window> window() const { return window_.lock(); }
  bool isDescendantOf(const View& view) const;
  // The nearest ancestor of that class (the view itself excluded).
  template <class T>
  std::shared_ptr<T> enclosingView() const {
    for (View* v = superview_; v; v = v->superview_)
      if (auto* t = dynamic_cast<T*>(v)) return std::dynamic_pointer_cast<T>(t->weak_from_this().lock());
    return nullptr;
  }

  bool isHidden() const { return hidden_; }
  // The view's tool tip: shown when the pointer rests on it (empty: none).
  const std::string& toolTip() const { return toolTip_; }
  void setToolTip(std::string toolTip) { toolTip_ = std::move(toolTip); }
  void setHidden(bool hidden);
  bool isHiddenOrHasHiddenAncestor() const;

  long tag() const { return tag_; }
  void setTag(long tag) { tag_ = tag; }
  const std::string& identifier() const { return identifier_; }
  void setIdentifier(std::string identifier) { identifier_ = std::move(identifier); }

  // ---- events
  // The deepest visible view under the point (in the superview's
  // coordinates; the window's for a content view), or nullptr.
  virtual std::shared_ptr<View> hitTest(foundation::Point point);
  // Whether the point lies in the rectangle, as a mouse location counts:
  // the lower edges inside, the upper ones outside (flipped: the reverse in y).
  bool isMouseInRect(foundation::Point point, const foundation::Rect& rect) const;
  // A click in an inactive window acts at once (not only activates).
  virtual bool acceptsFirstMouse(const Event* event) const {
    (void)event;
    return false;
  }
  std::shared_ptr<Responder> nextResponder() const override;
  // Offers the key to every subview.
  bool performKeyEquivalent(const Event& event) override;

  // ---- drawing
  virtual void drawRect(const foundation::Rect& dirtyRect);
  virtual bool isOpaque() const { return false; }
  // Multiplies into everything the view and its subviews draw.
  double alphaValue() const { return alpha_; }
  void setAlphaValue(double alpha);
  // Layer backing, as settings: drawing is the same either way.
  bool wantsLayer() const { return wantsLayer_; }
  void setWantsLayer(bool wants) { wantsLayer_ = wants; }
  int layerContentsRedrawPolicy() const { return redrawPolicy_; }
  void setLayerContentsRedrawPolicy(int policy) { redrawPolicy_ = policy; }
  int layerContentsPlacement() const { return contentsPlacement_; }
  void setLayerContentsPlacement(int placement) { contentsPlacement_ = placement; }
  bool needsDisplay() const { return needsDisplay_; }
  // true marks the whole bounds, false clears the mark.
  virtual void setNeedsDisplay(bool needsDisplay);
  void setNeedsDisplayInRect(const foundation::Rect& rect);
  // The union of the rectangles marked since the view was last drawn.
  foundation::Rect needsDisplayRect() const { return dirtyRect_; }

  // ---- printing (see PrintOperation)
  // True when the view lays out its own pages; it then gives their range.
  virtual bool knowsPageRange(PageRange& range) {
    (void)range;
    return false;
  }
  // The part of the view that page n shows, in its coordinates.
  virtual foundation::Rect rectForPage(long page) {
    (void)page;
    return {};
  }

  // ---- layout
  virtual foundation::Size intrinsicContentSize() const { return {kViewNoIntrinsicMetric, kViewNoIntrinsicMetric}; }
  // The layout that sizes the view from its intrinsic size must ask again.
  void invalidateIntrinsicContentSize();
  bool needsLayout() const { return needsLayout_; }
  // Marks the view (and its window) for layout before the next display.
  void setNeedsLayout(bool needsLayout);
  // Solves the constraints the view holds (subclasses that lay out by hand
  // call it when they hold constraints too).
  virtual void layout();
  // Lays out this view and its subviews that need it, top down.
  void layoutSubtreeIfNeeded();
  void addConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
  void addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
  void removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
  void removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
  const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }
  virtual bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool autoresizes) { autoresizesSubviews_ = autoresizes; }
  unsigned autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(unsigned mask) { autoresizingMask_ = mask; }
  bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
  void setTranslatesAutoresizingMaskIntoConstraints(bool translates) { translatesMask_ = translates; }
  virtual void resizeSubviewsWithOldSize(foundation::Size oldSize);
  virtual void resizeWithOldSuperviewSize(foundation::Size oldSize);

  // ---- live resizing (the window's)
  bool inLiveResize() const;
  virtual void viewWillStartLiveResize() {}
  virtual void viewDidEndLiveResize() {}

  // ---- tracking areas and cursor rectangles
  // A tracking area without owner gets this view as owner.
  void addTrackingArea(const std::shared_ptr<TrackingArea>& area);
  void removeTrackingArea(const std::shared_ptr<TrackingArea>& area);
  const std::vector<std::shared_ptr<TrackingArea>>& trackingAreas() const { return trackingAreas_; }
  // Called when the view's visible part may have changed; the default does nothing.
  virtual void updateTrackingAreas() {}
  void addCursorRect(const foundation::Rect& rect, const std::shared_ptr<Cursor>& cursor);
  void removeCursorRect(const foundation::Rect& rect, const std::shared_ptr<Cursor>& cursor);
  void discardCursorRects() { cursorRects_.clear(); }
  // Where the view puts its cursor rectangles (after they were discarded).
  virtual void resetCursorRects() {}
  const std::vector<CursorRect>& cursorRects() const { return cursorRects_; }

  // ---- accessibility
  AccessibilityAttributes& accessibility() { return accessibility_; }
  const AccessibilityAttributes& accessibility() const { return accessibility_; }

  const foundation::KeyValueClass& keyValueClass() const override;

 protected:
  // Before and after the view moves to another superview (or to none).
  virtual void viewWillMoveToSuperview(View* newSuperview) { (void)newSuperview; }
  virtual void viewDidMoveToSuperview() {}
  // Before and after the view (or an ancestor) moves to another window or to none.
  virtual void viewWillMoveToWindow(const std::shared_ptr<Window>& newWindow) { (void)newWindow; }
  virtual void viewDidMoveToWindow() {}
  // After a subview was added or is about to be removed.
  virtual void didAddSubview(const std::shared_ptr<View>& subview) { (void)subview; }
  virtual void willRemoveSubview(const std::shared_ptr<View>& subview) { (void)subview; }

 private:
  friend class Window;
  void setWindow(const std::shared_ptr<Window>& window);
  void applyFrameOrigin(foundation::Point origin);
  void applyFrameSize(foundation::Size size);
  void frameDidChange();
  void boundsDidChange();
  void post(const std::string& name);
  void startLiveResize();
  void endLiveResize();
  void resetCursorRectsOfTree();

  foundation::Rect frame_;
  foundation::Rect bounds_;
  View* superview_ = nullptr;  // cleared when the superview lets go or goes away
  std::weak_ptr<Window> window_;
  std::vector<std::shared_ptr<View>> subviews_;
  bool hidden_ = false;
  bool needsDisplay_ = true;
  foundation::Rect dirtyRect_;
  bool needsLayout_ = false;
  bool autoresizesSubviews_ = true;
  unsigned autoresizingMask_ = kViewNotSizable;
  bool translatesMask_ = true;
  bool postsFrameChanged_ = true;
  bool postsBoundsChanged_ = true;
  int frameGroup_ = 0;            // inside setFrame: origin and size announce once
  bool frameChangedInGroup_ = false;
  long tag_ = 0;
  std::string identifier_;
  std::string toolTip_;
  std::vector<std::shared_ptr<TrackingArea>> trackingAreas_;
  std::vector<CursorRect> cursorRects_;
  std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
  double alpha_ = 1;
  AccessibilityAttributes accessibility_;
  bool wantsLayer_ = false;
  int redrawPolicy_ = 0;
  int contentsPlacement_ = 0;
};

}  // namespace appkit
