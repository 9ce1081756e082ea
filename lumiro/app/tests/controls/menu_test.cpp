// The popover menu: the stacking of its entries and the choice's way to the
// target and the delegates.
#include "appkit/image.h"
#include "controls_fixture.h"
#include "lumiro/app/SCMenu.h"

namespace {

using namespace lumiro::testing;

// Notes each action it is sent, and by the cast whether the sender was the menu item itself and
// not, say, the view that was clicked. Returning true reports the action as handled.
class Target : public foundation::Object, public appkit::ActionTarget {
 public:
  std::vector<std::string> received;
  bool performAction(const std::string& action, foundation::Object* sender) override {
    received.push_back(action + (dynamic_cast<SCMenuItem*>(sender) ? " from an item" : ""));
    return true;
  }
};

// Notes the title of each chosen item, read through the item's view, so the tests can compare
// choices as plain text.
class MenuDelegate : public SCMenuDelegate {
 public:
  std::vector<std::string> chosen;
  void menuDidSelectItem(SCMenu&, SCMenuItem& item) override { chosen.push_back(item.itemView()->title()); }
};

class Menus : public ControlsTest {
 protected:
  // Every item made here shares the fixture's target and one action; the title tells them apart.
  std::shared_ptr<SCMenuItem> item(const std::string& title) {
    return SCMenuItem::menuItemWithTitle(title, nullptr, target, "rotateAll:");
  }
  // The item view's top, from the container's top down.
  double topOf(const SCMenu& menu, const std::shared_ptr<SCMenuItem>& item) {
    // The container's y axis points up, so its top is maxY and the distance down to an item is the
    // difference of the two maxY values. The first item gives 0, and with rows of 20 the third
    // gives 40.
    const Rect container = menu.itemsContainer->bounds();
    return container.maxY() - item->itemView()->frame().maxY();
  }
  // Made anew with the fixture for each test, so the received list starts empty.
  std::shared_ptr<Target> target = std::make_shared<Target>();
};

TEST_F(Menus, StackItemsAndKeepTheContainerAsHighAsThem) {
  auto menu = SCMenu::menuWithTitle("Batch");
  EXPECT_EQ(menu->titleLabel->stringValue(), "Batch");
  EXPECT_EQ(menu->itemsContainerHeight->constant(), 0);
  auto a = item("Rotate left"), b = item("Rotate right"), c = item("Delete all");
  for (const auto& i : {a, b, c}) menu->addItem(i);
  // Neither a second adding of the same item nor a null one changes the menu: it stays at three
  // rows of 20, which is 60.
  menu->addItem(b);
  menu->addItem(nullptr);
  EXPECT_EQ(menu->items().size(), 3u);
  EXPECT_EQ(menu->itemsContainerHeight->constant(), 60);
  // The constant is the wish and the frame the result of layout; both are checked, as one can
  // change without the other.
  EXPECT_EQ(menu->itemsContainer->frame().height(), 60);
  EXPECT_EQ(topOf(*menu, a), 0);
  EXPECT_EQ(topOf(*menu, b), 20);
  EXPECT_EQ(topOf(*menu, c), 40);
  EXPECT_EQ(c->itemView()->frame().width(), SCMenu::kWidth);
  menu->removeItem(b);
  EXPECT_EQ(menu->itemsContainerHeight->constant(), 40);
  EXPECT_EQ(topOf(*menu, c), 20);  // directly below the first
  // A removed item must let go of the menu, or a later choice of it would still be reported there.
  EXPECT_EQ(b->delegate(), nullptr);
  // Removing an item that is no longer in the menu does nothing.
  menu->removeItem(b);
  EXPECT_EQ(menu->items().size(), 2u);
  menu->removeItem(a);
  EXPECT_EQ(topOf(*menu, c), 0);  // the new first item is at the top
  EXPECT_EQ(menu->itemAtIndex(0), c);
  // An index past the end gives null, so callers have to test the result.
  EXPECT_EQ(menu->itemAtIndex(1), nullptr);
}

TEST_F(Menus, AnItemNeedsATitleOrAnImage) {
  EXPECT_EQ(SCMenuItem::menuItemWithTitle(std::nullopt, nullptr, nullptr, {}), nullptr);
  auto withImage = SCMenuItem::menuItemWithTitle(std::nullopt, std::make_shared<appkit::Image>(foundation::Size{16, 16}),
                                                 nullptr, {});
  ASSERT_NE(withImage, nullptr);
  EXPECT_EQ(withImage->itemView()->title(), "");
  EXPECT_EQ(withImage->itemView()->trackingAreas().at(0)->options(), 0x241u);
}

TEST_F(Menus, AChoiceReachesTheTargetThenTheMenusDelegate) {
  auto menu = SCMenu::menuWithTitle(std::nullopt);
  auto delegate = std::make_shared<MenuDelegate>();
  menu->setDelegate(delegate);
  auto withAction = item("Rotate left");
  // Has an action but no target. The action goes nowhere, yet the choice is still reported to the
  // menu's delegate.
  auto without = SCMenuItem::menuItemWithTitle("Print", nullptr, nullptr, "print:");
  menu->addItem(withAction);
  menu->addItem(without);
  // The clicks are sent to the window, so the menu's view has to be in it before any point is
  // converted.
  window->setContentView(menu->view());
  auto centre = [&](const std::shared_ptr<SCMenuItem>& i) {
    // A null view converts to window coordinates, which is what the mouse events carry.
    return i->itemView()->convertPointToView(i->itemView()->bounds().center(), nullptr);
  };
  click(centre(withAction));
  click(centre(without));
  EXPECT_EQ(target->received, std::vector<std::string>{"rotateAll: from an item"});
  EXPECT_EQ(delegate->chosen, (std::vector<std::string>{"Rotate left", "Print"}));
  // Pressed on an entry and released elsewhere: nothing.
  pressAndRelease(centre(withAction), {390, 290});
  EXPECT_EQ(delegate->chosen.size(), 2u);
}

TEST_F(Menus, EntriesHighlightUnderThePointerUnlessDisabled) {
  auto menu = SCMenu::menuWithTitle("Send");
  auto delegate = std::make_shared<MenuDelegate>();
  menu->setDelegate(delegate);
  auto entry = item("Save");
  menu->addItem(entry);
  window->setContentView(menu->view());
  const Point p = entry->itemView()->convertPointToView({20, 10}, nullptr);
  send(EventType::MouseMoved, p);
  EXPECT_EQ(entry->itemView()->backgroundColor(), SCMenuItemView::selectionColor());
  // No mouse event follows, so disabling has to clear the highlight by itself.
  entry->setEnabled(false);  // under the pointer: the highlight goes
  EXPECT_EQ(entry->itemView()->backgroundColor(), appkit::Color::clearColor());
  EXPECT_EQ(entry->itemView()->titleLabel->textColor(), appkit::Color::lightGrayColor());
  send(EventType::MouseMoved, {390, 290});
  // Leaving and entering again must not bring the highlight back while the entry is disabled.
  send(EventType::MouseMoved, p);
  EXPECT_EQ(entry->itemView()->backgroundColor(), appkit::Color::clearColor());
  click(p);
  EXPECT_TRUE(delegate->chosen.empty());
  EXPECT_TRUE(target->received.empty());
}

}  // namespace
