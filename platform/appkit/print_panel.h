// The print panel: where the user confirms or cancels a print, with the
// options it shows. On screen (a window backend in force) it is a window of
// our views: the destination (a printer of the print system or a PDF file)
// and the options of its mask, which a Print answer writes into the print
// information. Nobody clicks in a headless program: there the panel is put
// to the alert responder in force, as alerts are (scripted in tests, the
// default policy otherwise), with the buttons "Print" (kModalResponseOK)
// and "Cancel" (kModalResponseCancel).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "appkit/modal_response.h"

namespace appkit {

class PrintInfo;
class Window;

enum PrintPanelOptions : unsigned {
  kPrintPanelShowsCopies = 0x01,
  kPrintPanelShowsPageRange = 0x02,
  kPrintPanelShowsPaperSize = 0x04,
  kPrintPanelShowsOrientation = 0x08,
  kPrintPanelShowsScaling = 0x10,
  kPrintPanelShowsPrintSelection = 0x20,
  kPrintPanelShowsPageSetupAccessory = 0x100,
  kPrintPanelShowsPreview = 0x20000,
};

class PrintPanel {
 public:
  static std::shared_ptr<PrintPanel> printPanel() { return std::make_shared<PrintPanel>(); }

  unsigned options() const { return options_; }
  void setOptions(unsigned options) { options_ = options; }
  const std::string& jobStyleHint() const { return hint_; }
  void setJobStyleHint(std::string hint) { hint_ = std::move(hint); }

  // What the panel shows for a print of `pages` pages: the destination, the
  // pages and the options in force.
  static std::string describe(const PrintInfo& info, long pages, unsigned options);

  // The information is changed by the user's choices on screen; it must
  // live until the panel has answered.
  ModalResponse runModalWithPrintInfo(PrintInfo& info, long pages);
  // As a sheet on the window (without one: answered the same way, on
  // screen as a panel of its own); the completion runs from the main run
  // loop, never within the call.
  void beginSheetWithPrintInfo(PrintInfo& info, long pages, const std::shared_ptr<Window>& window,
                               std::function<void(ModalResponse)> completion);

 private:
  unsigned options_ = kPrintPanelShowsCopies | kPrintPanelShowsPageRange;
  std::string hint_;
};

}  // namespace appkit
