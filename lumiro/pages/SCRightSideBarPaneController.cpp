// The side bar's pane switching and its synchronous width animation.
#include "lumiro/pages/SCRightSideBarPaneController.h"

#include <cmath>
#include <map>

#include "appkit/animation.h"
#include "appkit/layout_constraint.h"
#include "appkit/view.h"
#include "appkit/window.h"
#include "foundation/date.h"
#include "foundation/dispatch.h"
#include "foundation/run_loop.h"
#include "lumiro/pages/SCSideBarEditController.h"
#include "lumiro/pages/SCSideBarInfoController.h"
#include "scanoutput/SOUtility.h"

namespace {
// Widths come out of layout as floating-point numbers, so they are compared with this slack: 260
// and 260.00005 count as equal, 260 and 260.001 do not.
constexpr double kWidthTolerance = 0.0001;
}

SCRightSideBarPaneController::SCRightSideBarPaneController(std::shared_ptr<appkit::View> container,
                                                           const std::shared_ptr<appkit::LayoutConstraint>& width)
    : container_(std::move(container)), widthConstraint_(width) {}

SCRightSideBarPaneController::~SCRightSideBarPaneController() = default;

std::shared_ptr<SCSideBarEditController> SCRightSideBarPaneController::editController() {
  if (!editController_) editController_ = SCSideBarEditController::initWithNibName();
  return editController_;
}

std::shared_ptr<SCSideBarInfoController> SCRightSideBarPaneController::infoController() {
  if (!infoController_) infoController_ = SCSideBarInfoController::create();
  return infoController_;
}

// Asking for a view also makes its controller if there is none yet. State 0 and unknown states
// give null, which toggleViewForState takes as nothing to show.
std::shared_ptr<appkit::View> SCRightSideBarPaneController::viewForState(unsigned state) {
  if (state == 1) {
    auto edit = editController();
    return edit ? edit->view() : nullptr;
  }
  if (state == 2) return infoController()->view();
  return nullptr;
}

// Records the number only; no view is shown or hidden here. toggleViewForState does that work
// first and then calls this.
void SCRightSideBarPaneController::setSideBarState(unsigned state) {
  setAutomatically("sideBarState", sideBarState_, state);
}

void SCRightSideBarPaneController::toggleViewForState(unsigned state) {
  // Asking for the pane already shown closes it. The state changes only after the hide animation
  // has ended, so code run by the nested run loop still reads the old state.
  if (state == sideBarState_) {
    hideSideBarPane();
    setSideBarState(0);
    return;
  }
  // The edit pane's width is the side bar's least, so lay it out first.
  auto editView = viewForState(1);
  if (editView) editView->layoutSubtreeIfNeeded();
  auto view = viewForState(state);
  // Without a view to show, the current pane and the state both stay as they are.
  if (!view) return;
  showView(view, editView ? editView->frame().width() : 0);
  setSideBarState(state);
}

void SCRightSideBarPaneController::removeContainerSubviews() {
  if (!container_) return;
  // The container holds these constraints, so they are taken off through the list showView
  // recorded, leaving any other constraints of the container alone.
  if (!paneConstraints_.empty()) container_->removeConstraints(paneConstraints_);
  paneConstraints_.clear();
  // A copy of the list, because each removal changes the container's own subviews.
  const auto subviews = container_->subviews();
  for (const auto& sub : subviews) sub->removeFromSuperview();
}

// Laying out the whole window lets the views beside the side bar follow its width. A container
// outside a window can only lay out itself.
void SCRightSideBarPaneController::layoutWindow() {
  if (!container_) return;
  if (auto window = container_->window())
    window->layoutIfNeeded();
  else
    container_->layoutSubtreeIfNeeded();
}

void SCRightSideBarPaneController::showView(const std::shared_ptr<appkit::View>& view, double minimumWidth) {
  if (!container_ || !view) return;
  removeContainerSubviews();
  // Otherwise the autoresizing mask would yield constraints of its own that conflict with the ones
  // added below.
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  container_->addSubview(view);
  // The width read next is only right after this layout pass.
  view->layoutSubtreeIfNeeded();
  const double width = view->frame().width();
  // A 240 wide pane with a minimum of 300 gives a target of 300 and a margin of 30 on each side. A
  // 320 wide pane gives 320 and no margin.
  const double target = width > minimumWidth ? width : minimumWidth;
  const double margin = (target - width) / 2;
  const std::map<std::string, double> metrics{{"theLeftMargin", margin}};
  const std::map<std::string, std::shared_ptr<appkit::View>> views{{"aView", view}};
  // Horizontally only the left side is tied to the container. The pane therefore keeps its own
  // width while the container's width is animated. Vertically it is tied at both ends.
  for (const char* format : {"H:|-theLeftMargin-[aView]", "V:|-0-[aView]-0-|"}) {
    auto constraints = appkit::LayoutConstraint::constraintsWithVisualFormat(format, metrics, views);
    container_->addConstraints(constraints);
    paneConstraints_.insert(paneConstraints_.end(), constraints.begin(), constraints.end());
  }
  // The constraint is held weakly and may be gone; the pane is then shown without any width
  // change.
  auto constraint = containerWidthConstraint();
  if (!constraint) {
    container_->layoutSubtreeIfNeeded();
    return;
  }
  if (std::fabs(constraint->constant() - target) > kWidthTolerance) {
    // Settles the layout of the newly added pane first, so that the animation covers the width
    // change alone.
    layoutWindow();
    // The block can capture locals by reference, as the call returns only once the group has
    // completed.
    animateSynchronouslyBlock([&] {
      constraint->animator().setConstant(target);
      layoutWindow();
    });
  }
}

void SCRightSideBarPaneController::hideSideBarPane() {
  layoutWindow();
  if (auto constraint = containerWidthConstraint())
    animateSynchronouslyBlock([&] {
      constraint->animator().setConstant(0);
      layoutWindow();
    });
  // The pane leaves the container only after the animation, so it stays visible while the bar
  // closes. Without a width constraint it goes at once.
  removeContainerSubviews();
}

void SCRightSideBarPaneController::animateSynchronouslyBlock(const std::function<void()>& changes) {
  if (!changes) return;
  ++animationCount_;
  // The completion handler owns a share of the flag, so writing to it does not depend on this
  // stack frame.
  auto running = std::make_shared<bool>(true);
  appkit::AnimationContext::runAnimationGroup(
      [&](appkit::AnimationContext& context) {
        context.setDuration(kAnimationDuration);
        changes();
      },
      [running] { *running = false; });
  // The group completes on the main run loop's clock whether or not anything
  // is drawn, so this ends.
  auto loop = foundation::RunLoop::current();
  // Each turn waits at most 0.1 s before the flag is looked at again. Other main-thread work, user
  // events included, can run inside this loop, so callers must expect state to change across the
  // call.
  while (*running)
    loop->runMode(foundation::kDefaultRunLoopMode, foundation::Date::now().addingTimeInterval(kRunLoopSlice));
  layoutWindow();

  // Windows of that system version do not redraw a pane that changed width
  // until their frame changes.
  if (SOUtility::systemVersionString().rfind("10.8", 0) == 0 && container_) {
    // Held weakly so that the queued block does not keep a closed window alive. A container
    // without a window gives an empty pointer, and the block then does nothing.
    std::weak_ptr<appkit::Window> weak = container_->window();
    foundation::DispatchQueue::main()->async([weak] {
      auto window = weak.lock();
      if (!window) return;
      const foundation::Rect frame = window->frame();
      foundation::Rect wider = frame;
      wider.size.width += 1;
      window->setFrame(wider, true);
      window->setFrame(frame, true);
    });
  }
}

const foundation::KeyValueClass& SCRightSideBarPaneController::keyValueClass() const {
  // Built once, on the first call. The state is described with a getter only, so it is read-only
  // by key.
  static const auto cls = foundation::KeyValueClass::describe<SCRightSideBarPaneController>(
      Object::keyValueClass(), [](auto& c) { c.property("sideBarState", &SCRightSideBarPaneController::sideBarState); });
  return cls;
}
