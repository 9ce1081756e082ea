// Alerts: a message, an informative text, a style and buttons with return
// codes, run modally or as a sheet on a window. Nobody clicks in a headless
// program: the alert responder in force (alert_responder.h) chooses the button.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appkit/modal_response.h"
#include "foundation/key_value.h"

namespace appkit {

class Window;
struct AlertRecord;

struct AlertButton {
  std::string title;
  ModalResponse returnCode = 0;
  bool operator==(const AlertButton&) const = default;
};

// Contract.
// - Buttons come in two kinds. alertWithMessageText makes the default,
//   alternate and other buttons, which answer 1, 0 and -1 (an empty default
//   title becomes "OK"; an empty alternate or other title gives no button).
//   addButtonWithTitle adds buttons answering 1000, 1001, ... in the order
//   added. An alert shown without any button gets an "OK" button (1000). The
//   first button is the default one.
// - runModal asks the responder and returns its answer.
// - beginSheetModalForWindow attaches the alert's window to the window as a
//   sheet (queued behind a sheet already attached) and returns. The
//   responder is asked when the sheet is attached; its answer ends the sheet
//   from the main run loop, in any of the common modes (so also while the
//   application waits for a termination reply), never within the call. The
//   end handler runs while the sheet is still attached; the sheet is ordered
//   out after it unless the handler did so. A responder may leave a sheet
//   up: it then ends when someone calls endSheet on the window.
//   Without a window the alert is answered the same way, with no sheet.
// - The alert stays alive until its sheet has ended. The context is handed
//   back as given; it is not retained.
// - Main thread only.
class Alert : public foundation::Object {
 public:
  enum class Style { Warning = 0, Informational = 1, Critical = 2 };
  using SheetEndHandler = std::function<void(Alert& alert, ModalResponse returnCode, void* contextInfo)>;
  using CompletionHandler = std::function<void(ModalResponse returnCode)>;

  static std::shared_ptr<Alert> create();
  static std::shared_ptr<Alert> alertWithMessageText(const std::string& messageText, const std::string& defaultButton,
                                                     const std::string& alternateButton,
                                                     const std::string& otherButton,
                                                     const std::string& informativeText);
  ~Alert() override;

  const std::string& messageText() const { return messageText_; }
  void setMessageText(std::string text) { messageText_ = std::move(text); }
  const std::string& informativeText() const { return informativeText_; }
  void setInformativeText(std::string text) { informativeText_ = std::move(text); }
  Style alertStyle() const { return style_; }
  void setAlertStyle(Style style) { style_ = style; }

  // Adds a button and returns the code it answers.
  ModalResponse addButtonWithTitle(const std::string& title);
  const std::vector<AlertButton>& buttons() const { return buttons_; }

  // The alert's panel, made on first use; the window a sheet attaches.
  std::shared_ptr<Window> window();

  ModalResponse runModal();
  void beginSheetModalForWindow(const std::shared_ptr<Window>& window, SheetEndHandler handler, void* contextInfo);
  void beginSheetModalForWindow(const std::shared_ptr<Window>& window, CompletionHandler completion);

  // What a responder is shown.
  AlertRecord record(bool sheet, const std::shared_ptr<Window>& parent) const;

 private:
  class Panel;
  Alert() = default;
  void ensureButton();
  void sheetAttached(Window& parent);

  std::string messageText_;
  std::string informativeText_;
  Style style_ = Style::Warning;
  std::vector<AlertButton> buttons_;
  ModalResponse nextAddedCode_ = kAlertFirstButtonReturn;
  std::shared_ptr<Window> window_;
};

const char* alertStyleName(Alert::Style style);

}  // namespace appkit
