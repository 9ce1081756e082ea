// Scroll views: a clip view over a document, with vertical and horizontal
// scrollers that take their room at the right and bottom edges, shown
// always or only when the document does not fit.
#pragma once

#include <memory>

#include "appkit/clip_view.h"
#include "appkit/view.h"

namespace appkit {

enum class ScrollerStyle { Legacy = 0, Overlay = 1 };
enum class ControlSize { Regular = 0, Small = 1, Mini = 2 };

// A scroller's state: where the knob is (0 to 1) and how much of the
// document it stands for.
class Scroller : public View {
 public:
  explicit Scroller(const foundation::Rect& frame = {}) : View(frame) {}
  // The room a scroller takes across: 15, 11 and 11 points for legacy
  // scrollers of the three sizes; overlay scrollers take none.
  static double scrollerWidth(ControlSize size = ControlSize::Regular, ScrollerStyle style = ScrollerStyle::Legacy);

  double doubleValue() const { return value_; }
  void setDoubleValue(double value);
  double knobProportion() const { return proportion_; }
  void setKnobProportion(double proportion);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }

 private:
  double value_ = 0;
  double proportion_ = 1;
  bool enabled_ = true;
};

// Contract.
// - The content view is a clip view made with the scroll view (one of a
//   subclass can take its place with setContentView, keeping the document).
// - tile() lays out the content view over the bounds less the visible
//   scrollers (the vertical one at the right, the horizontal one at the
//   bottom); it runs on every size change and when a scroller appears or goes.
// - reflectScrolledClipView updates the scrollers' knobs and, with
//   autohidesScrollers, shows a scroller only while the document is larger
//   than the clip view in its direction (the other scroller's room counted).
class ScrollView : public View {
 public:
  explicit ScrollView(const foundation::Rect& frame = {});

  std::shared_ptr<ClipView> contentView() const { return contentView_; }
  void setContentView(const std::shared_ptr<ClipView>& clipView);
  std::shared_ptr<View> documentView() const { return contentView_->documentView(); }
  void setDocumentView(const std::shared_ptr<View>& view) { contentView_->setDocumentView(view); }
  foundation::Size contentSize() const { return contentView_->frame().size; }
  foundation::Rect documentVisibleRect() const { return contentView_->documentVisibleRect(); }

  bool hasVerticalScroller() const { return hasVertical_; }
  void setHasVerticalScroller(bool has);
  bool hasHorizontalScroller() const { return hasHorizontal_; }
  void setHasHorizontalScroller(bool has);
  bool autohidesScrollers() const { return autohides_; }
  void setAutohidesScrollers(bool autohides);
  ScrollerStyle scrollerStyle() const { return style_; }
  void setScrollerStyle(ScrollerStyle style);
  // The scrollers, made when first asked for; nullptr while not wanted.
  std::shared_ptr<Scroller> verticalScroller() const { return vertical_; }
  std::shared_ptr<Scroller> horizontalScroller() const { return horizontal_; }

  bool drawsBackground() const { return contentView_->drawsBackground(); }
  void setDrawsBackground(bool draws) { contentView_->setDrawsBackground(draws); }
  const Color& backgroundColor() const { return contentView_->backgroundColor(); }
  void setBackgroundColor(const Color& color) { contentView_->setBackgroundColor(color); }

  virtual void tile();
  virtual void reflectScrolledClipView(ClipView& clipView);
  void resizeSubviewsWithOldSize(foundation::Size oldSize) override;

 private:
  bool verticalShown() const { return vertical_ && !vertical_->isHidden(); }
  bool horizontalShown() const { return horizontal_ && !horizontal_->isHidden(); }
  void updateScrollers();

  std::shared_ptr<ClipView> contentView_;
  std::shared_ptr<Scroller> vertical_;
  std::shared_ptr<Scroller> horizontal_;
  bool hasVertical_ = false;
  bool hasHorizontal_ = false;
  bool autohides_ = false;
  ScrollerStyle style_ = ScrollerStyle::Legacy;
  bool tiling_ = false;
  bool needsTile_ = false;
};

}  // namespace appkit
