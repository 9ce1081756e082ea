// Split views: subviews side by side (a vertical divider) or stacked, with
// dividers between them. When the split view changes size, the subview with
// the lowest holding priority takes the change first, down to zero; then the
// next one.
#pragma once

#include <memory>
#include <vector>

#include "appkit/view.h"

namespace appkit {

class SplitView;

class SplitViewDelegate {
 public:
  virtual ~SplitViewDelegate() = default;
  virtual void splitViewDidResizeSubviews(SplitView& splitView) { (void)splitView; }
  virtual bool splitViewShouldCollapseSubviewForDoubleClickOnDivider(SplitView& splitView, View& subview,
                                                                     long dividerIndex) {
    (void)splitView, (void)subview, (void)dividerIndex;
    return true;
  }
};

// Contract: main thread only. Subviews are the arranged views, in order
// (left to right when vertical, else top to bottom). Holding priorities
// default to 250. The delegate is not retained.
class SplitView : public View {
 public:
  explicit SplitView(const foundation::Rect& frame = {});

  bool isVertical() const { return vertical_; }
  void setVertical(bool vertical);
  double dividerThickness() const { return 1; }
  float holdingPriorityForSubviewAtIndex(long index) const;
  void setHoldingPriority(float priority, long index);
  void setDelegate(SplitViewDelegate* delegate) { delegate_ = delegate; }
  SplitViewDelegate* delegate() const { return delegate_; }

  // Moves divider `index` to `position` (along the split axis), within the
  // neighbours' extent.
  void setPosition(double position, long dividerIndex);
  // Lays the subviews out along the axis with their present extents.
  void adjustSubviews();
  // A double click on divider `index`: collapses the subview after it when
  // the delegate agrees. True when one collapsed.
  bool collapseForDoubleClickOnDivider(long dividerIndex);

  void resizeSubviewsWithOldSize(foundation::Size oldSize) override;
  void didAddSubview(const std::shared_ptr<View>& subview) override;
  void drawRect(const foundation::Rect& dirtyRect) override;

 private:
  double extentOf(const View& view) const;
  double axisLength() const;
  void layoutWithExtents(std::vector<double> extents);

  bool vertical_ = true;
  std::vector<float> priorities_;
  SplitViewDelegate* delegate_ = nullptr;
};

}  // namespace appkit
