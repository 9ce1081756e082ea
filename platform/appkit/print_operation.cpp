// Print operations: pagination, drawing the sheets into a PDF, the print
// panel before and the failure alert after, and the PDF's destination.
#include "appkit/print_operation.h"

#include <algorithm>
#include <cmath>

#include "appkit/alert.h"
#include "appkit/errors.h"
#include "appkit/graphics_context.h"
#include "appkit/printer.h"
#include "appkit/view.h"
#include "appkit/view_rendering.h"
#include "appkit/window.h"
#include "foundation/affine_transform.h"
#include "foundation/property_list.h"
#include "foundation/run_loop.h"

namespace appkit {

using foundation::AffineTransform;
using foundation::Rect;
using foundation::Size;

namespace {
// Cuts a view into sheets, draws them into a PDF in memory and then saves that or hands it to a
// printer. Both ways of running, blocking and as a sheet on a window, may ask the print panel
// first and then go through produce(), which settles the destination, paginates, draws and
// delivers in that order. Failures are kept in error_, while a cancelled run leaves it empty, and
// that is how the two are told apart. running_ spans the whole run, panels and alerts included.
std::weak_ptr<PrintOperation> gCurrent;
}  // namespace

// One sheet: the part of the view it shows and where that goes.
struct PrintOperation::Page {
  long number = 0;
  // Empty for a view that lays out its own pages, until produce() asks for it.
  Rect rect;
  AffineTransform placement;  // view coordinates → the sheet's
};

std::shared_ptr<PrintOperation> PrintOperation::printOperationWithView(std::shared_ptr<View> view,
                                                                       std::shared_ptr<PrintInfo> printInfo) {
  return std::shared_ptr<PrintOperation>(new PrintOperation(std::move(view), std::move(printInfo)));
}

std::shared_ptr<PrintOperation> PrintOperation::PDFOperationWithView(std::shared_ptr<View> view, const Rect& rect,
                                                                     const std::string& path,
                                                                     std::shared_ptr<PrintInfo> printInfo) {
  auto operation = printOperationWithView(std::move(view), std::move(printInfo));
  // A print information passed in is held, not copied, so these settings land in the caller's
  // object.
  operation->info_->setJobDisposition(PrintJobDisposition::Save);
  operation->info_->setJobSavingPath(path);
  operation->showsPrintPanel_ = false;
  operation->showsProgressPanel_ = false;
  // Left unset for an empty rectangle; paginate() then takes the view's bounds as they are when it
  // runs.
  if (!rect.isEmpty()) operation->insideRect_ = rect.standardized();
  return operation;
}

PrintOperation::PrintOperation(std::shared_ptr<View> view, std::shared_ptr<PrintInfo> info)
    : view_(std::move(view)), info_(info ? std::move(info) : PrintInfo::sharedPrintInfo()->copy()) {}

PrintOperation::~PrintOperation() = default;

std::shared_ptr<PrintOperation> PrintOperation::currentOperation() { return gCurrent.lock(); }

void PrintOperation::setPrintInfo(std::shared_ptr<PrintInfo> info) {
  // Null is ignored because info_ is dereferenced without a check throughout.
  if (info) info_ = std::move(info);
}

void PrintOperation::setPrintPanel(std::shared_ptr<PrintPanel> panel) {
  if (panel) panel_ = std::move(panel);
}

std::string PrintOperation::jobTitle() const {
  if (!jobTitle_.empty()) return jobTitle_;
  if (view_)
    if (auto w = view_->window(); w && !w->title().empty()) return w->title();
  return "Untitled";
}

namespace {

// Where a part of the view (rect, scaled) goes on the sheet: its top left
// at the area's top left, or centred in the area where asked and smaller.
AffineTransform placement(const Rect& rect, bool flipped, double scale, const Rect& area, bool centreAcross,
                          bool centreDown) {
  const double w = rect.width() * scale, h = rect.height() * scale;
  double left = area.minX(), top = area.maxY();
  if (centreAcross && w < area.width()) left += (area.width() - w) / 2;
  if (centreDown && h < area.height()) top -= (area.height() - h) / 2;
  // Both branches bring the part's top left to the origin, scale, then move it to (left, top). In
  // a flipped view the top is minY and y has to be mirrored for the y-up sheet. For a part 50 by
  // 20 at scale 2 in an area from y 90 to 290, centred down, h is 40 and top is 290 - 80 = 210,
  // which leaves 80 above and below.
  if (flipped)
    return AffineTransform::makeTranslation(-rect.minX(), -rect.minY()).scaledBy(scale, -scale).translatedBy(left, top);
  return AffineTransform::makeTranslation(-rect.minX(), -rect.maxY()).scaledBy(scale, scale).translatedBy(left, top);
}

}  // namespace

// Runs before the panel to count pages and again in produce(), so it must follow the print
// information as it is at each call.
std::vector<PrintOperation::Page> PrintOperation::paginate(bool& ownPages) {
  std::vector<Page> pages;
  ownPages = false;
  if (!view_) return pages;
  PageRange range;
  if ((ownPages = view_->knowsPageRange(range))) {
    // Their rectangles are asked for as each page is drawn.
    for (long n = range.location; n < range.location + range.length; ++n) pages.push_back({n, {}, {}});
  } else {
    const Rect v = insideRect_.value_or(view_->bounds());
    const Rect imageable = info_->imageablePageBounds();
    const Rect paper({0, 0}, info_->paperSize());
    Rect area = Rect(info_->leftMargin(), info_->bottomMargin(),
                     paper.width() - info_->leftMargin() - info_->rightMargin(),
                     paper.height() - info_->topMargin() - info_->bottomMargin())
                    .intersection(imageable);
    // Margins that leave nothing printable are dropped in favour of the imageable bounds.
    if (area.isEmpty()) area = imageable;
    if (v.isEmpty() || area.isEmpty()) return pages;
    double scale = info_->scalingFactor();
    // Fit only ever shrinks, and the height is tested with the scale the width has already
    // reduced. A view of 1000 by 3000 in an area of 500 by 750 goes from 1 to 0.5 for the width,
    // then to 0.25 for the height.
    if (info_->horizontalPagination() == PrintingPaginationMode::Fit && v.width() * scale > area.width())
      scale = area.width() / v.width();
    if (info_->verticalPagination() == PrintingPaginationMode::Fit && v.height() * scale > area.height())
      scale = area.height() / v.height();
    // The size of one page's area in view coordinates, which is what the view is cut by.
    const double pw = area.width() / scale, ph = area.height() / scale;
    const bool across = info_->horizontalPagination() == PrintingPaginationMode::Automatic;
    const bool down = info_->verticalPagination() == PrintingPaginationMode::Automatic;
    // The small subtraction keeps rounding from adding an empty column: a quotient of 2.0000000001
    // gives 2, not 3. A view 1000 wide with pw 450 gives 3 columns, 450, 450 and 100 wide. Without
    // Automatic there is one column, and under Clip whatever lies beyond pw is not printed.
    const long columns = across ? std::max(1L, static_cast<long>(std::ceil(v.width() / pw - 1e-9))) : 1;
    const long rows = down ? std::max(1L, static_cast<long>(std::ceil(v.height() / ph - 1e-9))) : 1;
    const bool flipped = view_->isFlipped();
    long n = 1;
    for (long r = 0; r < rows; ++r)
      for (long c = 0; c < columns; ++c, ++n) {
        const double x = v.minX() + c * pw;
        const double w = std::min(pw, v.maxX() - x);
        Rect part;
        if (flipped) {
          const double y = v.minY() + r * ph;
          part = Rect(x, y, w, std::min(ph, v.maxY() - y));
        } else {
          // Rows are counted down from maxY, since y grows upwards here. With a height of 1000 and
          // ph 400 the tops are at 1000, 600 and 200, and the last row is only 200 high.
          const double top = v.maxY() - r * ph;
          const double h = std::min(ph, top - v.minY());
          part = Rect(x, top - h, w, h);
        }
        // Centred only in a direction with a single page; otherwise a narrower last column would
        // be shifted out of line with the others.
        pages.push_back({n, part,
                         placement(part, flipped, scale, area, info_->isHorizontallyCentered() && columns == 1,
                                   info_->isVerticallyCentered() && rows == 1)});
      }
  }
  // Cut after numbering, so pages 2 to 3 of five keep the numbers 2 and 3.
  std::erase_if(pages, [&](const Page& p) {
    return (info_->firstPage() > 0 && p.number < info_->firstPage()) ||
           (info_->lastPage() > 0 && p.number > info_->lastPage());
  });
  return pages;
}

// Counts with the print information as it stands; produce() may arrive at another number after the
// panel or the printer's margins have changed it.
long PrintOperation::countPages() {
  bool ownPages = false;
  return static_cast<long>(paginate(ownPages).size());
}

bool PrintOperation::fail(foundation::Error error) {
  error_ = std::move(error);
  return false;
}

bool PrintOperation::produce() {
  // Results of an earlier run are cleared first, so the Cancel disposition below returns false
  // with no error set.
  error_.reset();
  jobNumber_.reset();
  pdf_.clear();
  pageCount_ = 0;
  if (!view_) return fail(appkitError(kPrintingNothingToPrintError, "There is nothing to print."));
  if (info_->jobDisposition() == PrintJobDisposition::Cancel) return false;

  // The destination first: its margins decide where the pages go.
  std::shared_ptr<Printer> printer;
  if (info_->jobDisposition() == PrintJobDisposition::Spool) {
    foundation::Error error;
    printer = info_->printer() ? info_->printer() : Printer::defaultPrinter(&error);
    if (!printer) return fail(error);
    // Has to come before the imageable bounds are read and the pages are cut, as both depend on
    // these margins.
    if (auto media = printer->defaultMedia()) info_->takePrinterMargins(*media);
  } else if (info_->jobSavingPath().empty()) {
    return fail(appkitError(kPrintingOutputError, "No file was named to save the PDF in."));
  }

  const Rect imageable = info_->imageablePageBounds();
  bool ownPages = false;
  std::vector<Page> pages = paginate(ownPages);
  if (pages.empty()) return fail(appkitError(kPrintingNothingToPrintError, "The document has no pages to print."));

  {
    auto self = std::static_pointer_cast<PrintOperation>(shared_from_this());
    // Kept so that an operation run while another one is drawing gives currentOperation() back to
    // it afterwards.
    auto previous = gCurrent;
    gCurrent = self;
    PDFDocument pdf;
    for (auto& page : pages) {
      currentPage_ = page.number;
      if (ownPages) {
        // Asked for only now, with currentPage_ and currentOperation() already set, so the view
        // can consult both. The scale is 1, and the margins of the print information play no part.
        page.rect = view_->rectForPage(page.number);
        page.placement = placement(page.rect.standardized(), view_->isFlipped(), 1, imageable,
                                   info_->isHorizontallyCentered(), info_->isVerticallyCentered());
      }
      auto sheet = pdf.beginPage(info_->paperSize());
      if (!sheet) break;
      // An empty rectangle still yields a sheet, left blank and counted.
      if (!page.rect.isEmpty()) {
        sheet->concat(page.placement);
        drawView(*view_, page.rect.standardized(), *sheet, false);
      }
      sheet.reset();
      pdf.endPage();
      ++pageCount_;
    }
    currentPage_ = 0;
    gCurrent = previous;
    foundation::Error error;
    if (!pdf.finish(&error))
      return fail(appkitError(kPrintingOutputError, "The pages could not be made into a PDF.",
                              std::make_shared<foundation::Error>(error)));
    // Stored before delivery, so PDFData() has the document even when saving or spooling then
    // fails.
    pdf_ = pdf.data();
  }

  if (info_->jobDisposition() == PrintJobDisposition::Save) {
    foundation::Error error;
    if (!foundation::writeFileAtomically(info_->jobSavingPath(), pdf_.data(), pdf_.size(), &error))
      return fail(appkitError(kPrintingOutputError, "The PDF could not be saved as \"" + info_->jobSavingPath() + "\".",
                              std::make_shared<foundation::Error>(error)));
    return true;
  }
  // Only a spooled job gets here, with a printer that was checked above.
  foundation::Error error;
  jobNumber_ = printer->printPDF(pdf_, jobTitle(), info_->copies(), &error);
  if (!jobNumber_) return fail(error);
  return true;
}

namespace {

std::shared_ptr<Alert> failureAlert(const foundation::Error& error) {
  auto alert = Alert::alertWithMessageText("The document could not be printed.", "OK", "", "",
                                           error.localizedDescription());
  alert->setAlertStyle(Alert::Style::Critical);
  return alert;
}

}  // namespace

void PrintOperation::presentFailure(const std::shared_ptr<Window>& window, std::function<void()> then) {
  // Without an error, or with both panels turned off, then runs at once; otherwise it waits for
  // the alert to be dismissed.
  if (!error_ || !(showsPrintPanel_ || showsProgressPanel_)) {
    then();
    return;
  }
  failureAlert(*error_)->beginSheetModalForWindow(window, [then = std::move(then)](ModalResponse) { then(); });
}

bool PrintOperation::runOperation() {
  if (running_) return false;
  running_ = true;
  // Keeps the operation alive if its last outside reference goes away while a panel is up.
  auto self = shared_from_this();
  bool ok = false;
  // The pages are counted only when the panel is shown.
  if (!showsPrintPanel_ || panel_->runModalWithPrintInfo(*info_, countPages()) == kModalResponseOK) {
    ok = produce();
    if (!ok && error_ && (showsPrintPanel_ || showsProgressPanel_)) failureAlert(*error_)->runModal();
  } else {
    // Cancelled: an error left from an earlier run must not pass for this one's.
    error_.reset();
  }
  running_ = false;
  return ok;
}

void PrintOperation::runOperationModalForWindow(const std::shared_ptr<Window>& window, DidRun didRun) {
  auto self = std::static_pointer_cast<PrintOperation>(shared_from_this());
  if (running_) {
    // Put off to the run loop, so that didRun is not called before this method has returned.
    // running_ is left alone, as it belongs to the run in progress.
    foundation::RunLoop::main()->perform([self, didRun] {
      if (didRun) didRun(*self, false);
    });
    return;
  }
  running_ = true;
  // The single end of a started run. running_ is cleared before didRun, which may therefore start
  // the operation again.
  auto finish = [self, didRun](bool ok) {
    self->running_ = false;
    if (didRun) didRun(*self, ok);
  };
  auto print = [self, window, finish] {
    const bool ok = self->produce();
    if (ok)
      finish(true);
    else
      self->presentFailure(window, [finish] { finish(false); });
  };
  if (!showsPrintPanel_) {
    // Without a panel the work is still queued, in the common modes, so the caller gets control
    // back before anything is drawn.
    foundation::RunLoop::main()->perform(print, {foundation::kCommonRunLoopModes});
    return;
  }
  panel_->beginSheetWithPrintInfo(*info_, countPages(), window, [self, print, finish](ModalResponse code) {
    if (code == kModalResponseOK) {
      print();
    } else {
      self->error_.reset();
      finish(false);
    }
  });
}

void PrintOperation::cleanUpOperation() {
  pdf_.clear();
  // clear() alone may keep the buffer allocated; this asks for the memory back.
  pdf_.shrink_to_fit();
  if (gCurrent.lock().get() == this) gCurrent.reset();
}

}  // namespace appkit
