// Views: frames and the tree of subviews under a window's content view.
#include "appkit/view.h"

#include <algorithm>

#include "appkit/window.h"

namespace appkit {

using foundation::Rect;

View::View(const Rect& frame) : frame_(frame) {}

View::~View() = default;

void View::setFrame(const Rect& frame) {
  if (frame == frame_) return;
  changeAutomatically("frame", [&] { frame_ = frame; });
  needsDisplay_ = true;
}

void View::setFrameSize(foundation::Size size) { setFrame(Rect(frame_.origin, size)); }

void View::addSubview(const std::shared_ptr<View>& view) {
  if (!view || view.get() == this || isDescendantOf(*view)) return;
  auto keep = view;
  view->removeFromSuperview();
  subviews_.push_back(view);
  view->superview_ = std::static_pointer_cast<View>(shared_from_this());
  view->setWindow(window());
}

void View::removeFromSuperview() {
  auto parent = superview();
  if (!parent) return;
  auto keep = std::static_pointer_cast<View>(shared_from_this());
  auto& siblings = parent->subviews_;
  siblings.erase(std::remove(siblings.begin(), siblings.end(), keep), siblings.end());
  superview_.reset();
  setWindow(nullptr);
}

bool View::isDescendantOf(const View& view) const {
  for (const View* v = this; v;) {
    if (v == &view) return true;
    auto parent = v->superview_.lock();
    v = parent.get();
  }
  return false;
}

void View::setHidden(bool hidden) { setAutomatically("hidden", hidden_, hidden); }

void View::setWindow(const std::shared_ptr<Window>& window) {
  const bool changed = window_.lock() != window;
  window_ = window;
  for (const auto& sub : subviews_) sub->setWindow(window);
  if (changed) viewDidMoveToWindow();
}

const foundation::KeyValueClass& View::keyValueClass() const {
  static const auto cls = foundation::KeyValueClass::describe<View>(Object::keyValueClass(), [](auto& c) {
    c.property("frame", &View::frame, &View::setFrame);
    c.property("hidden", &View::isHidden, &View::setHidden);
  });
  return cls;
}

}  // namespace appkit
