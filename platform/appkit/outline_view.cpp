// Outline views: rows of the expanded tree, drawing, selection through the
// delegate, and tool-tip areas.
#include "appkit/outline_view.h"

#include <algorithm>

#include "appkit/attributed_string.h"
#include "appkit/bezier_path.h"
#include "appkit/color.h"
#include "appkit/event.h"
#include "appkit/font.h"

namespace appkit {

OutlineView::OutlineView(const foundation::Rect& frame) : Control(frame) {}
OutlineView::~OutlineView() = default;

long OutlineView::columnWithIdentifier(const std::string& identifier) const {
  for (std::size_t i = 0; i < columns_.size(); ++i)
    if (columns_[i].identifier == identifier) return long(i);
  return -1;
}

// Moves the view to another controller, or to none when it is null. The old observations are
// dropped first, so the previous controller's changes no longer reach this view. The new callbacks
// capture a bare this and are held in observations_, a member of the view.
void OutlineView::bindContent(const std::shared_ptr<TreeController>& controller) {
  observations_.clear();
  controller_ = controller;
  if (controller_) {
    observations_.push_back(controller_->observe("arrangedObjects", foundation::ObservingOptions::None,
                                                 [this](const foundation::KeyValueChange&) { reloadRows(); }));
    observations_.push_back(controller_->observe("selectionIndexPaths", foundation::ObservingOptions::None,
                                                 [this](const foundation::KeyValueChange&) { setNeedsDisplay(true); }));
  }
  // Fills the rows now instead of at the controller's next change; with a null controller this
  // empties them.
  reloadRows();
}

// Rebuilds rows_ and levels_ together, since both are indexed by the same row number. The
// expanded_ set is left alone, which is how open items survive a rebuild.
void OutlineView::reloadRows() {
  rows_.clear();
  levels_.clear();
  if (controller_) addRows(controller_->arrangedObjects());
  setNeedsDisplay(true);
}

// Walks the tree depth first, parent before children, so rows_ ends up in display order. The level
// comes from the index path's length: a path of one index gives level 0, one of three gives 2.
// Descendants of a collapsed node get no row, even if they are marked expanded themselves.
void OutlineView::addRows(const std::vector<std::shared_ptr<TreeNode>>& nodes) {
  for (const auto& node : nodes) {
    rows_.push_back(node);
    levels_.push_back(long(node->indexPath.size()) - 1);
    if (!node->isLeaf && expanded_.count(node->representedObject)) addRows(node->childNodes);
  }
}

// Marks items as expanded and then rebuilds the rows once. A leaf is ignored, and a null item
// without expandChildren only reloads.
void OutlineView::expandItem(const std::shared_ptr<TreeNode>& item, bool expandChildren) {
  std::vector<std::shared_ptr<TreeNode>> pending;
  if (item) {
    if (item->isLeaf) return;
    expanded_.insert(item->representedObject);
    if (expandChildren) pending = item->childNodes;
  } else if (controller_ && expandChildren) {
    // The root's own children are always shown; with children, all below.
    pending = controller_->arrangedObjects();
  }
  // An explicit stack reaches every descendant. Visiting order doesn't matter because expanded_ is
  // a set and display order is settled later by addRows.
  while (!pending.empty()) {
    auto node = pending.back();
    pending.pop_back();
    if (node->isLeaf) continue;
    expanded_.insert(node->representedObject);
    pending.insert(pending.end(), node->childNodes.begin(), node->childNodes.end());
  }
  reloadRows();
}

bool OutlineView::collapseItem(const std::shared_ptr<TreeNode>& item) {
  if (!item || !isItemExpanded(item)) return false;
  if (delegate_ && !delegate_->outlineViewShouldCollapseItem(*this, *item)) return false;
  // Only this item's mark goes. Expanded descendants keep theirs, so they reappear open when the
  // item is expanded again.
  expanded_.erase(item->representedObject);
  reloadRows();
  return true;
}

// Tells whether the item is marked expanded, not whether it is visible: it stays true for an item
// hidden under a collapsed parent.
bool OutlineView::isItemExpanded(const std::shared_ptr<TreeNode>& item) const {
  return item && expanded_.count(item->representedObject) > 0;
}

std::shared_ptr<TreeNode> OutlineView::itemAtRow(long row) const {
  return row >= 0 && row < numberOfRows() ? rows_[std::size_t(row)] : nullptr;
}

// Compares node addresses, not represented objects, so a node from an earlier tree isn't found
// once the rows hold new nodes.
long OutlineView::rowForItem(const TreeNode* item) const {
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].get() == item) return long(i);
  return -1;
}

long OutlineView::levelForRow(long row) const {
  return row >= 0 && row < numberOfRows() ? levels_[std::size_t(row)] : -1;
}

// Pure arithmetic without a range check. With bounds from y 0 to 100 and a row height of 22, row 0
// starts at y 78 and row 1 at 56.
foundation::Rect OutlineView::rectOfRow(long row) const {
  const foundation::Rect b = bounds();
  return foundation::Rect(b.minX(), b.maxY() - double(row + 1) * rowHeight_, b.width(), rowHeight_);
}

// The inverse of rectOfRow: with the same 100-high bounds, y 60 gives 40 / 22, cut down to row 1.
// The height test guards the division, and space below the last row gives -1.
long OutlineView::rowAtPoint(foundation::Point point) const {
  const foundation::Rect b = bounds();
  if (!b.contains(point) || rowHeight_ <= 0) return -1;
  const long row = long((b.maxY() - point.y) / rowHeight_);
  return row < numberOfRows() ? row : -1;
}

foundation::Rect OutlineView::frameOfCellAtColumn(long column, long row) const {
  const foundation::Rect rowRect = rectOfRow(row);
  if (column < 0 || std::size_t(column) >= columns_.size()) return {};
  double x = rowRect.minX();
  for (long c = 0; c < column; ++c) x += columns_[std::size_t(c)].width;
  // The last column's declared width is ignored: columns of 100 and 100 in a 300-wide view give
  // the second one 200.
  double width = std::size_t(column) + 1 == columns_.size() ? std::max(0.0, rowRect.maxX() - x)
                                                            : columns_[std::size_t(column)].width;
  // The outline column is indented by the row's level.
  if (column == outlineColumn_ && row >= 0 && row < numberOfRows()) {
    // Indenting moves the left edge only, so the next column stays put: at level 2 with 16 per
    // level, a cell 100 wide starts 32 further in and is 68 wide.
    const double indent = indentation_ * double(levelForRow(row));
    x += indent;
    width = std::max(0.0, width - indent);
  }
  return foundation::Rect(x, rowRect.minY(), width, rowRect.height());
}

// Maps the controller's index paths to nodes and then to rows. A selected node under a collapsed
// parent has no row and is left out, though the controller still has it selected.
foundation::IndexSet OutlineView::selectedRowIndexes() const {
  foundation::IndexSet rows;
  if (!controller_) return rows;
  for (const auto& path : controller_->selectionIndexPaths())
    if (auto node = controller_->nodeAtIndexPath(path))
      if (long row = rowForItem(node.get()); row >= 0) rows.add(std::size_t(row));
  return rows;
}

// Replaces the controller's whole selection with the rows' index paths; rows out of range are
// dropped. No redraw is requested here, as the observer set in bindContent does that.
bool OutlineView::selectRowIndexes(const foundation::IndexSet& proposed) {
  if (!controller_) return false;
  std::optional<foundation::IndexSet> rows = proposed;
  if (delegate_) rows = delegate_->outlineViewSelectionIndexesForProposedSelection(*this, proposed);
  // No value means refusal and keeps the current selection, whereas an empty set goes on and
  // clears it.
  if (!rows) return false;
  std::vector<IndexPath> paths;
  for (std::size_t row : *rows)
    if (auto node = itemAtRow(long(row))) paths.push_back(node->indexPath);
  controller_->setSelectionIndexPaths(std::move(paths));
  return true;
}

// Tags count up from 1 and aren't reused after a removal, so an old tag can't hit a newer area.
// The owner is a bare pointer: remove its areas before it goes away.
ToolTipTag OutlineView::addToolTipRect(const foundation::Rect& rect, ToolTipOwner* owner, void* userData) {
  const ToolTipTag tag = nextToolTipTag_++;
  toolTips_.push_back({tag, rect, owner, userData});
  return tag;
}

void OutlineView::removeToolTip(ToolTipTag tag) {
  std::erase_if(toolTips_, [&](const ToolTipArea& a) { return a.tag == tag; });
}

void OutlineView::removeAllToolTips() { toolTips_.clear(); }

std::optional<std::string> OutlineView::toolTipAtPoint(foundation::Point point) {
  // The last area added wins where areas overlap.
  for (auto it = toolTips_.rbegin(); it != toolTips_.rend(); ++it) {
    // An area without an owner is passed over, letting one beneath it answer.
    if (!it->rect.contains(point) || !it->owner) continue;
    return it->owner->viewStringForToolTip(*this, it->tag, point, it->userData);
  }
  return std::nullopt;
}

// Repaints the full bounds whatever the dirty rectangle is. The selection is fetched once before
// the loop because each lookup scans the rows.
void OutlineView::drawRect(const foundation::Rect&) {
  Color::colorWithCalibratedWhite(1, 1).setFill();
  rectFill(bounds());
  const foundation::IndexSet selection = selectedRowIndexes();
  for (long r = 0; r < numberOfRows(); ++r) {
    const TreeNode& node = *rows_[std::size_t(r)];
    const bool selected = selection.contains(std::size_t(r));
    if (selected) {
      Color::colorWithCalibratedRed(0.16, 0.45, 0.88, 1).setFill();
      rectFill(rectOfRow(r));
    }
    const bool group = !node.isLeaf;
    for (std::size_t c = 0; c < columns_.size(); ++c) {
      const OutlineColumn& column = columns_[c];
      foundation::Rect cell = frameOfCellAtColumn(long(c), r);
      OutlineCellState state;
      // Each cell starts from a fresh state, so a change the delegate makes doesn't carry over to
      // the next cell.
      if (delegate_) delegate_->outlineViewWillDisplayCell(*this, state, column, node);
      if (long(c) == outlineColumn_ && group && (!delegate_ || delegate_->outlineViewShouldShowOutlineCellForItem(*this, node))) {
        // The disclosure mark: a triangle, pointing down when expanded.
        Color::colorWithCalibratedWhite(0.45, 1).setFill();
        BezierPath mark;
        const double cx = cell.minX() + 8, cy = cell.midY();
        if (expanded_.count(node.representedObject)) {
          mark.moveToPoint({cx - 4, cy + 2});
          mark.lineToPoint({cx + 4, cy + 2});
          mark.lineToPoint({cx, cy - 3});
        } else {
          mark.moveToPoint({cx - 2, cy + 4});
          mark.lineToPoint({cx - 2, cy - 4});
          mark.lineToPoint({cx + 3, cy});
        }
        mark.closePath();
        mark.fill();
        // Makes room for the mark. At the default indentation of 16, a leaf one level down then
        // starts its content level with its parent's.
        cell.origin.x += 16;
        cell.size.width = std::max(0.0, cell.size.width - 16);
      }
      if (column.image) {
        if (auto image = column.image(*node.representedObject)) {
          // A centred square with 3 points free above and below when the height is the smaller
          // side: a 100 by 22 cell gives a side of 16.
          const double side = std::max(0.0, std::min(cell.width(), cell.height()) - 6);
          image->drawInRect(foundation::Rect(cell.minX() + (cell.width() - side) / 2, cell.minY() + 3, side, side));
        }
      } else if (column.text) {
        TextAttributes attributes;
        attributes.font = group ? *Font::boldSystemFontOfSize(Font::labelFontSize())
                                : *Font::systemFontOfSize(Font::systemFontSize());
        // Selection outranks the other shades: white on the highlight, even when disabled.
        // Otherwise disabled text is 0.6, a group 0.45 and a leaf black.
        double white = selected ? 1 : group ? 0.45 : 0;
        if (!state.enabled && !selected) white = 0.6;
        attributes.foregroundColor = Color::colorWithCalibratedWhite(white, 1);
        AttributedString text(column.text(*node.representedObject), attributes);
        const double h = text.size().height;
        text.drawInRect(foundation::Rect(cell.minX() + 4, cell.minY() + (cell.height() - h) / 2,
                                         std::max(0.0, cell.width() - 8), h));
      }
    }
  }
}

// A click below the last row proposes an empty set, which clears the selection unless the delegate
// answers otherwise.
void OutlineView::mouseDown(const Event& event) {
  const long row = rowAtPoint(convertPointFromView(event.locationInWindow(), nullptr));
  foundation::IndexSet proposed;
  if (row >= 0) proposed.add(std::size_t(row));
  selectRowIndexes(proposed);
}

}  // namespace appkit
