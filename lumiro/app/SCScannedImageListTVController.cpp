/*
 * Connects the table and the document manager in both directions: a row selected in the table
 * reaches the manager as a page index, and the manager's change notices come back through the
 * observer, which reloads the table and selects the current page's row. The manager owns the page
 * order, so a drop only asks it to move pages. Rows and page indexes differ by one, and the shift
 * is made wherever a number crosses over. The table and window controller have to be set before
 * awakeFromNib(), since the wiring is done there once.
 */
#include "lumiro/app/SCScannedImageListTVController.h"

#include <algorithm>
#include <cmath>

#include "appkit/font.h"
#include "appkit/text_field.h"
#include "foundation/bundle.h"
#include "foundation/keyed_archiver.h"
#include "lumiro/app/SCScanThumbnailPreviewCell.h"
#include "lumiro/app/SCScanWindowController.h"
#include "lumiro/pages/SCScanDocument.h"
#include "lumiro/pages/SCScanDocumentManager.h"

namespace {

constexpr double kHeaderRowHeight = 16.0;
// Row heights are measured again once the width moved them by more than this share.
constexpr double kRowHeightChangeThreshold = 0.15;

}  // namespace

// The constructor is private, so each instance is owned by a shared_ptr, which shared_from_this()
// needs when a drag starts.
std::shared_ptr<SCScannedImageListTVController> SCScannedImageListTVController::create() {
  return std::shared_ptr<SCScannedImageListTVController>(new SCScannedImageListTVController());
}

SCScannedImageListTVController::~SCScannedImageListTVController() { teardown(); }

void SCScannedImageListTVController::awakeFromNib() {
  // A second call does nothing. A call without a table leaves awake_ false, so a later call can
  // still do the wiring.
  if (awake_ || !thumbnailView_) return;
  awake_ = true;
  auto& table = *thumbnailView_;
  if (auto* column = table.tableColumnWithIdentifier(kSCScannedImagesColumnIdentifier)) {
    auto cell = std::make_shared<SCScanThumbnailPreviewCell>();
    cell->setEditable(false);
    column->dataCell = cell;
  }
  table.setAllowsEmptySelection(false);
  table.setAllowsMultipleSelection(false);
  table.registerForDraggedTypes({kSCScanDocumentIndexPboardType});
  // The manager is looked up once, here, so the window controller must already have it for page
  // changes to be observed.
  if (auto manager = documentManager()) {
    const auto options = foundation::ObservingOptions::Old | foundation::ObservingOptions::New;
    manager->addObserver(this, "scanDocuments", options);
    manager->addObserver(this, "currentDocument", options);
    observedManager_ = manager;
  }
  table.setScanWindowController(scanWindowController_);
  table.setDelegate(this);
  table.setDataSource(this);
}

void SCScannedImageListTVController::teardown() {
  // Uses the remembered manager rather than documentManager(), because the window controller may
  // already be gone by now. Clearing the reference lets teardown() run again from the destructor
  // without harm.
  if (auto manager = observedManager_.lock()) manager->removeObserver(this);
  observedManager_.reset();
  // The table was given a plain pointer to this object and may outlive it, so both links are cut.
  if (thumbnailView_ && awake_) {
    thumbnailView_->setDelegate(nullptr);
    thumbnailView_->setDataSource(nullptr);
  }
  awake_ = false;
}

std::shared_ptr<SCScanDocumentManager> SCScannedImageListTVController::documentManager() const {
  auto controller = scanWindowController();
  return controller ? controller->documentManager() : nullptr;
}

bool SCScannedImageListTVController::isScanInProgress() const {
  auto controller = scanWindowController();
  return controller && controller->isScanInProgress();
}

std::size_t SCScannedImageListTVController::pageCount() const {
  auto manager = documentManager();
  return manager ? manager->scanDocuments().size() : 0;
}

double SCScannedImageListTVController::computeRowHeightUpdate(bool update) {
  const double width = thumbnailView_ ? thumbnailView_->bounds().width() : 0;
  // A table 200 wide gives rows 150 high; without a table the result is 0.
  const double height = width * 3 * 0.25;
  if (update) rowHeight_ = height;
  return height;
}

// ---------------------------------------------------------------- rows

long SCScannedImageListTVController::numberOfRowsInTableView(appkit::TableView&) { return long(pageCount()) + 1; }

appkit::TableCellValue SCScannedImageListTVController::tableViewObjectValueForTableColumn(appkit::TableView&,
                                                                                          const appkit::TableColumn*,
                                                                                          long row) {
  if (row == 0) return {"  " + foundation::Bundle::mainBundle()->localizedString("SCANNED_ITEMS", {}), nullptr};
  auto manager = documentManager();
  // The negative test comes before the cast to an unsigned type. With 3 pages, row 3 shows the
  // page at index 2 and row 4 gives an empty value.
  if (!manager || row < 0 || std::size_t(row) > manager->scanDocuments().size()) return {};
  return {{}, manager->scanDocuments()[std::size_t(row - 1)]->thumbnailImage()};
}

bool SCScannedImageListTVController::tableViewIsGroupRow(appkit::TableView&, long row) { return row == 0; }

bool SCScannedImageListTVController::tableViewShouldSelectRow(appkit::TableView&, long row) {
  return row != 0 && !isScanInProgress();
}

double SCScannedImageListTVController::tableViewHeightOfRow(appkit::TableView&, long row) {
  if (row == 0) return kHeaderRowHeight;
  computeRowHeightUpdate(true);
  return rowHeight_;
}

std::shared_ptr<appkit::Cell> SCScannedImageListTVController::tableViewDataCellForTableColumn(appkit::TableView&,
                                                                                              const appkit::TableColumn*,
                                                                                              long row) {
  if (row != 0) return nullptr;
  auto cell = std::make_shared<appkit::TextFieldCell>();
  cell->setFont(*appkit::Font::systemFontOfSize(appkit::Font::labelFontSize()));
  return cell;
}

void SCScannedImageListTVController::tableViewColumnDidResize(appkit::TableView& tableView,
                                                              const appkit::TableColumn&) {
  const std::size_t pages = pageCount();
  // Only computes the height, so rowHeight_ stays as it is if the change turns out too small.
  const double wanted = computeRowHeightUpdate(false);
  // Row 1 stands for all page rows, which share one height. Comparing with the height in the
  // table, not the last width, lets small resizes add up: from 150, a wanted 165 is a change of
  // 0.10 and is ignored, but 174 is 0.16 and renews the rows.
  const double present = pages > 0 ? tableView.rectOfRow(1).height() : kHeaderRowHeight;
  // Rows of no height yet (a table that had no width) are always measured again.
  const bool changed = present > 0 ? std::abs(wanted - present) / present > kRowHeightChangeThreshold
                                   : wanted != present;
  if (changed) {
    computeRowHeightUpdate(true);
    tableView.noteHeightOfRowsWithIndexesChanged(foundation::IndexSet::range(0, pages + 1));
  }
  // Redraws even when the heights are kept, because the column's width has changed.
  tableView.setNeedsDisplay(true);
}

// ---------------------------------------------------------------- selection

void SCScannedImageListTVController::tableViewSelectionDidChange(appkit::TableView& tableView) {
  const long row = tableView.selectedRow();
  // No selection (-1) and the header leave the manager's current page alone.
  if (row < 1) return;
  if (auto manager = documentManager()) manager->selectDocumentAtIndex(std::size_t(row - 1));
}

void SCScannedImageListTVController::observeValueForKeyPath(const std::string& keyPath, foundation::Object*,
                                                            const foundation::KeyValueChange&,
                                                            const foundation::ObservationContext&) {
  if (keyPath != "scanDocuments" && keyPath != "currentDocument") return;
  if (!thumbnailView_) return;
  auto& table = *thumbnailView_;
  // The reload comes first, so that the row selected below exists in the new list. A change of the
  // current page alone needs no reload.
  if (keyPath == "scanDocuments") table.reloadData();
  auto manager = documentManager();
  auto current = manager ? manager->currentDocument() : nullptr;
  if (!current) {
    table.deselectAll();
    return;
  }
  const auto& pages = manager->scanDocuments();
  const auto found = std::find(pages.begin(), pages.end(), current);
  // A current page that is not in the list leaves the selection as it was.
  if (found == pages.end()) return;
  const long row = long(found - pages.begin()) + 1;
  // False replaces the old selection instead of extending it.
  table.selectRowIndexes(foundation::IndexSet{std::size_t(row)}, false);
  table.scrollRowToVisible(row);
}

// ---------------------------------------------------------------- dragging

std::optional<foundation::Data> SCScannedImageListTVController::archivedRows(const foundation::IndexSet& rows) {
  foundation::Array numbers;
  for (std::size_t row : rows) numbers.emplace_back(std::int64_t(row));
  return foundation::KeyedArchiver::archivedData(foundation::Value(std::move(numbers)));
}

std::optional<foundation::IndexSet> SCScannedImageListTVController::unarchivedRows(const foundation::Data& data) {
  const foundation::PropertyValue root = foundation::KeyedUnarchiver::unarchivedObject(data, {});
  const foundation::Value* value = root.value();
  const foundation::Array* numbers = value ? value->array() : nullptr;
  // One bad entry rejects the whole archive, so a drop never moves part of a set. Negative numbers
  // are refused before the cast, which would turn them into huge rows.
  if (!numbers) return std::nullopt;
  foundation::IndexSet rows;
  for (const auto& number : *numbers) {
    const auto row = number.integer();
    if (!row || *row < 0) return std::nullopt;
    rows.add(std::size_t(*row));
  }
  return rows;
}

bool SCScannedImageListTVController::tableViewWriteRowsWithIndexes(appkit::TableView&, const foundation::IndexSet& rows,
                                                                   appkit::Pasteboard& pasteboard) {
  // A set that includes the header is refused whole, not trimmed.
  if (rows.empty() || rows.contains(0) || isScanInProgress()) return false;
  auto data = archivedRows(rows);
  if (!data) return false;
  // The type has to be declared before data can be set for it.
  pasteboard.declareTypes({kSCScanDocumentIndexPboardType}, shared_from_this());
  return pasteboard.setData(std::move(*data), kSCScanDocumentIndexPboardType);
}

appkit::DragOperation SCScannedImageListTVController::tableViewValidateDrop(appkit::TableView&,
                                                                            const appkit::DraggingInfo&, long row,
                                                                            appkit::TableViewDropOperation operation) {
  // The row names the gap above it: 1 is before the first page, while 0 would lie above the header
  // and is refused.
  return operation == appkit::TableViewDropOperation::Above && row > 0 ? appkit::kDragOperationMove
                                                                       : appkit::kDragOperationNone;
}

bool SCScannedImageListTVController::tableViewAcceptDrop(appkit::TableView&, const appkit::DraggingInfo& info, long row,
                                                         appkit::TableViewDropOperation) {
  // Tested again because a scan may have started after the drag began.
  if (isScanInProgress()) return false;
  const auto& pasteboard = info.draggingPasteboard();
  auto data = pasteboard ? pasteboard->dataForType(kSCScanDocumentIndexPboardType) : std::nullopt;
  auto rows = data ? unarchivedRows(*data) : std::nullopt;
  auto manager = documentManager();
  // Row 0 is the header; rows past the list lost their page during the drag.
  if (!rows || rows->empty() || rows->contains(0) || !manager || rows->last() > manager->scanDocuments().size())
    return true;
  foundation::IndexSet pages;
  // Row 0 was ruled out above, so the subtraction cannot wrap round.
  for (std::size_t r : *rows) pages.add(r - 1);
  // The target is an index in the list as it stands before the move. With 3 pages, dragging row 1
  // above row 3 passes pages {0} and target 2; a drop below the last page arrives as row 4 and
  // gives 3, the end of the list.
  if (row > 0) manager->moveDocumentsAtIndexes(pages, std::size_t(row - 1));
  return true;
}
