/*
 * Draws and tracks a table in two modes, and the data source wins when a controller is bound too.
 * In data source mode reloadData caches the row count and heights, trims the selection and calls
 * tile, whose frame change sets the last column's width in setFrameSize. Clicks, arrow keys and
 * calls all change the selection through setSelection, which tells the delegate. A press records a
 * possible drag, mouseDragged starts and validates it, and mouseUp validates once more before
 * handing over the drop. Controller tables read rows and selection live and keep neither here.
 */
#include "appkit/table_view.h"

#include <algorithm>
#include <cmath>

#include "appkit/attributed_string.h"
#include "appkit/bezier_path.h"
#include "appkit/clip_view.h"
#include "appkit/event.h"
#include "appkit/font.h"
#include "appkit/text_field.h"

namespace appkit {

namespace {

// How far the mouse moves with the button down before a drag begins.
constexpr double kDragThreshold = 4;

Color selectionColor(bool enabled) {
  return enabled ? Color::colorWithCalibratedRed(0.16, 0.45, 0.88, 1) : Color::colorWithCalibratedWhite(0.75, 1);
}

}  // namespace

double TableViewDelegate::tableViewHeightOfRow(TableView& tableView, long) { return tableView.rowHeight(); }

TableView::TableView(const foundation::Rect& frame) : Control(frame) {}
TableView::~TableView() = default;

// The pointer leads into columns_, so adding a column can leave it dangling; look it up again
// rather than keep it.
TableColumn* TableView::tableColumnWithIdentifier(const std::string& identifier) {
  for (auto& column : columns_)
    if (column.identifier == identifier) return &column;
  return nullptr;
}

void TableView::bindContent(const std::shared_ptr<ArrayController>& controller) {
  // The callbacks capture a bare this, so the table holds their observations itself and lets go of
  // the old controller's before it takes the new one.
  observations_.clear();
  controller_ = controller;
  if (!controller_) return;
  for (const char* key : {"arrangedObjects", "selectionIndexes"})
    observations_.push_back(controller_->observe(key, foundation::ObservingOptions::None,
                                                 [this](const foundation::KeyValueChange&) { setNeedsDisplay(true); }));
  setNeedsDisplay(true);
}

// ---------------------------------------------------------------- rows

void TableView::setDataSource(TableViewDataSource* dataSource) {
  dataSource_ = dataSource;
  reloadData();
}

void TableView::reloadData() {
  // A negative count becomes 0, as the casts to size_t further on would turn it into a huge
  // number.
  rowCount_ = dataSource_ ? std::max(0L, dataSource_->numberOfRowsInTableView(*this)) : 0;
  remeasureRows();
  // Rows past the new end leave the selection: {1, 4} becomes {1} when three rows remain. The
  // count and heights are already new by now, so a delegate told of the change can ask for row
  // rectangles.
  foundation::IndexSet kept;
  for (std::size_t row : selection_)
    if (long(row) < rowCount_) kept.add(row);
  setSelection(kept);
  tile();
  setNeedsDisplay(true);
}

void TableView::noteNumberOfRowsChanged() { reloadData(); }

void TableView::remeasureRows() {
  // Each row gets the default first, so the vector has its full size while the delegate is being
  // asked. Since heights are cached here, setRowHeight alone does not alter the rows of a data
  // source table.
  rowHeights_.assign(std::size_t(rowCount_), rowHeight_);
  if (!delegate_ || !delegate_->answersHeightOfRow()) return;
  for (long row = 0; row < rowCount_; ++row) rowHeights_[std::size_t(row)] = delegate_->tableViewHeightOfRow(*this, row);
}

// Only rows already measured are asked about again; a changed row count needs reloadData.
void TableView::noteHeightOfRowsWithIndexesChanged(const foundation::IndexSet& rows) {
  if (delegate_ && delegate_->answersHeightOfRow())
    for (std::size_t row : rows)
      if (row < rowHeights_.size()) rowHeights_[row] = delegate_->tableViewHeightOfRow(*this, long(row));
  tile();
  setNeedsDisplay(true);
}

// Heights of 40, 40 and 20 make the frame 100 high. Outside a clip view the width stays as it is.
// A controller table returns at once, so its frame is left to whoever set it.
void TableView::tile() {
  if (!dataSource_) return;
  double height = 0;
  for (double h : rowHeights_) height += h;
  // In a clip view the table is as wide as what shows of it.
  const auto* clip = dynamic_cast<const ClipView*>(superviewPointer());
  const double width = clip ? clip->bounds().width() : frame().width();
  if (std::abs(frame().height() - height) > 1e-9 || std::abs(frame().width() - width) > 1e-9)
    setFrameSize(foundation::Size{width, height});
}

void TableView::resizeWithOldSuperviewSize(foundation::Size oldSize) {
  Control::resizeWithOldSuperviewSize(oldSize);
  // Whatever size the base class gave, this brings back the height of the rows and the clip view's
  // width.
  tile();
}

void TableView::viewDidMoveToSuperview() {
  Control::viewDidMoveToSuperview();
  // The new superview may be a clip view, which changes the width that tile picks.
  tile();
}

long TableView::numberOfRows() const {
  if (dataSource_) return rowCount_;
  return controller_ ? long(controller_->arrangedObjects().size()) : 0;
}

// An index outside the measured rows gets the default height, so rectOfRow gives a usable
// rectangle even for such a row.
double TableView::heightOfRow(long row) const {
  if (dataSource_ && row >= 0 && std::size_t(row) < rowHeights_.size()) return rowHeights_[std::size_t(row)];
  return rowHeight_;
}

// Rows run from the top of the (flipped) bounds.
foundation::Rect TableView::rectOfRow(long row) const {
  const foundation::Rect b = bounds();
  // The heights above the row are added up on each call: with 40, 20 and 40, row 2 starts 60 below
  // the top.
  double y = b.minY();
  for (long r = 0; r < row; ++r) y += heightOfRow(r);
  return foundation::Rect(b.minX(), y, b.width(), heightOfRow(row));
}

long TableView::rowAtPoint(foundation::Point point) const {
  const foundation::Rect b = bounds();
  // Right and bottom edges are exclusive, so with rows 40 high a point at y 40 belongs to row 1,
  // not row 0. A row of no height is never hit.
  if (point.x < b.minX() || point.x >= b.maxX() || point.y < b.minY()) return -1;
  double y = b.minY();
  for (long row = 0, n = numberOfRows(); row < n; ++row) {
    const double h = heightOfRow(row);
    if (point.y < y + h && h > 0) return row;
    y += h;
  }
  return -1;
}

void TableView::setFrameSize(foundation::Size size) {
  const double oldWidth = frame().width();
  Control::setFrameSize(size);
  // Only a change of width goes on, so a tile that alters just the height leaves the columns and
  // the delegate alone. At width 300 with columns of 100 and 80 before it, the last column gets
  // 120; it gets 0 when the others already fill the table.
  if (!dataSource_ || columns_.empty() || std::abs(oldWidth - size.width) < 1e-9) return;
  double others = 0;
  for (std::size_t c = 0; c + 1 < columns_.size(); ++c) others += columns_[c].width;
  columns_.back().width = std::max(0.0, size.width - others);
  if (delegate_) delegate_->tableViewColumnDidResize(*this, columns_.back());
}

// ---------------------------------------------------------------- selection

void TableView::setSelection(foundation::IndexSet rows) {
  // An equal selection ends here, so the delegate hears of real changes only. It is told last,
  // when selectedRowIndexes already gives the new rows.
  if (rows == selection_) return;
  selection_ = std::move(rows);
  setNeedsDisplay(true);
  if (delegate_) delegate_->tableViewSelectionDidChange(*this);
}

// Calls made here do not ask the delegate whether a row may be selected; only clicks and arrow
// keys do. Indexes past the last row are dropped.
void TableView::selectRowIndexes(const foundation::IndexSet& rows, bool byExtendingSelection) {
  foundation::IndexSet wanted = byExtendingSelection ? selection_ : foundation::IndexSet{};
  for (std::size_t row : rows)
    if (long(row) < numberOfRows()) wanted.add(row);
  // Extending {4} by {1} in a single selection table gives {1}: the new row replaces the kept one
  // although its index is lower.
  if (!allowsMultipleSelection_ && wanted.count() > 1) {
    // The row asked for last wins over the ones kept.
    const std::size_t keep = !rows.empty() && long(rows.last()) < numberOfRows() ? rows.last() : wanted.last();
    wanted = foundation::IndexSet{keep};
  }
  if (wanted.empty() && !allowsEmptySelection_) return;
  setSelection(std::move(wanted));
}

void TableView::deselectAll() {
  if (allowsEmptySelection_) setSelection({});
}

// A click replaces the whole selection with one row, even where multiple selection is allowed. A
// row the delegate refuses leaves the selection as it was.
void TableView::selectByUser(long row) {
  if (row < 0) {
    deselectAll();
    return;
  }
  if (delegate_ && !delegate_->tableViewShouldSelectRow(*this, row)) return;
  setSelection(foundation::IndexSet{std::size_t(row)});
}

void TableView::scrollRowToVisible(long row) {
  if (row < 0 || row >= numberOfRows()) return;
  auto clip = enclosingView<ClipView>();
  if (!clip) return;
  const foundation::Rect rect = clip->convertRectFromView(rectOfRow(row), this);
  const foundation::Rect visible = clip->bounds();
  // Scrolls as little as needed. With 100 to 200 showing, a row from 230 to 270 gives min(230,
  // 170), so it ends up at the bottom edge. A row from 230 to 380 is taller than the view and
  // gives min(230, 280), which shows its top.
  double y = visible.minY();
  // In the clip view's coordinates, flipped as the table is.
  if (rect.minY() < visible.minY())
    y = rect.minY();
  else if (rect.maxY() > visible.maxY())
    y = std::min(rect.minY(), rect.maxY() - visible.height());
  if (y != visible.minY()) clip->scrollToPoint(foundation::Point{visible.minX(), y});
}

// ---------------------------------------------------------------- drawing

void TableView::drawRect(const foundation::Rect&) {
  Color::colorWithCalibratedWhite(1, 1).setFill();
  rectFill(bounds());
  if (dataSource_) {
    drawDataSourceRows();
    return;
  }
  if (!controller_) return;
  const auto& rows = controller_->arrangedObjects();
  const auto& selection = controller_->selectionIndexes();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const foundation::Rect rowRect = rectOfRow(long(r));
    const bool selected = std::find(selection.begin(), selection.end(), r) != selection.end();
    if (selected) {
      selectionColor(true).setFill();
      rectFill(rowRect);
    } else if (r % 2) {
      Color::colorWithCalibratedWhite(0.95, 1).setFill();
      rectFill(rowRect);
    }
    double x = rowRect.minX() + 6;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      const auto& column = columns_[c];
      const double width = c + 1 == columns_.size() ? std::max(0.0, rowRect.maxX() - x) : column.width;
      const foundation::Rect cell(x, rowRect.minY(), width, rowRect.height());
      if (column.image) {
        if (auto image = column.image(*rows[r])) {
          // In a cell 100 wide and 40 high the image is 32 square, 34 from the left and 4 from the
          // top.
          const double side = std::min(cell.width(), cell.height()) - 8;
          image->drawInRect(foundation::Rect(cell.minX() + (cell.width() - side) / 2, cell.minY() + 4, side, side));
        }
      } else if (column.text) {
        TextAttributes attributes;
        attributes.font = *Font::systemFontOfSize(Font::systemFontSize());
        attributes.foregroundColor = selected ? Color::colorWithCalibratedWhite(1, 1) : Color::colorWithCalibratedWhite(0, 1);
        AttributedString text(column.text(*rows[r]), attributes);
        const double h = text.size().height;
        text.drawInRect(foundation::Rect(cell.minX() + 4, cell.minY() + (cell.height() - h) / 2, cell.width() - 8, h));
      }
      x += width;
    }
  }
}

void TableView::drawDataSourceRows() {
  // One cell serves all tables that set none, which works because each draw below sets its
  // contents anew.
  static const auto defaultCell = std::make_shared<TextFieldCell>();
  for (long row = 0; row < rowCount_; ++row) {
    const foundation::Rect rowRect = rectOfRow(row);
    const bool selected = isRowSelected(row);
    // The group background goes down first, so a selected group row shows the selection color over
    // it.
    if (delegate_ && delegate_->tableViewIsGroupRow(*this, row)) {
      Color::colorWithCalibratedWhite(0.93, 1).setFill();
      rectFill(rowRect);
    }
    if (selected) {
      selectionColor(isEnabled()).setFill();
      rectFill(rowRect);
    }
    double x = rowRect.minX();
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      const auto& column = columns_[c];
      // The last column is drawn to the row's right edge whatever its stored width, which
      // setFrameSize updates only when the table's width changes.
      const double width = c + 1 == columns_.size() ? std::max(0.0, rowRect.maxX() - x) : column.width;
      std::shared_ptr<Cell> cell = delegate_ ? delegate_->tableViewDataCellForTableColumn(*this, &column, row) : nullptr;
      if (!cell) cell = column.dataCell ? column.dataCell : defaultCell;
      // Values are not cached: each draw asks again, for as many rows as the last reload counted.
      // The data source must be able to answer for those rows until reloadData runs.
      TableCellValue value = dataSource_->tableViewObjectValueForTableColumn(*this, &column, row);
      // The cell draws for the table without marking it for display again.
      cell->setControlView(nullptr);
      // The same cell often draws many rows, so value, image and highlight are set every time, or
      // one row's contents would show in the next.
      cell->setObjectValue(std::move(value.value));
      cell->setImage(std::move(value.image));
      cell->setHighlighted(selected);
      cell->drawWithFrame(foundation::Rect(x, rowRect.minY(), width, rowRect.height()), *this);
      x += width;
    }
  }
  if (drag_ && drag_->drop) {
    const auto [row, operation] = *drag_->drop;
    Color::colorWithCalibratedRed(0.16, 0.45, 0.88, 1).setFill();
    const foundation::Rect b = bounds();
    if (operation == TableViewDropOperation::Above) {
      // A drop after the last row has no row to sit above, so the line goes at the last row's
      // lower edge. The line is 2 high and centered on the border, but at the very top it is moved
      // down to stay within the bounds.
      const double y = row < rowCount_ ? rectOfRow(row).minY() : rectOfRow(rowCount_ - 1).maxY();
      rectFill(foundation::Rect(b.minX(), std::max(b.minY(), y - 1), b.width(), 2));
    } else {
      Color::colorWithCalibratedRed(0.16, 0.45, 0.88, 1).setStroke();
      // The stroke reaches 1 to each side of its path, so the inset of 1 keeps it inside the row.
      auto path = BezierPath::bezierPathWithRect(rectOfRow(row).insetBy(1, 1));
      path.setLineWidth(2);
      path.stroke();
    }
  }
}

// ---------------------------------------------------------------- mouse and keys

void TableView::mouseDown(const Event& event) {
  const foundation::Point point = convertPointFromView(event.locationInWindow(), nullptr);
  const long row = rowAtPoint(point);
  if (!dataSource_) {
    if (!controller_) return;
    controller_->setSelectionIndexes(row < 0 ? std::vector<std::size_t>{} : std::vector<std::size_t>{std::size_t(row)});
  } else {
    if (!isEnabled()) return;
    selectByUser(row);
    // Clears what an earlier press left. A press outside the rows then leaves no drag, and
    // mouseDragged and mouseUp do nothing.
    drag_.reset();
    if (row >= 0)
      drag_ = Drag{point, isRowSelected(row) ? selection_ : foundation::IndexSet{std::size_t(row)}, false, std::nullopt};
  }
  // This does not depend on the selection: a row the delegate refused still sends the action, and
  // a third quick click sends it again.
  if (row >= 0 && event.clickCount() >= 2 && !doubleAction_.empty()) sendAction(doubleAction_, target().get());
}

std::pair<long, TableViewDropOperation> TableView::proposedDropAtPoint(foundation::Point point) const {
  const long n = numberOfRows();
  const long row = rowAtPoint(point);
  // Off the rows the drop goes before the first row when the point is above the bounds, else after
  // the last one.
  if (row < 0) return {point.y < bounds().minY() ? 0 : n, TableViewDropOperation::Above};
  const foundation::Rect rect = rectOfRow(row);
  const double offset = point.y - rect.minY();
  // In a row 40 high, offsets below 10 land above it, 10 up to 30 onto it, and from 30 on above
  // the next row.
  if (offset < rect.height() / 4) return {row, TableViewDropOperation::Above};
  if (offset >= rect.height() * 3 / 4) return {row + 1, TableViewDropOperation::Above};
  return {row, TableViewDropOperation::On};
}

std::optional<std::pair<long, TableViewDropOperation>> TableView::validatedDrop(foundation::Point point) {
  const foundation::Rect b = bounds();
  if (!dataSource_ || point.x < b.minX() || point.x >= b.maxX() || point.y < b.minY() || point.y >= b.maxY())
    return std::nullopt;
  auto pasteboard = Pasteboard::pasteboardWithName(kDragPasteboardName);
  if (!pasteboard->availableTypeFromArray(draggedTypes_)) return std::nullopt;
  const auto proposed = proposedDropAtPoint(point);
  // The data source is asked last, so it hears only of points inside the table and of pasteboards
  // with a registered type. Any answer but none passes; whether it was copy or move is not kept.
  if (dataSource_->tableViewValidateDrop(*this, DraggingInfo(pasteboard, this), proposed.first, proposed.second) ==
      kDragOperationNone)
    return std::nullopt;
  return proposed;
}

void TableView::mouseDragged(const Event& event) {
  if (!drag_ || !dataSource_) return;
  const foundation::Point point = convertPointFromView(event.locationInWindow(), nullptr);
  if (!drag_->started) {
    // A move of 3 by 2 is about 3.6 and still counts as a click; 3 by 3 is about 4.2 and starts
    // the drag.
    if (std::hypot(point.x - drag_->start.x, point.y - drag_->start.y) < kDragThreshold) return;
    auto pasteboard = Pasteboard::pasteboardWithName(kDragPasteboardName);
    // The rows are written once, before the first validation, which looks for their types on the
    // pasteboard. A refusal drops the drag, so the data source is not asked again until the next
    // press.
    if (!dataSource_->tableViewWriteRowsWithIndexes(*this, drag_->rows, *pasteboard)) {
      drag_.reset();
      return;
    }
    drag_->started = true;
  }
  drag_->drop = validatedDrop(point);
  setNeedsDisplay(true);
}

void TableView::mouseUp(const Event& event) {
  if (!drag_) return;
  const bool started = drag_->started;
  std::optional<std::pair<long, TableViewDropOperation>> drop;
  // Validated afresh, since the release point may differ from that of the last drag event.
  if (started) drop = validatedDrop(convertPointFromView(event.locationInWindow(), nullptr));
  // The drag ends before the drop is accepted, so a data source that reloads the table from there
  // finds isDragging false.
  drag_.reset();
  if (!started) return;
  setNeedsDisplay(true);
  if (drop)
    dataSource_->tableViewAcceptDrop(*this, DraggingInfo(Pasteboard::pasteboardWithName(kDragPasteboardName), this),
                                     drop->first, drop->second);
}

void TableView::keyDown(const Event& event) {
  const char32_t c = firstCodePoint(event.characters());
  if (dataSource_ && isEnabled() && (c == keys::kUpArrow || c == keys::kDownArrow)) {
    const long step = c == keys::kUpArrow ? -1 : 1;
    // Starts next to the last selected row and skips refused ones. With nothing selected,
    // selectedRow is -1, so down begins at row 0 and up finds no row. The arrow key is used up
    // even when nothing changes.
    for (long row = selectedRow() + step; row >= 0 && row < numberOfRows(); row += step)
      if (!delegate_ || delegate_->tableViewShouldSelectRow(*this, row)) {
        setSelection(foundation::IndexSet{std::size_t(row)});
        scrollRowToVisible(row);
        break;
      }
    return;
  }
  Control::keyDown(event);
}

}  // namespace appkit
