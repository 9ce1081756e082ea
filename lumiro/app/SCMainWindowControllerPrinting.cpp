// Printing the pages of the main window: one sheet a page, in list order,
// each image fitted to the printable area and centred, through the print
// panel shown as a sheet on the main window.
#include <memory>

#include "appkit/print_info.h"
#include "appkit/print_operation.h"
#include "appkit/print_panel.h"
#include "lumiro/app/SCMainWindowController.h"
#include "lumiro/pages/SCImage.h"
#include "lumiro/pages/SCImageGenerator.h"
#include "lumiro/pages/SCPrintView.h"
#include "lumiro/pages/SCScanDocument.h"
#include "lumiro/pages/SSLog.h"

namespace {

// Copies, page range, paper size, orientation, scaling and the preview.
constexpr unsigned kSCPrintPanelOptions = appkit::kPrintPanelShowsCopies | appkit::kPrintPanelShowsPageRange |
                                          appkit::kPrintPanelShowsPaperSize | appkit::kPrintPanelShowsOrientation |
                                          appkit::kPrintPanelShowsScaling | appkit::kPrintPanelShowsPreview;
static_assert(kSCPrintPanelOptions == 0x2001F);

}  // namespace

void SCMainWindowController::print(const void*) {
  hideSidebarPanel();
  resetImageEditing();
  if (!documentManager_ || documentManager_->scanDocuments().empty()) return;

  auto printView = std::make_shared<SCPrintView>(foundation::Rect());
  for (const auto& document : documentManager_->scanDocuments()) {
    auto image = SCImageGenerator::createImageForPrintingFromDocument(document);
    auto representation = image ? image->CIImageRepresentation() : nullptr;
    if (!representation) {
      // A page that cannot be drawn leaves a gap in the job; say which one.
      SSLog(3, "The page %@ could not be rendered for printing",
            document ? document->description() : std::string("(none)"));
      continue;
    }
    printView->addPage(std::move(representation));
  }

  auto printPanel = appkit::PrintPanel::printPanel();
  printPanel->setOptions(kSCPrintPanelOptions);
  auto operation = appkit::PrintOperation::printOperationWithView(printView);
  auto& info = *operation->printInfo();
  info.setHorizontalPagination(appkit::PrintingPaginationMode::Fit);
  info.setVerticalPagination(appkit::PrintingPaginationMode::Fit);
  info.setHorizontallyCentered(true);
  info.setVerticallyCentered(true);
  operation->setPrintPanel(printPanel);
  operation->setShowsPrintPanel(true);

  std::weak_ptr<SCMainWindowController> weak = self();
  operation->runOperationModalForWindow(window_, [weak](appkit::PrintOperation& op, bool success) {
    if (auto strong = weak.lock())
      strong->printOperationDidRun(op, success, nullptr);
    else
      op.cleanUpOperation();
  });
}

void SCMainWindowController::printOperationDidRun(appkit::PrintOperation& operation, bool, void*) {
  operation.cleanUpOperation();
}
