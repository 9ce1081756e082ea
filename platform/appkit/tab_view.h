// Tab views: one view of several shown at a time, each item known by its
// identifier. No tabs are drawn: the items' views fill the tab view and the
// selected one is the only one not hidden.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "appkit/view.h"

namespace appkit {

struct TabViewItem {
  std::string identifier;
  std::shared_ptr<View> view;
};

// Contract: main thread only. Observable: "selectedIdentifier". The first
// item added is selected; selecting an unknown identifier changes nothing.
class TabView : public View {
 public:
  explicit TabView(const foundation::Rect& frame = {});

  // The item's view becomes a subview sized to the tab view's bounds.
  void addTabViewItem(TabViewItem item);
  const std::vector<TabViewItem>& tabViewItems() const { return items_; }
  long indexOfTabViewItemWithIdentifier(const std::string& identifier) const;
  // False for an identifier no item has.
  bool selectTabViewItemWithIdentifier(const std::string& identifier);
  // Empty with no items.
  const std::string& selectedIdentifier() const { return selected_; }
  std::shared_ptr<View> selectedView() const;

  const foundation::KeyValueClass& keyValueClass() const override;

 private:
  std::vector<TabViewItem> items_;
  std::string selected_;
};

}  // namespace appkit
