// Table views: rows of columns, each cell drawn by a cell object. The rows
// come either from an array controller's arranged objects (an image or a
// text per cell, the controller's selection highlighted) or from a data
// source, which gives the row count and each cell's value, with a delegate
// that may refuse selections, give each row its height and cell, mark group
// rows, and hear of selection changes and column resizes. A data source may
// also let rows be dragged within the table: the dragged rows go onto the
// drag pasteboard and the drop lands between or onto rows. No header, no
// editing.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appkit/array_controller.h"
#include "appkit/color.h"
#include "appkit/control.h"
#include "appkit/image.h"
#include "appkit/pasteboard.h"
#include "foundation/index_set.h"

namespace appkit {

class TableView;

struct TableColumn {
  std::string identifier;
  double width = 100;  // the last column takes what is left
  // Array controller tables: what the cell of an object shows (its image, else its text).
  std::function<std::shared_ptr<Image>(foundation::Object& object)> image;
  std::function<std::string(foundation::Object& object)> text;
  // Data source tables: the cell that draws the column's rows unless the
  // delegate gives one for a row (a text field cell unless set).
  std::shared_ptr<Cell> dataCell;
};

// What a data source gives a cell to show: a value, or an image (cells
// take images apart from their value).
struct TableCellValue {
  foundation::PropertyValue value;
  std::shared_ptr<Image> image;
};

// Where a drop lands: onto the row, or above it (between it and the one
// before; above the row count is after the last row).
enum class TableViewDropOperation { On = 0, Above = 1 };

enum DragOperation : unsigned {
  kDragOperationNone = 0,
  kDragOperationCopy = 1,
  kDragOperationMove = 16,
};

// What a drop carries.
class DraggingInfo {
 public:
  DraggingInfo(std::shared_ptr<Pasteboard> pasteboard, View* source) : pasteboard_(std::move(pasteboard)), source_(source) {}
  const std::shared_ptr<Pasteboard>& draggingPasteboard() const { return pasteboard_; }
  // The view the drag started in (not retained).
  View* draggingSource() const { return source_; }

 private:
  std::shared_ptr<Pasteboard> pasteboard_;
  View* source_;
};

// The rows and values of a table, and the drags of its rows. The default
// implementations offer nothing and refuse every drag and drop.
class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual long numberOfRowsInTableView(TableView& tableView) = 0;
  virtual TableCellValue tableViewObjectValueForTableColumn(TableView& tableView, const TableColumn* column,
                                                            long row) = 0;
  // Puts the rows on the pasteboard; false refuses the drag.
  virtual bool tableViewWriteRowsWithIndexes(TableView& tableView, const foundation::IndexSet& rows,
                                             Pasteboard& pasteboard) {
    (void)tableView, (void)rows, (void)pasteboard;
    return false;
  }
  virtual DragOperation tableViewValidateDrop(TableView& tableView, const DraggingInfo& info, long row,
                                              TableViewDropOperation operation) {
    (void)tableView, (void)info, (void)row, (void)operation;
    return kDragOperationNone;
  }
  virtual bool tableViewAcceptDrop(TableView& tableView, const DraggingInfo& info, long row,
                                   TableViewDropOperation operation) {
    (void)tableView, (void)info, (void)row, (void)operation;
    return false;
  }
};

// Everything optional; a delegate that gives row heights says so with
// answersHeightOfRow.
class TableViewDelegate {
 public:
  virtual ~TableViewDelegate() = default;
  virtual bool tableViewIsGroupRow(TableView& tableView, long row) {
    (void)tableView, (void)row;
    return false;
  }
  virtual bool tableViewShouldSelectRow(TableView& tableView, long row) {
    (void)tableView, (void)row;
    return true;
  }
  virtual bool answersHeightOfRow() const { return false; }
  // The table's row height unless overridden.
  virtual double tableViewHeightOfRow(TableView& tableView, long row);
  // The cell for one row of a column; nullptr: the column's data cell.
  virtual std::shared_ptr<Cell> tableViewDataCellForTableColumn(TableView& tableView, const TableColumn* column,
                                                                long row) {
    (void)tableView, (void)column, (void)row;
    return nullptr;
  }
  virtual void tableViewColumnDidResize(TableView& tableView, const TableColumn& column) {
    (void)tableView, (void)column;
  }
  virtual void tableViewSelectionDidChange(TableView& tableView) { (void)tableView; }
};

// Contract: main thread only.
// - Array controller tables follow the controller's arranged objects and
//   selection (they redraw when either changes); a click on a row selects
//   it (outside the rows: no selection); a double click on a row also sends
//   the double action to the target.
// - Data source tables (neither data source nor delegate is retained) show
//   what the data source gave at the last reloadData; row heights are asked
//   for at reloadData and noteHeightOfRowsWithIndexesChanged only. The
//   table's height follows its rows (tile); its width gives the last column
//   its width, and the delegate hears of the resize.
// - Selection: a click selects the row the delegate lets it (a click
//   outside the rows, or on a refused row, keeps the selection unless empty
//   selections are allowed, when it clears it); the up and down arrows move
//   to the next selectable row. The delegate hears of every change, by click
//   or by call. With empty selection not allowed, deselectAll keeps the
//   selection.
// - Dragging: pressing on a row and moving the mouse 4 points asks the data
//   source to write the selected rows (the pressed row alone when it is not
//   selected) to the drag pasteboard; while the drag runs the drop the mouse
//   proposes (above a row near its edges, onto it in its middle half) is
//   validated and drawn; releasing the mouse over the table drops it when
//   it validated. Only the dragged types the table registered are dropped.
class TableView : public Control {
 public:
  explicit TableView(const foundation::Rect& frame = {});
  ~TableView() override;

  void addTableColumn(TableColumn column) { columns_.push_back(std::move(column)); }
  const std::vector<TableColumn>& tableColumns() const { return columns_; }
  TableColumn* tableColumnWithIdentifier(const std::string& identifier);
  void bindContent(const std::shared_ptr<ArrayController>& controller);
  const std::shared_ptr<ArrayController>& controller() const { return controller_; }
  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double height) { rowHeight_ = height; }
  void setDoubleAction(std::string action) { doubleAction_ = std::move(action); }
  const std::string& doubleAction() const { return doubleAction_; }

  // ---- data source tables
  TableViewDataSource* dataSource() const { return dataSource_; }
  void setDataSource(TableViewDataSource* dataSource);
  TableViewDelegate* delegate() const { return delegate_; }
  void setDelegate(TableViewDelegate* delegate) { delegate_ = delegate; }
  // Asks the data source again for the rows and the delegate for their heights.
  void reloadData();
  void noteNumberOfRowsChanged();
  void noteHeightOfRowsWithIndexesChanged(const foundation::IndexSet& rows);
  // Makes the frame as high as the rows, and in a clip view as wide as it.
  void tile();

  // ---- selection (data source tables)
  const foundation::IndexSet& selectedRowIndexes() const { return selection_; }
  // The last selected row, or -1.
  long selectedRow() const { return selection_.empty() ? -1 : long(selection_.last()); }
  void selectRowIndexes(const foundation::IndexSet& rows, bool byExtendingSelection);
  void deselectAll();
  bool isRowSelected(long row) const { return row >= 0 && selection_.contains(std::size_t(row)); }
  bool allowsEmptySelection() const { return allowsEmptySelection_; }
  void setAllowsEmptySelection(bool allows) { allowsEmptySelection_ = allows; }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool allows) { allowsMultipleSelection_ = allows; }
  // Scrolls the enclosing clip view so the row shows.
  void scrollRowToVisible(long row);

  // ---- dragging (data source tables)
  void registerForDraggedTypes(std::vector<std::string> types) { draggedTypes_ = std::move(types); }
  const std::vector<std::string>& registeredDraggedTypes() const { return draggedTypes_; }
  bool isDragging() const { return drag_.has_value() && drag_->started; }
  // Where a drop at this point of the view would land.
  std::pair<long, TableViewDropOperation> proposedDropAtPoint(foundation::Point point) const;

  long numberOfRows() const;
  // The row at a point of the view, or -1.
  long rowAtPoint(foundation::Point point) const;
  // The rectangle of a row in the view (rows from the top).
  foundation::Rect rectOfRow(long row) const;

  bool acceptsFirstResponder() const override { return true; }
  void setFrameSize(foundation::Size size) override;
  void resizeWithOldSuperviewSize(foundation::Size oldSize) override;
  void drawRect(const foundation::Rect& dirtyRect) override;
  void mouseDown(const Event& event) override;
  void mouseDragged(const Event& event) override;
  void mouseUp(const Event& event) override;
  void keyDown(const Event& event) override;
  // A click selects even when it brings the window forward.
  bool acceptsFirstMouse(const Event*) const override { return true; }

 protected:
  void viewDidMoveToSuperview() override;

 private:
  struct Drag {
    foundation::Point start;
    foundation::IndexSet rows;
    bool started = false;
    std::optional<std::pair<long, TableViewDropOperation>> drop;  // the validated drop
  };
  double heightOfRow(long row) const;
  void remeasureRows();
  void selectByUser(long row);
  void setSelection(foundation::IndexSet rows);
  void drawDataSourceRows();
  std::optional<std::pair<long, TableViewDropOperation>> validatedDrop(foundation::Point point);

  std::vector<TableColumn> columns_;
  std::shared_ptr<ArrayController> controller_;
  std::vector<foundation::KeyValueObservation> observations_;
  double rowHeight_ = 40;
  std::string doubleAction_;

  TableViewDataSource* dataSource_ = nullptr;
  TableViewDelegate* delegate_ = nullptr;
  long rowCount_ = 0;
  std::vector<double> rowHeights_;
  foundation::IndexSet selection_;
  bool allowsEmptySelection_ = true;
  bool allowsMultipleSelection_ = false;
  std::vector<std::string> draggedTypes_;
  std::optional<Drag> drag_;
};

}  // namespace appkit
