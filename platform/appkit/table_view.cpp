#include "appkit/table_view.h"

#include <algorithm>

#include "appkit/attributed_string.h"
#include "appkit/bezier_path.h"
#include "appkit/event.h"
#include "appkit/font.h"

namespace appkit {

TableView::TableView(const foundation::Rect& frame) : Control(frame) {}
TableView::~TableView() = default;

void TableView::bindContent(const std::shared_ptr<ArrayController>& controller) {
  observations_.clear();
  controller_ = controller;
  if (!controller_) return;
  for (const char* key : {"arrangedObjects", "selectionIndexes"})
    observations_.push_back(controller_->observe(key, foundation::ObservingOptions::None,
                                                 [this](const foundation::KeyValueChange&) { setNeedsDisplay(true); }));
  setNeedsDisplay(true);
}

long TableView::numberOfRows() const { return controller_ ? long(controller_->arrangedObjects().size()) : 0; }

foundation::Rect TableView::rectOfRow(long row) const {
  const foundation::Rect b = bounds();
  return foundation::Rect(b.minX(), b.maxY() - double(row + 1) * rowHeight_, b.width(), rowHeight_);
}

long TableView::rowAtPoint(foundation::Point point) const {
  const foundation::Rect b = bounds();
  if (!b.contains(point) || rowHeight_ <= 0) return -1;
  const long row = long((b.maxY() - point.y) / rowHeight_);
  return row < numberOfRows() ? row : -1;
}

void TableView::drawRect(const foundation::Rect&) {
  Color::colorWithCalibratedWhite(1, 1).setFill();
  rectFill(bounds());
  if (!controller_) return;
  const auto& rows = controller_->arrangedObjects();
  const auto& selection = controller_->selectionIndexes();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const foundation::Rect rowRect = rectOfRow(long(r));
    const bool selected = std::find(selection.begin(), selection.end(), r) != selection.end();
    if (selected) {
      Color::colorWithCalibratedRed(0.16, 0.45, 0.88, 1).setFill();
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

void TableView::mouseDown(const Event& event) {
  if (!controller_) return;
  const long row = rowAtPoint(convertPointFromView(event.locationInWindow(), nullptr));
  controller_->setSelectionIndexes(row < 0 ? std::vector<std::size_t>{} : std::vector<std::size_t>{std::size_t(row)});
  if (row >= 0 && event.clickCount() >= 2 && !doubleAction_.empty()) sendAction(doubleAction_, target().get());
}

}  // namespace appkit
