/*
 * Handles forward delete in the page list by asking the document manager to drop the current page;
 * the table's own rows are not touched here.
 */
#include "lumiro/app/SCScannedImageListTV.h"

#include "appkit/event.h"
#include "lumiro/app/SCScanWindowController.h"
#include "lumiro/pages/SCScanDocumentManager.h"

void SCScannedImageListTV::keyDown(const appkit::Event& event) {
  if (appkit::firstCodePoint(event.characters()) == appkit::keys::kForwardDelete)
    if (auto controller = scanWindowController(); controller && !controller->isScanInProgress())
      deleteSelectedItems(*controller);
  appkit::TableView::keyDown(event);
}

// The current page leaves the list (its neighbour becomes current).
void SCScannedImageListTV::deleteSelectedItems(SCScanWindowController& controller) {
  auto manager = controller.documentManager();
  // With no manager or no current page, the key deletes nothing.
  if (!manager || !manager->currentDocument()) return;
  manager->deleteDocuments({manager->currentDocument()});
}
