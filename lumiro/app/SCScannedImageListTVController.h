// The page list's thumbnails as the rows of the main window's table: row 0
// the header, row r the page r - 1. Selecting a row makes its page current,
// the table follows the page list and its current page, rows are three
// quarters of the table's width high, and dragged rows reorder the pages.
// Selection and drags are refused while a scan job runs.
#pragma once

#include <memory>
#include <optional>

#include "appkit/table_view.h"
#include "foundation/index_set.h"
#include "foundation/key_value.h"
#include "lumiro/app/SCScannedImageListTV.h"

class SCScanDocumentManager;
class SCScanWindowController;

// The drag type of the list's rows: a keyed archive of the dragged row
// numbers, read only by this list within the one process.
inline constexpr const char* kSCScanDocumentIndexPboardType = "QXScanDocumentIndex";
// The identifier of the table's one column.
inline constexpr const char* kSCScannedImagesColumnIdentifier = "Scanned Images";

// Contract.
// - Main thread only. Create with create(), give it the table and the main
//   window controller, then awakeFromNib(); teardown() (or destruction)
//   ends the observations and leaves the table without data source.
// - The window controller is not retained.
class SCScannedImageListTVController : public foundation::Object,
                                       public foundation::KeyValueObserver,
                                       public appkit::TableViewDataSource,
                                       public appkit::TableViewDelegate {
 public:
  static std::shared_ptr<SCScannedImageListTVController> create();
  ~SCScannedImageListTVController() override;
  void awakeFromNib();
  void teardown();

  const std::shared_ptr<SCScannedImageListTV>& thumbnailView() const { return thumbnailView_; }
  void setThumbnailView(std::shared_ptr<SCScannedImageListTV> view) { thumbnailView_ = std::move(view); }
  std::shared_ptr<SCScanWindowController> scanWindowController() const { return scanWindowController_.lock(); }
  void setScanWindowController(const std::weak_ptr<SCScanWindowController>& controller) {
    scanWindowController_ = controller;
  }
  std::shared_ptr<SCScanDocumentManager> documentManager() const;
  double rowHeight() const { return rowHeight_; }
  void setRowHeight(double height) { rowHeight_ = height; }
  // The page rows' height for the table's present width (three quarters of
  // it), stored when update is true.
  double computeRowHeightUpdate(bool update);

  // The archive of a row set, and the rows read back (nullopt when the data
  // is no such archive).
  static std::optional<foundation::Data> archivedRows(const foundation::IndexSet& rows);
  static std::optional<foundation::IndexSet> unarchivedRows(const foundation::Data& data);

  // ---- data source
  long numberOfRowsInTableView(appkit::TableView& tableView) override;
  appkit::TableCellValue tableViewObjectValueForTableColumn(appkit::TableView& tableView,
                                                            const appkit::TableColumn* column, long row) override;
  bool tableViewWriteRowsWithIndexes(appkit::TableView& tableView, const foundation::IndexSet& rows,
                                     appkit::Pasteboard& pasteboard) override;
  appkit::DragOperation tableViewValidateDrop(appkit::TableView& tableView, const appkit::DraggingInfo& info, long row,
                                              appkit::TableViewDropOperation operation) override;
  bool tableViewAcceptDrop(appkit::TableView& tableView, const appkit::DraggingInfo& info, long row,
                           appkit::TableViewDropOperation operation) override;

  // ---- delegate
  bool tableViewIsGroupRow(appkit::TableView& tableView, long row) override;
  bool tableViewShouldSelectRow(appkit::TableView& tableView, long row) override;
  bool answersHeightOfRow() const override { return true; }
  double tableViewHeightOfRow(appkit::TableView& tableView, long row) override;
  std::shared_ptr<appkit::Cell> tableViewDataCellForTableColumn(appkit::TableView& tableView,
                                                                const appkit::TableColumn* column, long row) override;
  void tableViewColumnDidResize(appkit::TableView& tableView, const appkit::TableColumn& column) override;
  void tableViewSelectionDidChange(appkit::TableView& tableView) override;

  void observeValueForKeyPath(const std::string& keyPath, foundation::Object* object,
                              const foundation::KeyValueChange& change,
                              const foundation::ObservationContext& context) override;

 private:
  SCScannedImageListTVController() = default;
  bool isScanInProgress() const;
  std::size_t pageCount() const;

  std::shared_ptr<SCScannedImageListTV> thumbnailView_;
  std::weak_ptr<SCScanWindowController> scanWindowController_;
  std::weak_ptr<SCScanDocumentManager> observedManager_;
  double rowHeight_ = 16.0;
  bool awake_ = false;
};
