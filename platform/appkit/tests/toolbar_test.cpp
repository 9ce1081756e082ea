// Toolbars: items made by the delegate, selection limited to selectable
// identifiers, and the strip's clicks sending an item's action.
#include "appkit/toolbar.h"

#include "appkit/event.h"
#include "appkit/tests/appkit_fixture.h"
#include "appkit/view_rendering.h"
#include "appkit/window.h"

namespace appkit {
namespace {

using foundation::Rect;

class Panes : public foundation::Object, public ActionTarget, public ToolbarDelegate {
 public:
  std::vector<std::string> toolbarDefaultItemIdentifiers(Toolbar&) override { return {"A"}; }
  std::vector<std::string> toolbarAllowedItemIdentifiers(Toolbar&) override { return {"A", "B", "Empty"}; }
  std::vector<std::string> toolbarSelectableItemIdentifiers(Toolbar&) override { return {"A", "B"}; }
  std::shared_ptr<ToolbarItem> toolbarItemForItemIdentifier(Toolbar&, const std::string& identifier, bool) override {
    if (identifier == "Empty") return nullptr;
    auto item = ToolbarItem::create(identifier);
    item->setLabel("Pane " + identifier);
    item->setToolTip("Shows pane " + identifier);
    item->setTarget(std::static_pointer_cast<foundation::Object>(shared_from_this()));
    item->setAction("show" + identifier + ":");
    return item;
  }
  bool performAction(const std::string& action, foundation::Object*) override {
    actions.push_back(action);
    return true;
  }
  std::vector<std::string> actions;
};

std::vector<std::string> identifiers(const Toolbar& toolbar) {
  std::vector<std::string> result;
  for (const auto& item : toolbar.items()) result.push_back(item->itemIdentifier());
  return result;
}

class ToolbarTest : public testing::AppKitTest {};

TEST_F(ToolbarTest, DelegateMakesTheItemsAndLimitsInsertionAndSelection) {
  auto panes = std::make_shared<Panes>();
  auto toolbar = Toolbar::create("T");
  toolbar->setDelegate(panes);
  EXPECT_EQ(identifiers(*toolbar), (std::vector<std::string>{"A"}));

  toolbar->insertItemWithItemIdentifier("Other", 1);  // not allowed
  toolbar->insertItemWithItemIdentifier("Empty", 1);  // no item made
  toolbar->insertItemWithItemIdentifier("B", 99);     // past the end: appended
  toolbar->insertItemWithItemIdentifier("B", 0);
  EXPECT_EQ(identifiers(*toolbar), (std::vector<std::string>{"B", "A", "B"}));

  toolbar->setSelectedItemIdentifier("B");
  toolbar->setSelectedItemIdentifier("Empty");  // not selectable: kept "B"
  EXPECT_EQ(toolbar->selectedItemIdentifier(), "B");
  toolbar->setSelectedItemIdentifier("");
  EXPECT_EQ(toolbar->selectedItemIdentifier(), "");

  // A second delegate does not add its defaults to a filled toolbar.
  toolbar->setDelegate(panes);
  EXPECT_EQ(toolbar->items().size(), 3u);
}

TEST_F(ToolbarTest, ClickOnTheStripSelectsTheItemAndSendsItsAction) {
  auto panes = std::make_shared<Panes>();
  auto toolbar = Toolbar::create("T");
  toolbar->setDelegate(panes);
  toolbar->insertItemWithItemIdentifier("B", 1);

  auto window = Window::create(Rect(100, 100, 300, ToolbarView::kHeight));
  auto strip = std::make_shared<ToolbarView>(Rect(0, 0, 300, ToolbarView::kHeight));
  window->contentView()->addSubview(strip);
  strip->setToolbar(toolbar);

  Rect second = strip->frameOfItemAtIndex(1);
  // The strip is flipped; window coordinates are y-up.
  foundation::Point inWindow{second.origin.x + second.size.width / 2, ToolbarView::kHeight - 20};
  window->sendEvent(Event::mouseEvent(EventType::LeftMouseDown, inWindow, 0, window));
  window->sendEvent(Event::mouseEvent(EventType::LeftMouseUp, inWindow, 0, window));
  EXPECT_EQ(toolbar->selectedItemIdentifier(), "B");
  EXPECT_EQ(panes->actions, (std::vector<std::string>{"showB:"}));
  // Each item shows its tool tip under the pointer.
  EXPECT_EQ(toolTipAtWindowPoint(*window, inWindow), std::optional<std::string>("Shows pane B"));
  EXPECT_EQ(toolTipAtWindowPoint(*window, {280, 20}), std::nullopt);

  // Past the last item, or with the toolbar hidden, a click does nothing.
  window->sendEvent(Event::mouseEvent(EventType::LeftMouseDown, {280, 20}, 0, window));
  toolbar->setVisible(false);
  window->sendEvent(Event::mouseEvent(EventType::LeftMouseDown, inWindow, 0, window));
  EXPECT_EQ(panes->actions.size(), 1u);
  EXPECT_TRUE(renderWindow(*window).has_value());
}

}  // namespace
}  // namespace appkit
