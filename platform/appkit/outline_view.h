// Outline views: the nodes of a tree controller as rows of columns, children
// indented under their expanded parents, the controller's selection
// highlighted. A delegate may change a proposed selection, keep items from
// collapsing, hide the disclosure mark and set a cell's state before it is
// drawn; areas of the view may carry tool tips that an owner answers.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "appkit/control.h"
#include "appkit/image.h"
#include "appkit/tooltip.h"
#include "appkit/tree_controller.h"
#include "foundation/index_set.h"

namespace appkit {

class OutlineView;

struct OutlineColumn {
  std::string identifier;
  double width = 100;  // the last column takes what is left
  // What the cell of an object shows: its image, else its text.
  std::function<std::shared_ptr<Image>(foundation::Object& object)> image;
  std::function<std::string(foundation::Object& object)> text;
};

// A cell's state as the delegate may change it before it is drawn.
struct OutlineCellState {
  bool enabled = true;
};

// Every operation is optional.
class OutlineViewDelegate {
 public:
  virtual ~OutlineViewDelegate() = default;
  // The selection to make of a proposed one (rows); none refuses it.
  virtual std::optional<foundation::IndexSet> outlineViewSelectionIndexesForProposedSelection(
      OutlineView& outlineView, const foundation::IndexSet& proposed) {
    (void)outlineView;
    return proposed;
  }
  virtual void outlineViewWillDisplayCell(OutlineView& outlineView, OutlineCellState& cell,
                                          const OutlineColumn& column, const TreeNode& item) {
    (void)outlineView, (void)cell, (void)column, (void)item;
  }
  virtual bool outlineViewShouldCollapseItem(OutlineView& outlineView, const TreeNode& item) {
    (void)outlineView, (void)item;
    return true;
  }
  virtual bool outlineViewShouldShowOutlineCellForItem(OutlineView& outlineView, const TreeNode& item) {
    (void)outlineView, (void)item;
    return true;
  }
};

// Contract: main thread only. The rows follow the controller's arranged
// objects (expanded items stay expanded by their objects) and selection; a
// click proposes its row (or no row) to the delegate, and what the delegate
// answers becomes the controller's selection. Tool-tip areas are rectangles
// of the view; their owners are not retained.
class OutlineView : public Control, public ToolTipProvider {
 public:
  explicit OutlineView(const foundation::Rect& frame = {});
  ~OutlineView() override;

  void addTableColumn(OutlineColumn column) { columns_.push_back(std::move(column)); }
  const std::vector<OutlineColumn>& tableColumns() const { return columns_; }
  // The column's index, or -1.
  long columnWithIdentifier(const std::string& identifier) const;
  void bindContent(const std::shared_ptr<TreeController>& controller);
  const std::shared_ptr<TreeController>& controller() const { return controller_; }
  void setDelegate(OutlineViewDelegate* delegate) { delegate_ = delegate; }  // not retained
  OutlineViewDelegate* delegate() const { return delegate_; }
  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double height) { rowHeight_ = height; }
  double indentationPerLevel() const { return indentation_; }
  // The column indented by level and holding the disclosure mark (0 first).
  void setOutlineTableColumn(long column) { outlineColumn_ = column; }
  long outlineTableColumn() const { return outlineColumn_; }

  // Expanding the root (nullptr) with children expands every item.
  void expandItem(const std::shared_ptr<TreeNode>& item, bool expandChildren = false);
  // False when the delegate keeps the item open.
  bool collapseItem(const std::shared_ptr<TreeNode>& item);
  bool isItemExpanded(const std::shared_ptr<TreeNode>& item) const;

  long numberOfRows() const { return long(rows_.size()); }
  std::shared_ptr<TreeNode> itemAtRow(long row) const;
  long rowForItem(const TreeNode* item) const;
  long levelForRow(long row) const;
  long rowAtPoint(foundation::Point point) const;
  foundation::Rect rectOfRow(long row) const;
  foundation::Rect frameOfCellAtColumn(long column, long row) const;
  // The selected rows, as the controller's selection shows them.
  foundation::IndexSet selectedRowIndexes() const;
  // Proposes the rows to the delegate; true when a selection was made.
  bool selectRowIndexes(const foundation::IndexSet& rows);

  // ---- tool tips
  ToolTipTag addToolTipRect(const foundation::Rect& rect, ToolTipOwner* owner, void* userData);
  void removeToolTip(ToolTipTag tag);
  void removeAllToolTips();
  std::optional<std::string> toolTipAtPoint(foundation::Point point) override;
  std::size_t toolTipCount() const { return toolTips_.size(); }

  // Rows run from the top of the bounds down, in upward coordinates.
  bool isFlipped() const override { return false; }
  void drawRect(const foundation::Rect& dirtyRect) override;
  void mouseDown(const Event& event) override;
  bool acceptsFirstMouse(const Event*) const override { return true; }

 private:
  struct ToolTipArea {
    ToolTipTag tag;
    foundation::Rect rect;
    ToolTipOwner* owner;
    void* userData;
  };
  void reloadRows();
  void addRows(const std::vector<std::shared_ptr<TreeNode>>& nodes);

  std::vector<OutlineColumn> columns_;
  std::shared_ptr<TreeController> controller_;
  std::vector<foundation::KeyValueObservation> observations_;
  OutlineViewDelegate* delegate_ = nullptr;
  // Expanded items by their objects, so a rebuilt tree keeps them open.
  std::set<std::weak_ptr<foundation::Object>, std::owner_less<>> expanded_;
  std::vector<std::shared_ptr<TreeNode>> rows_;
  std::vector<long> levels_;
  std::vector<ToolTipArea> toolTips_;
  ToolTipTag nextToolTipTag_ = 1;
  double rowHeight_ = 22;
  double indentation_ = 16;
  long outlineColumn_ = 0;
};

}  // namespace appkit
