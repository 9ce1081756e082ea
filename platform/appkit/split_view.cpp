/*
 * Lays subviews out along one axis with dividers between them, side by side when vertical and
 * stacked from the top otherwise. The subviews' frames are the only record of the divider
 * positions: each layout reads the extents from them, changes them as needed and hands them to
 * layoutWithExtents, which sets the frames and then tells the delegate. A resize shares the change
 * out by holding priority, while moving a divider trades room between its two neighbours.
 */
#include "appkit/split_view.h"

#include <algorithm>
#include <numeric>

#include "appkit/bezier_path.h"
#include "appkit/color.h"

namespace appkit {

namespace {
constexpr float kDefaultHoldingPriority = 250;
}

SplitView::SplitView(const foundation::Rect& frame) : View(frame) {}

void SplitView::setVertical(bool vertical) {
  vertical_ = vertical;
  adjustSubviews();
}

float SplitView::holdingPriorityForSubviewAtIndex(long index) const {
  // Priorities may be set for only some subviews; an index outside the list gets the default.
  return index >= 0 && std::size_t(index) < priorities_.size() ? priorities_[std::size_t(index)] : kDefaultHoldingPriority;
}

void SplitView::setHoldingPriority(float priority, long index) {
  if (index < 0) return;
  // Indexes skipped over are filled with the default priority.
  if (priorities_.size() <= std::size_t(index)) priorities_.resize(std::size_t(index) + 1, kDefaultHoldingPriority);
  priorities_[std::size_t(index)] = priority;
}

double SplitView::extentOf(const View& view) const {
  // A hidden subview keeps its frame but takes no room in the layout.
  if (view.isHidden()) return 0;
  return vertical_ ? view.frame().width() : view.frame().height();
}

double SplitView::axisLength() const { return vertical_ ? bounds().width() : bounds().height(); }

// Needs one extent for each subview, in subview order.
void SplitView::layoutWithExtents(std::vector<double> extents) {
  const auto& views = subviews();
  const double length = axisLength();
  const double cross = vertical_ ? bounds().height() : bounds().width();
  double at = 0;
  for (std::size_t i = 0; i < views.size(); ++i) {
    double extent = std::max(0.0, extents[i]);
    // The last subview takes what is left, whatever extent was passed. With a length of 300,
    // 1-point dividers and extents of 100, 100 and 50, it gets 300 - 202 = 98.
    if (i + 1 == views.size()) extent = std::max(0.0, length - at);
    const foundation::Rect frame = vertical_ ? foundation::Rect(at, 0, extent, cross)
                                             : foundation::Rect(0, length - at - extent, cross, extent);
    views[i]->setFrame(frame);
    at += extent + (views[i]->isHidden() ? 0 : dividerThickness());
  }
  setNeedsDisplay(true);
  // Told last, when all the frames are in place.
  if (delegate_) delegate_->splitViewDidResizeSubviews(*this);
}

void SplitView::adjustSubviews() {
  std::vector<double> extents;
  for (const auto& v : subviews()) extents.push_back(extentOf(*v));
  layoutWithExtents(std::move(extents));
}

void SplitView::resizeSubviewsWithOldSize(foundation::Size oldSize) {
  const auto& views = subviews();
  if (views.empty()) return;
  std::vector<double> extents;
  for (const auto& v : views) extents.push_back(extentOf(*v));
  const double dividers = dividerThickness() * double(views.size() - 1);
  // The change is worked out from the current frames rather than from the old size.
  double change = axisLength() - (std::accumulate(extents.begin(), extents.end(), 0.0) + dividers);
  (void)oldSize;
  // The lowest holding priority gives way first.
  std::vector<std::size_t> order(views.size());
  std::iota(order.begin(), order.end(), 0);
  // Stable, so among equal priorities the earlier subview gives way first.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return holdingPriorityForSubviewAtIndex(long(a)) < holdingPriorityForSubviewAtIndex(long(b));
  });
  for (std::size_t i : order) {
    if (change == 0) break;
    if (views[i]->isHidden()) continue;
    // A subview shrinks no further than 0 and the rest passes to the next in order. For a change
    // of -220, a subview of 199 goes to 0 and the next, at 100, takes the remaining -21 and ends
    // at 79. Growth goes wholly to the first visible one.
    const double next = std::max(0.0, extents[i] + change);
    change -= next - extents[i];
    extents[i] = next;
  }
  // The last subview ends at the far edge.
  std::vector<double> laid = extents;
  if (!laid.empty()) laid.back() = std::max(0.0, laid.back());
  layoutWithExtents(std::move(laid));
}

void SplitView::didAddSubview(const std::shared_ptr<View>& subview) {
  // Autoresizing is turned off because this class sets the subviews' frames itself.
  subview->setAutoresizingMask(kViewNotSizable);
}

void SplitView::setPosition(double position, long dividerIndex) {
  const auto& views = subviews();
  if (dividerIndex < 0 || std::size_t(dividerIndex) + 1 >= views.size()) return;
  std::vector<double> extents;
  for (const auto& v : views) extents.push_back(extentOf(*v));
  const std::size_t i = std::size_t(dividerIndex);
  double start = 0;
  for (std::size_t k = 0; k < i; ++k) start += extents[k] + dividerThickness();
  const double pair = extents[i] + extents[i + 1];
  // The position counts from the left or top edge of the split view. For two subviews of 100,
  // position 130 gives 130 and 70, and position 250 is held to 200 and 0. Subviews beyond the pair
  // keep their extents.
  const double first = std::clamp(position - start, 0.0, pair);
  extents[i] = first;
  extents[i + 1] = pair - first;
  layoutWithExtents(std::move(extents));
}

bool SplitView::collapseForDoubleClickOnDivider(long dividerIndex) {
  const auto& views = subviews();
  if (dividerIndex < 0 || std::size_t(dividerIndex) + 1 >= views.size()) return false;
  auto& subview = *views[std::size_t(dividerIndex) + 1];
  if (delegate_ && !delegate_->splitViewShouldCollapseSubviewForDoubleClickOnDivider(*this, subview, dividerIndex))
    return false;
  // The far end lies past the pair, so setPosition limits it: the subview after the divider
  // shrinks to 0 and the one before gets its room. The subview is not hidden.
  setPosition(axisLength(), dividerIndex);
  return true;
}

void SplitView::drawRect(const foundation::Rect&) {
  Color::colorWithCalibratedWhite(0.1, 1).setFill();
  // Written as i + 1 < size so that an empty view draws nothing; size() - 1 would wrap around.
  // Dividers follow every subview but the last.
  for (std::size_t i = 0; i + 1 < subviews().size(); ++i) {
    const foundation::Rect f = subviews()[i]->frame();
    if (vertical_)
      rectFill(foundation::Rect(f.maxX(), 0, dividerThickness(), bounds().height()));
    else
      rectFill(foundation::Rect(0, f.minY() - dividerThickness(), bounds().width(), dividerThickness()));
  }
}

}  // namespace appkit
