/*
 * Shows one item's view at a time by changing hidden flags only: each added view stays a subview.
 * The first item added is selected through the public select method, so the hidden flags and the
 * observable identifier start out in step. Later items come in hidden.
 */
#include "appkit/tab_view.h"

namespace appkit {

TabView::TabView(const foundation::Rect& frame) : View(frame) {}

void TabView::addTabViewItem(TabViewItem item) {
  if (item.view) {
    item.view->setFrame(bounds());
    item.view->setAutoresizingMask(kViewWidthSizable | kViewHeightSizable);
    addSubview(item.view);
  }
  // The item is moved from here, so the lines below read it back out of items_.
  items_.push_back(std::move(item));
  if (items_.size() == 1)
    selectTabViewItemWithIdentifier(items_.front().identifier);
  else if (items_.back().view)
    items_.back().view->setHidden(true);
}

long TabView::indexOfTabViewItemWithIdentifier(const std::string& identifier) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].identifier == identifier) return static_cast<long>(i);
  return -1;
}

bool TabView::selectTabViewItemWithIdentifier(const std::string& identifier) {
  if (indexOfTabViewItemWithIdentifier(identifier) < 0) return false;
  for (const auto& item : items_)
    if (item.view) item.view->setHidden(item.identifier != identifier);
  // Selecting the current item again sets the hidden flags but sends observers no change.
  if (identifier != selected_) setAutomatically("selectedIdentifier", selected_, identifier);
  setNeedsDisplay(true);
  return true;
}

std::shared_ptr<View> TabView::selectedView() const {
  long index = indexOfTabViewItemWithIdentifier(selected_);
  return index < 0 ? nullptr : items_[static_cast<std::size_t>(index)].view;
}

const foundation::KeyValueClass& TabView::keyValueClass() const {
  static const auto cls = foundation::KeyValueClass::describe<TabView>(View::keyValueClass(), [](auto& c) {
    c.property("selectedIdentifier", &TabView::selectedIdentifier);
  });
  return cls;
}

}  // namespace appkit
