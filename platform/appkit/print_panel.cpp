// The print panel: on screen a window of our views, headless put to the
// alert responder.
#include "appkit/print_panel.h"

#include <cmath>
#include <vector>

#include "appkit/alert.h"
#include "appkit/application.h"
#include "appkit/button.h"
#include "appkit/pop_up_button.h"
#include "appkit/print_info.h"
#include "appkit/text_field.h"
#include "appkit/view.h"
#include "appkit/window.h"
#include "appkit/window_backend.h"
#include "foundation/run_loop.h"
#include "foundation/standard_paths.h"
#include "foundation/strings.h"

namespace appkit {

namespace {

using foundation::Rect;

// Asks for the print settings and hands back OK or Cancel, by one of two routes picked on whether
// a window backend exists. Without one, the settings become a sentence shown as an alert. With
// one, a PanelWindow lays out rows filled from the print information; its buttons and destination
// menu send action strings back to it, and Print copies the fields into the caller's PrintInfo
// before the answer goes out. The answer leaves through onAnswer, which is set before the window
// is shown and either stops the modal session or ends the sheet.
std::shared_ptr<Alert> panelAlert(const PrintInfo& info, long pages, unsigned options) {
  auto alert = Alert::alertWithMessageText("Print", "Print", "Cancel", "", PrintPanel::describe(info, pages, options));
  alert->setAlertStyle(Alert::Style::Informational);
  return alert;
}

// `name` is the text compared with and stored in the print information; `title` is only what the
// menu shows.
struct Paper {
  const char* name;
  const char* title;
};
// The menu is filled in this order and its selected index is used to read this table again, so an
// entry's position here is also its menu index.
constexpr Paper kPapers[] = {{"iso_a4_210x297mm", "A4"},
                             {"iso_a5_148x210mm", "A5"},
                             {"iso_a3_297x420mm", "A3"},
                             {"na_letter_8.5x11in", "US Letter"},
                             {"na_legal_8.5x14in", "US Legal"}};
// Both the menu title and the mark of PDF output: toPDF() compares the selected title with this
// same text.
constexpr const char* kPDFFileDestination = "PDF File";

// The panel on screen: one row a choice, the buttons at the bottom. The
// choices go into the print information only when Print is chosen.
class PanelWindow : public foundation::Object, public ActionTarget {
 public:
  // Keeps a reference, not a copy, so the print information must outlive the panel.
  explicit PanelWindow(PrintInfo& info) : info_(info) {}
  void build(long pages, unsigned options);

  const std::shared_ptr<Window>& window() const { return window_; }
  // Called once with the answer.
  std::function<void(ModalResponse)> onAnswer;

  // Returns true for the three actions it knows, also when Print was held back, and false for
  // others. Cancel never reaches apply(), so it leaves the print information as it was.
  bool performAction(const std::string& action, foundation::Object*) override {
    if (action == "print:") {
      if (!apply()) return true;  // nothing to print to yet: the panel stays
      answer(kModalResponseOK);
    } else if (action == "cancel:") {
      answer(kModalResponseCancel);
    } else if (action == "destinationChanged:") {
      updatePathField();
    } else {
      return false;
    }
    return true;
  }

 private:
  static constexpr double kWidth = 460, kLabelWidth = 130, kRowHeight = 30;

  // The callback is moved into a local first, so it stays alive while it runs even if the call
  // lets go of the panel that held it.
  void answer(ModalResponse code) {
    if (auto fn = std::move(onAnswer)) fn(code);
  }

  // Steps y_ down one row before placing anything, so afterwards y_ is the bottom of the row just
  // added. Returns the label for callers that must hide it together with its control.
  std::shared_ptr<TextField> addRow(const std::string& title, std::shared_ptr<View> control, double width = 280) {
    y_ -= kRowHeight;
    auto label = TextField::labelWithString(title + ":");
    label->setFrame(Rect(16, y_ + 4, kLabelWidth - 8, 20));
    label->setAlignment(TextAlignment::Right);
    content_->addSubview(label);
    control->setFrame(Rect(kLabelWidth + 16, y_, width, 26));
    content_->addSubview(control);
    return label;
  }
  static std::shared_ptr<TextField> field(const std::string& value) {
    auto f = std::make_shared<TextField>();
    f->setEditable(true);
    f->setBezeled(true);
    f->setStringValue(value);
    return f;
  }

  // Lays out from the top down with y_ as the cursor. A control whose option bit is off is never
  // made and its pointer stays null, which apply() reads as "leave that setting alone".
  void buildRows(long pages, unsigned options) {
    // Rows counted first: the window is as tall as what it shows.
    int rows = 2;  // destination, file
    for (unsigned bit : {kPrintPanelShowsCopies, kPrintPanelShowsPageRange, kPrintPanelShowsPaperSize,
                         kPrintPanelShowsOrientation, kPrintPanelShowsScaling})
      rows += (options & bit) != 0;
    // With copies and page range shown there are 4 rows, so 56 + 120 + 56 = 232. The rows then sit
    // at y 156, 126, 96 and 66, clear of the buttons, which end at 42.
    const double height = 56 + rows * kRowHeight + 56;
    window_ = Window::create(Rect(0, 0, kWidth, height), kWindowStyleTitled);
    window_->setTitle("Print");
    content_ = window_->contentView();
    y_ = height - 12;

    auto heading = TextField::labelWithString(foundation::format("Print %ld page%s", pages, pages == 1 ? "" : "s"));
    y_ -= 28;
    heading->setFrame(Rect(16, y_, kWidth - 32, 22));
    content_->addSubview(heading);
    y_ -= 6;

    destination_ = std::make_shared<PopUpButton>();
    foundation::Error error;
    // The error is not shown: without the print library the list is empty and the PDF item is the
    // only choice.
    for (const auto& name : Printer::printerNames(&error)) destination_->addItemWithTitle(name);
    destination_->addItemWithTitle(kPDFFileDestination);
    // The PDF item is always there, so more than one item means at least one printer. The first
    // printer is selected as a fallback before the information's own or the default printer is
    // tried.
    if (info_.jobDisposition() == PrintJobDisposition::Spool && destination_->numberOfItems() > 1) {
      auto chosen = info_.printer() ? info_.printer() : Printer::defaultPrinter();
      destination_->selectItemAtIndex(0);
      if (chosen) destination_->selectItemWithTitle(chosen->name());
    } else {
      destination_->selectItemWithTitle(kPDFFileDestination);
    }
    destination_->setTarget(shared());
    destination_->setAction("destinationChanged:");
    addRow("Destination", destination_);
    std::string path = info_.jobSavingPath();
    if (path.empty()) path = foundation::standard_paths::homeDirectory() + "/Print.pdf";
    path_ = field(path);
    pathLabel_ = addRow("File", path_);

    if (options & kPrintPanelShowsCopies) {
      copies_ = field(std::to_string(info_.copies()));
      addRow("Copies", copies_, 60);
    }
    if (options & kPrintPanelShowsPageRange) {
      // From and to: empty means from the first or to the last page.
      from_ = field(info_.firstPage() > 0 ? std::to_string(info_.firstPage()) : "");
      to_ = field(info_.lastPage() > 0 ? std::to_string(info_.lastPage()) : "");
      from_->setPlaceholderString("1");
      to_->setPlaceholderString(std::to_string(pages));
      addRow("Pages", from_, 60);
      auto toLabel = TextField::labelWithString("to");
      // Shares the row addRow() just placed, so it must follow at once, while y_ still points
      // there. The first field ends at 206, this label starts at 214 and the second field at 242.
      toLabel->setFrame(Rect(kLabelWidth + 84, y_ + 4, 24, 20));
      content_->addSubview(toLabel);
      to_->setFrame(Rect(kLabelWidth + 112, y_, 60, 26));
      content_->addSubview(to_);
    }
    if (options & kPrintPanelShowsPaperSize) {
      paper_ = std::make_shared<PopUpButton>();
      for (const auto& p : kPapers) paper_->addItemWithTitle(p.title);
      paper_->selectItemAtIndex(0);
      for (long i = 0; i < long(std::size(kPapers)); ++i)
        if (info_.paperName() == kPapers[i].name) paper_->selectItemAtIndex(i);
      addRow("Paper Size", paper_, 160);
    }
    if (options & kPrintPanelShowsOrientation) {
      orientation_ = std::make_shared<PopUpButton>();
      orientation_->addItemsWithTitles({"Portrait", "Landscape"});
      orientation_->selectItemAtIndex(info_.orientation() == PaperOrientation::Landscape ? 1 : 0);
      addRow("Orientation", orientation_, 160);
    }
    if (options & kPrintPanelShowsScaling) {
      // Shown as a whole percentage: a factor of 0.75 appears as 75, and apply() divides by 100
      // again.
      scale_ = field(foundation::format("%.0f", std::round(info_.scalingFactor() * 100)));
      addRow("Scale (%)", scale_, 60);
    }

    auto cancel = std::make_shared<Button>(Rect(kWidth - 216, 14, 96, 28));
    cancel->setTitle("Cancel");
    // Escape presses Cancel, as Return presses Print below.
    cancel->setKeyEquivalent("\x1b");
    cancel->setTarget(shared());
    cancel->setAction("cancel:");
    content_->addSubview(cancel);
    auto print = std::make_shared<Button>(Rect(kWidth - 112, 14, 96, 28));
    print->setTitle("Print");
    print->setKeyEquivalent("\r");
    print->setTarget(shared());
    print->setAction("print:");
    content_->addSubview(print);
  }

  // shared_from_this() throws when no shared_ptr owns the panel yet, so this cannot be used from
  // the constructor.
  std::shared_ptr<foundation::Object> shared() { return shared_from_this(); }

  bool toPDF() const { return destination_->titleOfSelectedItem() == kPDFFileDestination; }
  // Run after building and at each change of destination, so the file row shows only while the PDF
  // item is selected.
  void updatePathField() {
    path_->setHidden(!toPDF());
    pathLabel_->setHidden(!toPDF());
  }

  // A number of the field, when it holds one within the bounds.
  static std::optional<long> number(const std::shared_ptr<TextField>& f, long low, long high) {
    // A null field belongs to a row that was not shown.
    if (!f) return std::nullopt;
    f->validateEditing();
    const std::string text = foundation::trimmed(f->stringValue());
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Text left over after the digits rejects the whole entry, so "12a" gives nothing. A number
    // too big for long comes back from strtol as the largest long, which is above the bounds used
    // here.
    if (*end || v < low || v > high) return std::nullopt;
    return v;
  }

  // Writes the choices into the print information. The only refusal, an empty file name, comes
  // before the first write, so a panel that stays open has changed nothing.
  bool apply() {
    path_->validateEditing();
    if (toPDF()) {
      const std::string path = foundation::trimmed(path_->stringValue());
      if (path.empty()) return false;
      info_.setJobDisposition(PrintJobDisposition::Save);
      info_.setJobSavingPath(path);
    } else {
      info_.setJobDisposition(PrintJobDisposition::Spool);
      info_.setPrinter(Printer::printerWithName(destination_->titleOfSelectedItem()));
    }
    // With no value, from a hidden row or an entry outside 1 to 999, the number of copies stays as
    // it was.
    if (auto copies = number(copies_, 1, 999)) info_.setCopies(int(*copies));
    // from_ and to_ are made together, so testing one is enough. An empty field becomes 0, the
    // open end: "3" and "" give 3 and 0, from page 3 to the last.
    if (from_) info_.setPageRange(number(from_, 1, 1 << 30).value_or(0), number(to_, 1, 1 << 30).value_or(0));
    if (paper_ && paper_->indexOfSelectedItem() >= 0) info_.setPaperName(kPapers[paper_->indexOfSelectedItem()].name);
    if (orientation_)
      info_.setOrientation(orientation_->indexOfSelectedItem() == 1 ? PaperOrientation::Landscape
                                                                     : PaperOrientation::Portrait);
    if (auto scale = number(scale_, 1, 1000)) info_.setScalingFactor(double(*scale) / 100.0);
    return true;
  }

 private:
  PrintInfo& info_;
  std::shared_ptr<Window> window_;
  std::shared_ptr<View> content_;
  // Bottom edge of the last thing placed; it falls as rows are added.
  double y_ = 0;
  std::shared_ptr<PopUpButton> destination_, paper_, orientation_;
  std::shared_ptr<TextField> path_, pathLabel_, copies_, from_, to_, scale_;
};

void PanelWindow::build(long pages, unsigned options) {
  buildRows(pages, options);
  updatePathField();
}

std::shared_ptr<PanelWindow> makePanel(PrintInfo& info, long pages, unsigned options) {
  // Built once it is shared: its controls take it as their target.
  auto panel = std::make_shared<PanelWindow>(info);
  panel->build(pages, options);
  return panel;
}

}  // namespace

// Puts the settings into one sentence, such as: 3 pages on "Office", 2 copies, portrait. Copies,
// paper, orientation and scale appear only when their option bit is set.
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
    // Paper without a name is given by its size in points instead.
    text += ", paper " + (info.paperName().empty() ? foundation::format("%.0f x %.0f pt", s.width, s.height)
                                                   : info.paperName());
  }
  if (options & kPrintPanelShowsOrientation)
    text += info.orientation() == PaperOrientation::Landscape ? ", landscape" : ", portrait";
  if (options & kPrintPanelShowsScaling)
    text += foundation::format(", scale %.0f%%", std::round(info.scalingFactor() * 100));
  return text + ".";
}

ModalResponse PrintPanel::runModalWithPrintInfo(PrintInfo& info, long pages) {
  if (!windowBackend()) return panelAlert(info, pages, options_)->runModal();
  auto panel = makePanel(info, pages, options_);
  auto app = Application::shared();
  // Set before the modal run starts, because a button can only end that run through this callback.
  panel->onAnswer = [app](ModalResponse code) { app->stopModalWithCode(code); };
  const ModalResponse code = app->runModalForWindow(panel->window());
  panel->window()->orderOut();
  // Any code other than OK, however the modal run ended, counts as Cancel.
  return code == kModalResponseOK ? kModalResponseOK : kModalResponseCancel;
}

void PrintPanel::beginSheetWithPrintInfo(PrintInfo& info, long pages, const std::shared_ptr<Window>& window,
                                         std::function<void(ModalResponse)> completion) {
  if (!windowBackend()) {
    panelAlert(info, pages, options_)->beginSheetModalForWindow(window, std::move(completion));
    return;
  }
  // The queued block keeps `this` and the address of `info`, so the print panel object and the
  // print information must both exist until it has run.
  if (!window) {
    // No window to hang on: a panel of its own, answered from the main run loop.
    foundation::RunLoop::main()->perform([this, &info, pages, completion = std::move(completion)] {
      const ModalResponse code = runModalWithPrintInfo(info, pages);
      if (completion) completion(code);
    });
    return;
  }
  auto panel = makePanel(info, pages, options_);
  auto sheet = panel->window();
  // The sheet's end holds the panel until then.
  panel->onAnswer = [weakParent = std::weak_ptr<Window>(window), weakSheet = std::weak_ptr<Window>(sheet)](
                        ModalResponse code) {
    auto parent = weakParent.lock();
    auto s = weakSheet.lock();
    if (parent && s) parent->endSheet(s, code);
  };
  window->beginSheet(sheet, [panel, completion = std::move(completion)](ModalResponse code) {
    // Holds the panel to the end of this block, even if the window drops its completion meanwhile.
    auto keep = panel;
    // From the main run loop, never within the button's click.
    foundation::RunLoop::main()->perform([completion, code] {
      if (completion) completion(code);
    }, {foundation::kCommonRunLoopModes});
  });
}

}  // namespace appkit
