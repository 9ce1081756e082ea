// The print panel, put to the alert responder.
#include "appkit/print_panel.h"

#include <cmath>

#include "appkit/alert.h"
#include "appkit/print_info.h"
#include "foundation/strings.h"

namespace appkit {

namespace {

std::shared_ptr<Alert> panelAlert(const PrintInfo& info, long pages, unsigned options) {
  auto alert = Alert::alertWithMessageText("Print", "Print", "Cancel", "", PrintPanel::describe(info, pages, options));
  alert->setAlertStyle(Alert::Style::Informational);
  return alert;
}

}  // namespace

std::string PrintPanel::describe(const PrintInfo& info, long pages, unsigned options) {
  std::string where;
  switch (info.jobDisposition()) {
    case PrintJobDisposition::Save:
      where = "to the PDF file \"" + info.jobSavingPath() + "\"";
      break;
    case PrintJobDisposition::Cancel:
      where = "nowhere";
      break;
    case PrintJobDisposition::Spool:
      where = info.printer() ? "on \"" + info.printer()->name() + "\"" : "on the default printer";
      break;
  }
  std::string text = foundation::format("%ld page%s %s", pages, pages == 1 ? "" : "s", where.c_str());
  if (options & kPrintPanelShowsCopies) text += foundation::format(", %d cop%s", info.copies(), info.copies() == 1 ? "y" : "ies");
  if (options & kPrintPanelShowsPaperSize) {
    const auto s = info.paperSize();
    text += ", paper " + (info.paperName().empty() ? foundation::format("%.0f x %.0f pt", s.width, s.height)
                                                   : info.paperName());
  }
  if (options & kPrintPanelShowsOrientation)
    text += info.orientation() == PaperOrientation::Landscape ? ", landscape" : ", portrait";
  if (options & kPrintPanelShowsScaling)
    text += foundation::format(", scale %.0f%%", std::round(info.scalingFactor() * 100));
  return text + ".";
}

ModalResponse PrintPanel::runModalWithPrintInfo(const PrintInfo& info, long pages) {
  return panelAlert(info, pages, options_)->runModal();
}

void PrintPanel::beginSheetWithPrintInfo(const PrintInfo& info, long pages, const std::shared_ptr<Window>& window,
                                         std::function<void(ModalResponse)> completion) {
  panelAlert(info, pages, options_)->beginSheetModalForWindow(window, std::move(completion));
}

}  // namespace appkit
