// The right side bar of the main window: shows the edit pane, the info pane
// or none in its container, animating the container's width and waiting
// for the animation to end.
#pragma once

#include <functional>
#include <memory>

#include "foundation/key_value.h"

namespace appkit {
class LayoutConstraint;
class View;
}  // namespace appkit
class SCSideBarEditController;
class SCSideBarInfoController;

// Contract.
// - sideBarState: 0 no pane, 1 the edit pane, 2 the info pane; the
//   container holds exactly the shown pane's view (none in state 0).
// - The container is as wide as the wider of the shown pane and the edit
//   pane; a narrower pane is centred in it. A width already right (within
//   0.0001) is left alone: no animation and no layout.
// - Width changes animate for 0.4 s; the calls return when they have ended,
//   having run the main run loop's default mode meanwhile.
// - Main thread only.
class SCRightSideBarPaneController : public foundation::Object {
 public:
  SCRightSideBarPaneController(std::shared_ptr<appkit::View> container,
                               const std::shared_ptr<appkit::LayoutConstraint>& widthConstraint);
  ~SCRightSideBarPaneController() override;

  void toggleEditPane() { toggleViewForState(1); }
  void toggleInfoPane() { toggleViewForState(2); }
  // Made on first use.
  std::shared_ptr<SCSideBarEditController> editController();
  std::shared_ptr<SCSideBarInfoController> infoController();
  // Given before first use (the panels' shared sections otherwise).
  void setEditController(std::shared_ptr<SCSideBarEditController> controller) { editController_ = std::move(controller); }

  std::shared_ptr<appkit::View> viewForState(unsigned state);
  void toggleViewForState(unsigned state);
  void showView(const std::shared_ptr<appkit::View>& view, double minimumWidth);
  void hideSideBarPane();
  // Runs the changes in an animation group of 0.4 s and returns when it has
  // completed; nothing without changes.
  void animateSynchronouslyBlock(const std::function<void()>& changes);

  unsigned sideBarState() const { return sideBarState_; }
  void setSideBarState(unsigned state);
  const std::shared_ptr<appkit::View>& sidebarContainerView() const { return container_; }
  std::shared_ptr<appkit::LayoutConstraint> containerWidthConstraint() const { return widthConstraint_.lock(); }
  void setContainerWidthConstraint(const std::shared_ptr<appkit::LayoutConstraint>& c) { widthConstraint_ = c; }
  // How many width animations ran (for tests of the no-change case).
  unsigned animationCount() const { return animationCount_; }

  const foundation::KeyValueClass& keyValueClass() const override;

  static constexpr double kAnimationDuration = 0.4;
  static constexpr double kRunLoopSlice = 0.1;

 private:
  void layoutWindow();
  void removeContainerSubviews();

  std::shared_ptr<appkit::View> container_;
  std::weak_ptr<appkit::LayoutConstraint> widthConstraint_;
  unsigned sideBarState_ = 0;
  std::shared_ptr<SCSideBarEditController> editController_;
  std::shared_ptr<SCSideBarInfoController> infoController_;
  std::vector<std::shared_ptr<appkit::LayoutConstraint>> paneConstraints_;
  unsigned animationCount_ = 0;
};
