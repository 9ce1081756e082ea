// Scroll views: tiling the clip view and the scrollers, and reflecting the
// clip view's scroll in the scrollers.
#include "appkit/scroll_view.h"

#include <algorithm>

namespace appkit {

using foundation::Rect;
using foundation::Size;

// An overlay scroller answers 0 before its size is looked at, so tile() then leaves the clip view
// the full bounds.
double Scroller::scrollerWidth(ControlSize size, ScrollerStyle style) {
  if (style == ScrollerStyle::Overlay) return 0;
  return size == ControlSize::Regular ? 15 : 11;
}

void Scroller::setDoubleValue(double value) {
  value_ = std::clamp(value, 0.0, 1.0);
  setNeedsDisplay(true);
}

void Scroller::setKnobProportion(double proportion) {
  proportion_ = std::clamp(proportion, 0.0, 1.0);
  setNeedsDisplay(true);
}

ScrollView::ScrollView(const Rect& frame) : View(frame) {
  contentView_ = std::make_shared<ClipView>(Rect({0, 0}, frame.size));
  addSubview(contentView_);
  // Called from a constructor, this runs ScrollView's own tile() even when a subclass overrides
  // it.
  tile();
}

void ScrollView::setContentView(const std::shared_ptr<ClipView>& clipView) {
  if (!clipView || clipView == contentView_) return;
  auto document = contentView_->documentView();
  const bool draws = contentView_->drawsBackground();
  const Color background = contentView_->backgroundColor();
  // The document leaves the old clip view before the new one takes it. The local pointer keeps it
  // alive in between.
  contentView_->setDocumentView(nullptr);
  contentView_->removeFromSuperview();
  contentView_ = clipView;
  contentView_->setDrawsBackground(draws);
  contentView_->setBackgroundColor(background);
  addSubview(contentView_);
  // Laid out first, so the new clip view already has its frame when the document arrives.
  tile();
  if (document) contentView_->setDocumentView(document);
  reflectScrolledClipView(*contentView_);
}

void ScrollView::setHasVerticalScroller(bool has) {
  hasVertical_ = has;
  // The scroller is made once and kept. Turning it off later only hides it, and turning it on
  // again shows the same object.
  if (has && !vertical_) {
    vertical_ = std::make_shared<Scroller>();
    addSubview(vertical_);
  }
  updateScrollers();
}

void ScrollView::setHasHorizontalScroller(bool has) {
  hasHorizontal_ = has;
  if (has && !horizontal_) {
    horizontal_ = std::make_shared<Scroller>();
    addSubview(horizontal_);
  }
  updateScrollers();
}

void ScrollView::setAutohidesScrollers(bool autohides) {
  autohides_ = autohides;
  updateScrollers();
}

void ScrollView::setScrollerStyle(ScrollerStyle style) {
  style_ = style;
  // A new style changes the scrollers' width even when none appears or goes, and
  // reflectScrolledClipView tiles only when visibility changes, so tile() is called here directly.
  tile();
  updateScrollers();
}

void ScrollView::updateScrollers() { reflectScrolledClipView(*contentView_); }

void ScrollView::tile() {
  // Setting frames below can lead back here. The nested call only leaves a request, which the
  // running loop picks up.
  if (tiling_) {
    needsTile_ = true;
    return;
  }
  tiling_ = true;
  // Visibility found while laying out asks for one more pass.
  for (int pass = 0; pass < 3; ++pass) {
    // Cleared at the start of the pass, so that only a request made during it causes another. The
    // limit of three ends the loop even if visibility keeps changing.
    needsTile_ = false;
    const double w = Scroller::scrollerWidth(ControlSize::Regular, style_);
    const Rect b = bounds();
    const double vw = verticalShown() ? w : 0, hh = horizontalShown() ? w : 0;
    // With bounds of 200 x 100 at the origin and both legacy scrollers shown, the content view
    // gets 185 x 85 at (0, 15), above the horizontal scroller.
    contentView_->setFrame(Rect(b.minX(), b.minY() + hh, std::max(0.0, b.width() - vw), std::max(0.0, b.height() - hh)));
    if (vertical_) vertical_->setFrame(Rect(b.maxX() - w, b.minY() + hh, w, std::max(0.0, b.height() - hh)));
    if (horizontal_) horizontal_->setFrame(Rect(b.minX(), b.minY(), std::max(0.0, b.width() - vw), w));
    if (!needsTile_) break;
  }
  tiling_ = false;
}

void ScrollView::resizeSubviewsWithOldSize(Size) {
  tile();
  reflectScrolledClipView(*contentView_);
}

void ScrollView::reflectScrolledClipView(ClipView& clipView) {
  if (&clipView != contentView_.get()) return;
  auto document = clipView.documentView();
  const Size d = document ? document->frame().standardized().size : Size{};
  const double w = Scroller::scrollerWidth(ControlSize::Regular, style_);
  bool v = hasVertical_, h = hasHorizontal_;
  if (autohides_) {
    // Showing one scroller takes room from the other direction: decide twice.
    const Size b = bounds().size;
    v = h = false;
    // For bounds of 100 x 100, 15-point scrollers and a document of 90 x 120, the first pass shows
    // only the vertical scroller. The second finds 90 > 85 and shows the horizontal one too.
    for (int pass = 0; pass < 2; ++pass) {
      const bool nv = hasVertical_ && d.height > b.height - (h ? w : 0);
      const bool nh = hasHorizontal_ && d.width > b.width - (v ? w : 0);
      v = nv;
      h = nh;
    }
  }
  // Compared before setHidden, after which no difference would be left to see.
  const bool changed = (vertical_ && vertical_->isHidden() == v) || (horizontal_ && horizontal_->isHidden() == h);
  if (vertical_) vertical_->setHidden(!v);
  if (horizontal_) horizontal_->setHidden(!h);
  if (changed) tile();

  // Read after tile(), which may have resized the clip view.
  const Rect c = clipView.bounds();
  const Rect df = document ? document->frame().standardized() : Rect();
  auto knob = [](double shown, double total, double offset, Scroller& s) {
    // 100 points shown of 400 give a proportion of 0.25, and an offset of 150 gives the value 150
    // / 300 = 0.5. Without a document the knob fills the scroller at value 0.
    s.setKnobProportion(total > 0 ? shown / total : 1);
    s.setDoubleValue(total > shown ? offset / (total - shown) : 0);
  };
  if (vertical_) {
    // The knob's value 0 is the top of the document.
    const double offset = clipView.isFlipped() ? c.minY() - df.minY() : df.maxY() - c.maxY();
    knob(c.height(), df.height(), offset, *vertical_);
  }
  if (horizontal_) knob(c.width(), df.width(), c.minX() - df.minX(), *horizontal_);
}

}  // namespace appkit
