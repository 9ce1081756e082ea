// Data source tables and the process's pasteboards: selection rules, row
// heights asked for only when told, where a drop lands, and drags of rows
// by the mouse that reach the data source only with a registered type.
#include "appkit/table_view.h"

#include <gtest/gtest.h>

#include "appkit/view_rendering.h"
#include "appkit/window.h"
#include "appkit_fixture.h"

namespace appkit::testing {
namespace {

using foundation::IndexSet;
using foundation::Point;
using foundation::Rect;

// Exercises a named pasteboard, then a table fed by an object that serves as both data source and
// delegate and counts or notes the calls it gets. The fixture puts that table in a window, and
// mouse events go through the window, so clicks and drags take the route real ones would. A drag
// ties the two halves together: the source writes a row number to the pasteboard when the drag
// starts and reads it back when the drop is accepted. Tests change the source's fields between
// steps to alter its answers.
TEST(PasteboardTest, DeclaringReplacesTheContentsAndOnlyDeclaredTypesTakeData) {
  auto board = Pasteboard::pasteboardWithName("table-test");
  EXPECT_EQ(board, Pasteboard::pasteboardWithName("table-test"));
  // The board is found again by its name, so the count is compared with its earlier value, not
  // with zero.
  const long before = board->changeCount();
  EXPECT_EQ(board->declareTypes({"a", "b", "a"}, nullptr), before + 1);
  EXPECT_EQ(board->types(), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(board->setData({1, 2}, "a"));
  EXPECT_FALSE(board->setData({3}, "c"));
  EXPECT_EQ(board->dataForType("a"), (foundation::Data{1, 2}));
  // A declared type without data answers nullopt, yet still counts as available: the next line
  // finds "b".
  EXPECT_EQ(board->dataForType("b"), std::nullopt);
  EXPECT_EQ(board->availableTypeFromArray({"c", "b"}), "b");
  board->declareTypes({"c"}, nullptr);
  EXPECT_EQ(board->dataForType("a"), std::nullopt);
}

// Five rows of 20 points (row 0 of 10), every call noted.
class Rows : public TableViewDataSource, public TableViewDelegate {
 public:
  // Tests may lower this, but the table is told through reloadData().
  long count = 5;
  // -1 matches no row, so at first every row may be selected.
  long refused = -1;
  int heightCalls = 0, selectionChanges = 0;
  // When false, the source declines to write the rows and no drag starts.
  bool writes = true;
  std::vector<std::string> drops;
  long numberOfRowsInTableView(TableView&) override { return count; }
  TableCellValue tableViewObjectValueForTableColumn(TableView&, const TableColumn*, long row) override {
    return {std::to_string(row), nullptr};
  }
  bool tableViewShouldSelectRow(TableView&, long row) override { return row != refused; }
  bool answersHeightOfRow() const override { return true; }
  double tableViewHeightOfRow(TableView&, long row) override {
    ++heightCalls;
    return row == 0 ? 10 : 20;
  }
  void tableViewSelectionDidChange(TableView&) override { ++selectionChanges; }
  bool tableViewWriteRowsWithIndexes(TableView&, const IndexSet& rows, Pasteboard& board) override {
    if (!writes) return false;
    board.declareTypes({"rows"}, nullptr);
    // The payload is one byte holding the lowest dragged row, enough for this small table;
    // tableViewAcceptDrop() reads it back.
    return board.setData({std::uint8_t(rows.first())}, "rows");
  }
  DragOperation tableViewValidateDrop(TableView&, const DraggingInfo&, long row, TableViewDropOperation op) override {
    drops.push_back("validate " + std::to_string(row) + (op == TableViewDropOperation::On ? " on" : " above"));
    return kDragOperationMove;
  }
  bool tableViewAcceptDrop(TableView&, const DraggingInfo& info, long row, TableViewDropOperation) override {
    drops.push_back("accept " + std::to_string(row) + " of row " +
                    std::to_string(info.draggingPasteboard()->dataForType("rows")->at(0)));
    return true;
  }
};

// Draws nothing (text would bring in the font library, which keeps its
// matches until the process ends).
class SilentCell : public Cell {
 public:
  void drawWithFrame(const Rect&, View&) override {}
};

// Members are destroyed in reverse order, so rows, whose address the table is given, outlives the
// fixture's own hold on the table and window.
class DataSourceTableTest : public AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    window = Window::create(Rect(0, 0, 200, 200));
    table = std::make_shared<TableView>(Rect(0, 0, 100, 0));
    table->addTableColumn({.identifier = "only", .dataCell = std::make_shared<SilentCell>()});
    window->contentView()->addSubview(table);
    table->setDelegate(&rows);
    table->setDataSource(&rows);
  }
  // A point of a row (0 its top, 1 its bottom) in the window.
  Point at(long row, double fraction) const {
    // Row rectangles run downwards from the table's top, so minY is the row's top edge; the
    // conversion to nullptr gives window coordinates.
    const Rect r = table->rectOfRow(row);
    return table->convertPointToView(Point{r.midX(), r.minY() + r.height() * fraction}, nullptr);
  }
  void send(EventType type, Point p) { window->sendEvent(Event::mouseEvent(type, p, 0, window)); }

  Rows rows;
  std::shared_ptr<Window> window;
  std::shared_ptr<TableView> table;
};

TEST_F(DataSourceTableTest, RowsRunFromTheTopWithHeightsAskedForOnlyWhenTold) {
  // The table was made with height 0 and sized itself to its rows: 10 + 4 * 20 = 90.
  EXPECT_EQ(table->frame().height(), 90);
  EXPECT_EQ(table->rectOfRow(0), Rect(0, 0, 100, 10));
  EXPECT_EQ(table->rectOfRow(2), Rect(0, 30, 100, 20));
  // Row 1 covers 10 to 30, so 29 is still in it; 95 lies below the last row, which ends at 90.
  EXPECT_EQ(table->rowAtPoint(Point{5, 29}), 1);
  EXPECT_EQ(table->rowAtPoint(Point{5, 95}), -1);
  const int calls = rows.heightCalls;
  table->setNeedsDisplay(true);
  ASSERT_TRUE(renderView(*table));
  EXPECT_EQ(rows.heightCalls, calls);
  // Only the two rows named are asked for again, hence two more calls.
  table->noteHeightOfRowsWithIndexesChanged(IndexSet{1, 2});
  EXPECT_EQ(rows.heightCalls, calls + 2);
}

TEST_F(DataSourceTableTest, SelectionKeepsToTheRulesAndIsAnnouncedOnChange) {
  table->setAllowsEmptySelection(false);
  table->selectRowIndexes(IndexSet{1, 3}, false);  // one row only: the last asked for
  EXPECT_EQ(table->selectedRowIndexes(), IndexSet{3});
  EXPECT_EQ(rows.selectionChanges, 1);
  table->selectRowIndexes(IndexSet{3}, false);
  EXPECT_EQ(rows.selectionChanges, 1);
  // With empty selection disallowed this leaves row 3 selected.
  table->deselectAll();
  EXPECT_EQ(table->selectedRow(), 3);
  rows.refused = 2;
  send(EventType::LeftMouseDown, at(2, 0.5));
  send(EventType::LeftMouseUp, at(2, 0.5));
  EXPECT_EQ(table->selectedRow(), 3);

  table->setAllowsEmptySelection(true);
  table->setAllowsMultipleSelection(true);
  // Extending adds to the selection: row 1 joins row 3.
  table->selectRowIndexes(IndexSet{1}, true);
  EXPECT_EQ(table->selectedRowIndexes(), (IndexSet{1, 3}));
  rows.count = 2;
  // Two rows remain, 0 and 1, so the reload drops row 3 from the selection and keeps row 1.
  table->reloadData();
  EXPECT_EQ(table->selectedRowIndexes(), IndexSet{1});
  table->deselectAll();
  EXPECT_EQ(table->selectedRow(), -1);
}

TEST_F(DataSourceTableTest, ADropLandsAboveNearARowsEdgesAndOntoItInTheMiddle) {
  // Row 1 covers 10 to 30, so the fractions 0.1, 0.5 and 0.9 fall at 12, 20 and 28. Near the
  // bottom edge the drop goes above the following row; for the last row that is 5, the row count,
  // meaning after the end.
  const struct {
    long row;
    double fraction;
    long dropRow;
    TableViewDropOperation op;
  } cases[] = {
      {1, 0.1, 1, TableViewDropOperation::Above}, {1, 0.5, 1, TableViewDropOperation::On},
      {1, 0.9, 2, TableViewDropOperation::Above}, {4, 0.8, 5, TableViewDropOperation::Above},
  };
  for (const auto& c : cases) {
    const Rect r = table->rectOfRow(c.row);
    const auto [row, op] = table->proposedDropAtPoint(Point{5, r.minY() + r.height() * c.fraction});
    EXPECT_EQ(row, c.dropRow) << c.row << " " << c.fraction;
    EXPECT_EQ(op, c.op) << c.row << " " << c.fraction;
  }
}

TEST_F(DataSourceTableTest, DraggedRowsDropOnlyWithARegisteredTypeAndInsideTheTable) {
  auto drag = [&](Point from, Point to) {
    send(EventType::LeftMouseDown, from);
    send(EventType::LeftMouseDragged, Point{from.x, from.y - 2});  // under the threshold
    send(EventType::LeftMouseDragged, to);
    send(EventType::LeftMouseUp, to);
  };
  drag(at(3, 0.5), at(1, 0.1));
  EXPECT_TRUE(rows.drops.empty());  // the table takes no "rows"

  table->registerForDraggedTypes({"rows"});
  drag(at(3, 0.5), at(1, 0.1));
  // Validated while dragged over, and again at the drop.
  EXPECT_EQ(rows.drops, (std::vector<std::string>{"validate 1 above", "validate 1 above", "accept 1 of row 3"}));
  rows.drops.clear();
  // The point is inside the window but right of the 100-point-wide table, so not even a validation
  // is noted.
  drag(at(3, 0.5), Point{150, 150});  // released outside the table
  EXPECT_TRUE(rows.drops.empty());
  // The type is still registered, so the refusal to write is what stops this drag.
  rows.writes = false;
  drag(at(3, 0.5), at(1, 0.1));
  EXPECT_TRUE(rows.drops.empty());
  EXPECT_FALSE(table->isDragging());
}

}  // namespace
}  // namespace appkit::testing
