// The collapsible section box of the editing side bar: a box whose title
// bar opens and closes its content with an animated height change, with an
// optional auxiliary row inside the content, reporting each opening and
// closing to a delegate before and after the animation.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "appkit/box.h"
#include "appkit/layout_constraint.h"

class SCCollapsibleBox;

// Every operation is optional: respondsToSelector names those the delegate
// answers ("collapsibleBoxWillExpand:", "collapsibleBoxWillCollapse:",
// "collapsibleBoxDidExpand:", "collapsibleBoxDidCollapse:").
class SCCollapsibleBoxDelegate {
 public:
  virtual ~SCCollapsibleBoxDelegate() = default;
  virtual bool respondsToSelector(const std::string& selector) const {
    (void)selector;
    return false;
  }
  virtual void collapsibleBoxWillExpand(SCCollapsibleBox&) {}
  virtual void collapsibleBoxWillCollapse(SCCollapsibleBox&) {}
  virtual void collapsibleBoxDidExpand(SCCollapsibleBox&) {}
  virtual void collapsibleBoxDidCollapse(SCCollapsibleBox&) {}
};

// Contract.
// - awakeFromNib: enabled; custom box type, corner radius 7, border width 0,
//   no autoresizing of subviews; closed and the auxiliary row hidden without
//   animation; layer-backed (redrawn on display, contents scaled
//   proportionally) unless the system version begins with "10.8"; a tracking
//   area over the title view (0x381) owned by the box.
// - setExpanded(e, animated, notify): nothing while disabled; otherwise the
//   state is stored, with notify the will-call for a real change, then the
//   constraint update runs updateExpandedState, and with notify a real change
//   gets its did-call as the update's completion. setExpanded(e) animates and
//   tells; collapseSilently closes animated and tells nobody.
// - The update without animation: the change, the fill colour from the
//   window's mouse location, a redisplay, the completion at once. With
//   animation: animating (fill colour again), the window laid out, a group of
//   0.2 s that makes the change through the constraints' animators and lays
//   out the window; when it completes: a redisplay, animating cleared, and
//   the completion queued on the main queue.
// - The content height constant is contentHeight (plus the auxiliary row's
//   height while shown) when open, 0 when closed; the auxiliary constant is
//   its height while shown, else 0. Both move through their animators while
//   animating. setShowsAuxiliaryView(s) animates only an open box.
// - Mouse (enabled only): down, entered and exited recompute the fill
//   colour; a release inside the title view toggles the box.
// - Fill colour: pressed while animating or open; otherwise over the title
//   view pressed during a left mouse-down, else highlighted; elsewhere the
//   default colour.
class SCCollapsibleBox : public appkit::Box {
 public:
  explicit SCCollapsibleBox(const foundation::Rect& frame = {});
  ~SCCollapsibleBox() override;

  bool isExpanded() const { return expanded_; }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool showsAuxiliaryView() const { return showsAuxiliaryView_; }
  bool isAnimating() const { return animating_; }
  void setAnimating(bool animating);

  std::shared_ptr<SCCollapsibleBoxDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::shared_ptr<SCCollapsibleBoxDelegate>& delegate) { delegate_ = delegate; }
  std::shared_ptr<appkit::View> titleView() const { return titleView_.lock(); }
  void setTitleView(const std::shared_ptr<appkit::View>& view) { titleView_ = view; }
  double contentHeight() const { return contentHeight_; }
  void setContentHeight(double height) { contentHeight_ = height; }
  double auxiliaryViewHeight() const { return auxiliaryViewHeight_; }
  void setAuxiliaryViewHeight(double height) { auxiliaryViewHeight_ = height; }
  std::shared_ptr<appkit::LayoutConstraint> contentHeightConstraint() const { return contentHeightConstraint_.lock(); }
  void setContentHeightConstraint(const std::shared_ptr<appkit::LayoutConstraint>& c) { contentHeightConstraint_ = c; }
  std::shared_ptr<appkit::LayoutConstraint> auxiliaryViewHeightConstraint() const {
    return auxiliaryViewHeightConstraint_.lock();
  }
  void setAuxiliaryViewHeightConstraint(const std::shared_ptr<appkit::LayoutConstraint>& c) {
    auxiliaryViewHeightConstraint_ = c;
  }

  static appkit::Color highlightedColor();
  static appkit::Color pressedColor();
  static appkit::Color defaultColor();

  void setExpanded(bool expanded);
  void setExpanded(bool expanded, bool animated);
  void setExpanded(bool expanded, bool animated, bool notifyingDelegate);
  void collapseSilently();
  void setShowsAuxiliaryView(bool shows);
  void setShowsAuxiliaryView(bool shows, bool animated);
  void updateConstraintsInBlock(const std::function<void()>& block, bool animated, std::function<void()> completion);
  void updateExpandedState();
  void updateFillColorWithMouseLocation(foundation::Point locationInWindow);
  void notifyWillExpand();
  void notifyWillCollapse();
  void notifyDidExpand();
  void notifyDidCollapse();

  void awakeFromNib();
  void mouseDown(const appkit::Event& event) override;
  void mouseUp(const appkit::Event& event) override;
  void mouseEntered(const appkit::Event& event) override;
  void mouseExited(const appkit::Event& event) override;
  void drawRect(const foundation::Rect& dirtyRect) override;

  // "expanded" is announced on each real change.
  const foundation::KeyValueClass& keyValueClass() const override;

 private:
  void setConstant(const std::shared_ptr<appkit::LayoutConstraint>& constraint, double value);
  void tell(const char* selector, void (SCCollapsibleBoxDelegate::*call)(SCCollapsibleBox&));

  bool expanded_ = false;
  bool enabled_ = false;
  bool showsAuxiliaryView_ = false;
  bool animating_ = false;
  std::weak_ptr<SCCollapsibleBoxDelegate> delegate_;
  std::weak_ptr<appkit::View> titleView_;
  double contentHeight_ = 0;
  double auxiliaryViewHeight_ = 0;
  std::weak_ptr<appkit::LayoutConstraint> contentHeightConstraint_;
  std::weak_ptr<appkit::LayoutConstraint> auxiliaryViewHeightConstraint_;
  std::shared_ptr<appkit::TrackingArea> titleArea_;
};
