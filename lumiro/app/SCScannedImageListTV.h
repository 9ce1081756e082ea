// The table of the page list in the main window: the header row and one
// thumbnail per page. Forward delete deletes the current page unless a scan
// job runs.
#pragma once

#include <memory>

#include "appkit/table_view.h"

class SCScanWindowController;

class SCScannedImageListTV : public appkit::TableView {
 public:
  using appkit::TableView::TableView;

  // The main window controller (not retained: it holds the window and this
  // table); set by the list controller.
  std::shared_ptr<SCScanWindowController> scanWindowController() const { return scanWindowController_.lock(); }
  void setScanWindowController(const std::weak_ptr<SCScanWindowController>& controller) {
    scanWindowController_ = controller;
  }
  bool allowsVibrancy() const { return false; }

  // Forward delete deletes the current page (not during a scan); every key
  // then goes on to the table's own handling.
  void keyDown(const appkit::Event& event) override;

 private:
  void deleteSelectedItems(SCScanWindowController& controller);

  std::weak_ptr<SCScanWindowController> scanWindowController_;
};
