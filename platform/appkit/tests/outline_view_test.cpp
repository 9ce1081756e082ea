// Tree controllers and outline views: children and leaves by key, sorting
// at every level, the selection kept across a rebuild, rows from the top
// with clicks proposing their row to the delegate, and tool tips found
// through the window.
#include "appkit/outline_view.h"

#include "appkit/event.h"
#include "appkit/tests/appkit_fixture.h"
#include "appkit/tooltip.h"
#include "appkit/tree_controller.h"
#include "appkit/window.h"

namespace appkit {
namespace {

using foundation::IndexSet;
using foundation::Rect;

// A node of a test tree: a name, children, and a leaf flag.
class Item : public foundation::Object {
 public:
  // The leaf flag is stored as given and not worked out from the children, so a group with no
  // children can still say it is not a leaf.
  Item(std::string name, std::vector<std::shared_ptr<Item>> children = {}, bool leaf = true)
      : name_(std::move(name)), children_(std::move(children)), leaf_(leaf) {}
  const std::string& name() const { return name_; }
  void setChildren(std::vector<std::shared_ptr<Item>> children) { setAutomatically("children", children_, std::move(children)); }
  // The description is built once and shared by all items. "isLeaf" and "children" are the key
  // paths SetUp gives the tree controller, and "name" is the sort key and the column's text, so a
  // key renamed here must change there too. The two lambdas read fields that have no getter.
  const foundation::KeyValueClass& keyValueClass() const override {
    static const auto cls = foundation::KeyValueClass::describe<Item>(Object::keyValueClass(), [](auto& c) {
      c.property("name", &Item::name);
      c.property("isLeaf", std::function<foundation::PropertyValue(const Item&)>(
                               [](const Item& i) { return foundation::PropertyValue(i.leaf_); }));
      c.property("children", std::function<foundation::PropertyValue(const Item&)>(
                                 [](const Item& i) { return foundation::PropertyValue(i.children_); }));
    });
    return cls;
  }

 private:
  std::string name_;
  std::vector<std::shared_ptr<Item>> children_;
  bool leaf_;
};

// The content's owner, observable "groups".
class Owner : public foundation::Object {
 public:
  // Replacing the groups under this key is what makes the bound tree rebuild. The string has to
  // match the property described below and the key used in bindContentArray.
  void setGroups(std::vector<std::shared_ptr<Item>> groups) { setAutomatically("groups", groups_, std::move(groups)); }
  const foundation::KeyValueClass& keyValueClass() const override {
    static const auto cls = foundation::KeyValueClass::describe<Owner>(Object::keyValueClass(), [](auto& c) {
      c.property("groups", std::function<foundation::PropertyValue(const Owner&)>(
                               [](const Owner& o) { return foundation::PropertyValue(o.groups_); }));
    });
    return cls;
  }

 private:
  std::vector<std::shared_ptr<Item>> groups_;
};

std::shared_ptr<Item> leaf(const std::string& name) { return std::make_shared<Item>(name); }
// Passes false for the leaf flag even when the list is empty, as for "empty" under A.
std::shared_ptr<Item> group(const std::string& name, std::vector<std::shared_ptr<Item>> children) {
  return std::make_shared<Item>(name, std::move(children), false);
}

// Names of the rows now showing, from the top. Children of a collapsed group are absent, so the
// result checks order and expansion together.
std::vector<std::string> rows(const OutlineView& outline) {
  std::vector<std::string> names;
  for (long r = 0; r < outline.numberOfRows(); ++r)
    names.push_back(outline.itemAtRow(r)->representedObject->valueForKey("name").stringValue());
  return names;
}

// Refuses proposals holding row 0 and keeps groups open.
struct Delegate : OutlineViewDelegate, ToolTipOwner {
  // Records the proposal before judging it, so refused ones can be checked as well. Returning
  // nullopt keeps the old selection, while an empty set passes through and clears it: {0} is
  // refused, {4} and {} are accepted.
  std::optional<IndexSet> outlineViewSelectionIndexesForProposedSelection(OutlineView&, const IndexSet& p) override {
    proposals.push_back(p);
    if (p.contains(0)) return std::nullopt;
    return p;
  }
  bool outlineViewShouldCollapseItem(OutlineView&, const TreeNode&) override { return false; }
  // The user data must be a C string that is still alive when the tip is asked for. Putting the
  // tag in the text shows which registration answered.
  std::string viewStringForToolTip(View&, ToolTipTag tag, foundation::Point, void* userData) override {
    return "tip " + std::to_string(tag) + " " + static_cast<const char*>(userData);
  }
  std::vector<IndexSet> proposals;
};

class OutlineViewTest : public testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    tree->setChildrenKeyPath("children");
    tree->setLeafKeyPath("isLeaf");
    tree->setSortDescriptors({SortDescriptor{"name", true, false}});
    // Groups and children are given out of order, B before A and b2 before b1, so the sorted rows
    // cannot come from insertion order.
    owner->setGroups({group("B", {leaf("b2"), leaf("b1")}), group("A", {leaf("a3"), group("empty", {})}), leaf("C")});
    tree->bindContentArray(owner, "groups");
    outline = std::make_shared<OutlineView>(Rect(0, 0, 200, 200));
    outline->addTableColumn(OutlineColumn{"Name", 200, nullptr,
                                          [](foundation::Object& o) { return o.valueForKey("name").stringValue(); }});
    // Completes the chain from owner to tree to outline: the tests change the owner's groups and
    // read the effect in the rows.
    outline->bindContent(tree);
    outline->setDelegate(&delegate);
  }
  std::shared_ptr<Owner> owner = std::make_shared<Owner>();
  std::shared_ptr<TreeController> tree = std::make_shared<TreeController>();
  std::shared_ptr<OutlineView> outline;
  Delegate delegate;
};

TEST_F(OutlineViewTest, EveryLevelIsSortedAndExpandingTheRootWithChildrenOpensAll) {
  EXPECT_EQ(rows(*outline), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_FALSE(tree->nodeAtIndexPath({2})->childNodes.size());
  EXPECT_TRUE(tree->nodeAtIndexPath({2})->isLeaf);
  // Index paths follow the sorted order: {0, 1} is the second child of A, which is "empty" after
  // a3.
  EXPECT_FALSE(tree->nodeAtIndexPath({0, 1})->isLeaf);  // a group without children stays a group
  // A null item stands for the root. Opening everything gives seven rows: three groups or leaves
  // at the top, two under A and two under B, with nothing added by "empty".
  outline->expandItem(nullptr, true);
  EXPECT_EQ(rows(*outline), (std::vector<std::string>{"A", "a3", "empty", "B", "b1", "b2", "C"}));
  EXPECT_EQ(outline->levelForRow(1), 1);
  // The delegate keeps them open.
  EXPECT_FALSE(outline->collapseItem(outline->itemAtRow(0)));
  EXPECT_EQ(outline->numberOfRows(), 7);
}

TEST_F(OutlineViewTest, ClicksProposeTheirRowFromTheTopAndTheSelectionSurvivesARebuild) {
  outline->expandItem(nullptr, true);
  auto window = Window::create(Rect(0, 0, 200, 200));
  window->contentView()->addSubview(outline);
  const double h = outline->rowHeight();
  auto click = [&](double yFromTop) {
    // Window coordinates run upward and the window is 200 high, so a distance from the top is
    // subtracted from 200. With row height h, 4.5 h is the middle of the row with index 4.
    const foundation::Point p{20, 200 - yFromTop};
    window->sendEvent(Event::mouseEvent(EventType::LeftMouseDown, p, 0, window));
    window->sendEvent(Event::mouseEvent(EventType::LeftMouseUp, p, 0, window));
  };
  click(h * 4.5);  // the fifth row: b1
  EXPECT_EQ(tree->selectedObjects().size(), 1u);
  EXPECT_EQ(tree->selectedObjects()[0]->valueForKey("name").stringValue(), "b1");
  click(h * 0.5);  // row 0: refused, the selection stays
  EXPECT_EQ(delegate.proposals.back(), IndexSet{0});
  EXPECT_EQ(outline->selectedRowIndexes(), IndexSet{4});
  // This point is 1 above the window's bottom edge, so it misses the rows only while seven of them
  // take up less than 199.
  click(199);  // below the rows: no selection proposed
  EXPECT_TRUE(delegate.proposals.back().empty());
  EXPECT_TRUE(tree->selectedObjects().empty());

  outline->selectRowIndexes(IndexSet{5});
  // Keeps the object itself, so that the check after the rebuild compares identity and not just
  // the name.
  auto b2 = tree->selectedObjects()[0];
  // New content: the same objects stay selected and expanded where they went.
  owner->setGroups({group("0", {}), group("B", {}), std::dynamic_pointer_cast<Item>(tree->nodeAtIndexPath({1})->representedObject)});
  EXPECT_EQ(rows(*outline), (std::vector<std::string>{"0", "B", "B", "b1", "b2"}));
  ASSERT_EQ(tree->selectedObjects().size(), 1u);
  EXPECT_EQ(tree->selectedObjects()[0], b2);
  EXPECT_EQ(outline->selectedRowIndexes(), IndexSet{4});
}

TEST_F(OutlineViewTest, ToolTipsAreAnsweredByTheirOwnerThroughTheWindow) {
  auto window = Window::create(Rect(0, 0, 300, 300));
  // The offset keeps view and window coordinates apart: row rectangles are in the outline's own,
  // so the window points below add 50 to each axis.
  outline->setFrameOrigin({50, 50});
  window->contentView()->addSubview(outline);
  // These arrays are handed over as plain pointers and have to outlive the lookups below.
  char first[] = "first", second[] = "second";
  const auto a = outline->addToolTipRect(outline->rectOfRow(0), &delegate, first);
  const auto b = outline->addToolTipRect(outline->rectOfRow(1), &delegate, second);
  const Rect row1 = outline->rectOfRow(1);
  EXPECT_EQ(toolTipAtWindowPoint(*window, {50 + row1.midX(), 50 + row1.midY()}),
            std::optional<std::string>("tip " + std::to_string(b) + " second"));
  EXPECT_FALSE(toolTipAtWindowPoint(*window, {10, 10}));  // outside the outline
  // Removing one tag must leave the other working, which the last check on row 0 confirms.
  outline->removeToolTip(b);
  EXPECT_FALSE(toolTipAtWindowPoint(*window, {50 + row1.midX(), 50 + row1.midY()}));
  const Rect row0 = outline->rectOfRow(0);
  EXPECT_EQ(toolTipAtWindowPoint(*window, {50 + row0.midX(), 50 + row0.midY()}),
            std::optional<std::string>("tip " + std::to_string(a) + " first"));
}

}  // namespace
}  // namespace appkit
