// Plain table views: the arranged objects of an array controller as rows of
// columns (an image or a text per cell), the controller's selection
// highlighted, a click selecting a row and a double click sending the
// double action. No header, no editing.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appkit/array_controller.h"
#include "appkit/color.h"
#include "appkit/control.h"
#include "appkit/image.h"

namespace appkit {

struct TableColumn {
  std::string identifier;
  double width = 100;  // the last column takes what is left
  // What the cell of an object shows: its image, else its text.
  std::function<std::shared_ptr<Image>(foundation::Object& object)> image;
  std::function<std::string(foundation::Object& object)> text;
};

// Contract: main thread only. The table follows the controller's arranged
// objects and selection (it redraws when either changes). A click on a row
// selects it (outside the rows: no selection); a double click on a row
// also sends the double action to the target.
class TableView : public Control {
 public:
  explicit TableView(const foundation::Rect& frame = {});
  ~TableView() override;

  void addTableColumn(TableColumn column) { columns_.push_back(std::move(column)); }
  const std::vector<TableColumn>& tableColumns() const { return columns_; }
  void bindContent(const std::shared_ptr<ArrayController>& controller);
  const std::shared_ptr<ArrayController>& controller() const { return controller_; }
  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double height) { rowHeight_ = height; }
  void setDoubleAction(std::string action) { doubleAction_ = std::move(action); }
  const std::string& doubleAction() const { return doubleAction_; }

  long numberOfRows() const;
  // The row at a point of the view, or -1.
  long rowAtPoint(foundation::Point point) const;
  // The rectangle of a row in the view (rows from the top).
  foundation::Rect rectOfRow(long row) const;

  void drawRect(const foundation::Rect& dirtyRect) override;
  void mouseDown(const Event& event) override;
  // A click selects even when it brings the window forward.
  bool acceptsFirstMouse(const Event*) const override { return true; }

 private:
  std::vector<TableColumn> columns_;
  std::shared_ptr<ArrayController> controller_;
  std::vector<foundation::KeyValueObservation> observations_;
  double rowHeight_ = 40;
  std::string doubleAction_;
};

}  // namespace appkit
