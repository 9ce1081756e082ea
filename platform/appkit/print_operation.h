// Print operations: a view's pages drawn into a PDF document, one sheet
// each, after the print panel, then saved as a file or handed to a printer.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "appkit/print_info.h"
#include "appkit/print_panel.h"
#include "foundation/error.h"
#include "foundation/geometry.h"
#include "foundation/key_value.h"

namespace appkit {

class View;
class Window;

// Contract.
// - Pages: a view that knows its page range lays out its own sheets. For
//   each page n of the range (cut to the print information's first and
//   last page) rectForPage(n) is asked just before the page is drawn; that
//   part of the view goes onto the sheet unscaled, its top left at the top
//   left of the imageable bounds (centred in them, in each direction the
//   print information centres, when it is smaller). The scaling factor is
//   the view's to apply. Any other view (or the rectangle of a PDF
//   operation) is paginated here: scaled by the scaling factor, shrunk to
//   fit where the pagination is Fit, cut into pages of the area within the
//   margins where it is Automatic (rows from the top, left to right), and
//   placed like the pages above.
// - The PDF's sheets have the print information's paper size.
// - A run ends in one of three ways: printed (true); cancelled in the
//   print panel or by the Cancel disposition (false, no error); failed
//   (false, and error() says why: kPrintingUnavailableError without the
//   CUPS library, kPrintingNoPrinterError without a printer,
//   kPrintingJobRefusedError when the printer refuses the job,
//   kPrintingNothingToPrintError for a view without pages,
//   kPrintingOutputError when the PDF could not be made or saved). A
//   failure is also put to the alert responder when the operation shows
//   its panels.
// - While pages are drawn, currentOperation() is this operation.
// - Main thread only; one run at a time per operation.
class PrintOperation : public foundation::Object {
 public:
  using DidRun = std::function<void(PrintOperation& operation, bool success)>;

  // The print information is copied from the shared one when none is given.
  static std::shared_ptr<PrintOperation> printOperationWithView(std::shared_ptr<View> view,
                                                                std::shared_ptr<PrintInfo> printInfo = nullptr);
  // The rectangle of the view (its bounds when empty) into a PDF file at
  // path, without panels.
  static std::shared_ptr<PrintOperation> PDFOperationWithView(std::shared_ptr<View> view, const foundation::Rect& rect,
                                                              const std::string& path,
                                                              std::shared_ptr<PrintInfo> printInfo = nullptr);
  static std::shared_ptr<PrintOperation> currentOperation();
  ~PrintOperation() override;

  const std::shared_ptr<View>& view() const { return view_; }
  const std::shared_ptr<PrintInfo>& printInfo() const { return info_; }
  void setPrintInfo(std::shared_ptr<PrintInfo> info);
  const std::shared_ptr<PrintPanel>& printPanel() const { return panel_; }
  void setPrintPanel(std::shared_ptr<PrintPanel> panel);
  bool showsPrintPanel() const { return showsPrintPanel_; }
  void setShowsPrintPanel(bool shows) { showsPrintPanel_ = shows; }
  bool showsProgressPanel() const { return showsProgressPanel_; }
  void setShowsProgressPanel(bool shows) { showsProgressPanel_ = shows; }
  // The job's name at the printer; the view's window title, else "Untitled".
  std::string jobTitle() const;
  void setJobTitle(std::string title) { jobTitle_ = std::move(title); }

  // The page being drawn (0 outside drawing) and how many the last run had.
  long currentPage() const { return currentPage_; }
  long pageCount() const { return pageCount_; }

  bool runOperation();
  // The panel as a sheet on the window; didRun is called from the main run
  // loop once the operation has ended (after the failure's alert, if any).
  void runOperationModalForWindow(const std::shared_ptr<Window>& window, DidRun didRun);
  // Lets go of what the last run made (the PDF).
  void cleanUpOperation();

  const std::optional<foundation::Error>& error() const { return error_; }
  // The number the printer gave a spooled job.
  std::optional<int> jobNumber() const { return jobNumber_; }
  // The PDF of the last run, until cleanUpOperation.
  const std::string& PDFData() const { return pdf_; }

 private:
  struct Page;
  PrintOperation(std::shared_ptr<View> view, std::shared_ptr<PrintInfo> info);
  // The pages to print now (a view laying out its own gets its rectangles
  // later) and how many there are.
  std::vector<Page> paginate(bool& ownPages);
  long countPages();
  bool produce();
  bool fail(foundation::Error error);
  void presentFailure(const std::shared_ptr<Window>& window, std::function<void()> then);

  std::shared_ptr<View> view_;
  std::shared_ptr<PrintInfo> info_;
  std::shared_ptr<PrintPanel> panel_ = PrintPanel::printPanel();
  bool showsPrintPanel_ = true;
  bool showsProgressPanel_ = true;
  std::string jobTitle_;
  std::optional<foundation::Rect> insideRect_;  // of a PDF operation
  long currentPage_ = 0;
  long pageCount_ = 0;
  bool running_ = false;
  std::optional<foundation::Error> error_;
  std::optional<int> jobNumber_;
  std::string pdf_;
};

}  // namespace appkit
