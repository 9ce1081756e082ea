// Print information: the paper, its orientation and margins, how a view is
// laid out on the sheets, the scaling factor, copies and pages, and where
// the job goes (a printer, or a PDF file).
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>

#include "appkit/printer.h"
#include "foundation/error.h"
#include "foundation/geometry.h"
#include "foundation/value.h"

namespace appkit {

// The entry of the print information's dictionary that scales the drawing.
extern const char* const kPrintScalingFactor;  // "NSPrintScalingFactor"

enum class PaperOrientation { Portrait = 0, Landscape = 1 };
enum class PrintingPaginationMode { Automatic = 0, Fit = 1, Clip = 2 };
enum class PrintJobDisposition {
  Spool,   // to the printer
  Save,    // as a PDF file at jobSavingPath
  Cancel,  // nothing is printed
};

// Contract.
// - Paper sizes are points, width by height as the sheet is oriented:
//   changing the orientation turns the size. Known paper names set the size
//   ("iso_a4_210x297mm", "iso_a5_148x210mm", "iso_a3_297x420mm",
//   "na_letter_8.5x11in", "na_legal_8.5x14in"); the default is A4 portrait.
// - Margins (72 left and right, 90 top and bottom by default) lay out views
//   that do not paginate themselves; the imageable bounds are where the
//   destination can print: the paper less the printer's unprintable edges
//   once they are known (takePrinterMargins), else the whole paper.
// - The dictionary holds kPrintScalingFactor (1.0 unless set) and whatever
//   else callers store; scalingFactor() reads it as a number.
class PrintInfo {
 public:
  PrintInfo();
  PrintInfo(const PrintInfo&) = default;
  PrintInfo& operator=(const PrintInfo&) = default;

  // The information new print operations start from (a copy each).
  static std::shared_ptr<PrintInfo> sharedPrintInfo();
  static void setSharedPrintInfo(std::shared_ptr<PrintInfo> info);
  std::shared_ptr<PrintInfo> copy() const { return std::make_shared<PrintInfo>(*this); }

  foundation::Dictionary& dictionary() { return dictionary_; }
  const foundation::Dictionary& dictionary() const { return dictionary_; }
  double scalingFactor() const;
  void setScalingFactor(double factor);

  const std::string& paperName() const { return paperName_; }
  // False for a name that is not known (nothing changes then).
  bool setPaperName(const std::string& name);
  foundation::Size paperSize() const { return paperSize_; }
  // A size of its own: the name becomes empty.
  void setPaperSize(foundation::Size size);
  PaperOrientation orientation() const { return orientation_; }
  void setOrientation(PaperOrientation orientation);

  double leftMargin() const { return left_; }
  double rightMargin() const { return right_; }
  double topMargin() const { return top_; }
  double bottomMargin() const { return bottom_; }
  void setLeftMargin(double m) { left_ = m; }
  void setRightMargin(double m) { right_ = m; }
  void setTopMargin(double m) { top_ = m; }
  void setBottomMargin(double m) { bottom_ = m; }

  PrintingPaginationMode horizontalPagination() const { return horizontalPagination_; }
  void setHorizontalPagination(PrintingPaginationMode mode) { horizontalPagination_ = mode; }
  PrintingPaginationMode verticalPagination() const { return verticalPagination_; }
  void setVerticalPagination(PrintingPaginationMode mode) { verticalPagination_ = mode; }
  bool isHorizontallyCentered() const { return horizontallyCentered_; }
  void setHorizontallyCentered(bool centred) { horizontallyCentered_ = centred; }
  bool isVerticallyCentered() const { return verticallyCentered_; }
  void setVerticallyCentered(bool centred) { verticallyCentered_ = centred; }

  int copies() const { return copies_; }
  void setCopies(int copies) { copies_ = copies < 1 ? 1 : copies; }
  // Pages to print, from 1; 0 for the first or the last page of the view.
  long firstPage() const { return firstPage_; }
  long lastPage() const { return lastPage_; }
  void setPageRange(long first, long last);

  PrintJobDisposition jobDisposition() const { return disposition_; }
  void setJobDisposition(PrintJobDisposition disposition) { disposition_ = disposition; }
  const std::string& jobSavingPath() const { return savingPath_; }
  void setJobSavingPath(std::string path) { savingPath_ = std::move(path); }
  // The printer of a spooled job; none means the default printer.
  const std::shared_ptr<Printer>& printer() const { return printer_; }
  void setPrinter(std::shared_ptr<Printer> printer);

  // In the paper's coordinates: y-up points from the sheet's lower left.
  foundation::Rect imageablePageBounds() const;
  // The unprintable edges of a printer's paper (as the sheet is upright),
  // used for the imageable bounds from now on.
  void takePrinterMargins(const Printer::Media& media);

 private:
  foundation::Dictionary dictionary_;
  std::string paperName_;
  foundation::Size paperSize_;
  PaperOrientation orientation_ = PaperOrientation::Portrait;
  double left_ = 72, right_ = 72, top_ = 90, bottom_ = 90;
  PrintingPaginationMode horizontalPagination_ = PrintingPaginationMode::Automatic;
  PrintingPaginationMode verticalPagination_ = PrintingPaginationMode::Automatic;
  bool horizontallyCentered_ = true;
  bool verticallyCentered_ = true;
  int copies_ = 1;
  long firstPage_ = 0;
  long lastPage_ = 0;
  PrintJobDisposition disposition_ = PrintJobDisposition::Spool;
  std::string savingPath_;
  std::shared_ptr<Printer> printer_;
  // Unprintable edges of the upright sheet: left, right, top, bottom.
  std::optional<std::array<double, 4>> printerMargins_;
};

}  // namespace appkit
