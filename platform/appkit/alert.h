// Alerts: a message, an informative text, a style and buttons with return
// codes, run modally or as a sheet on a window. On screen the alert is a
// window of drawn views that the user answers; in a headless program nobody
// clicks, and the alert responder in force (alert_responder.h) chooses.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "appkit/modal_response.h"
#include "foundation/key_value.h"

namespace appkit {

class Image;
class Window;
struct AlertRecord;

struct AlertButton {
  std::string title;
  ModalResponse returnCode = 0;
  // Set by setKeyEquivalentOfButton; empty takes the usual key (see below).
  std::string keyEquivalent;
  bool operator==(const AlertButton&) const = default;
};

// Contract.
// - Buttons come in two kinds. alertWithMessageText makes the default,
//   alternate and other buttons, which answer 1, 0 and -1 (an empty default
//   title becomes "OK"; an empty alternate or other title gives no button).
//   addButtonWithTitle adds buttons answering 1000, 1001, ... in the order
//   added. An alert shown without any button gets an "OK" button (1000). The
//   first button is the default one.
// - Who answers: a responder set with setAlertResponder always does; else,
//   with a window backend on screen, the user does, in the alert's window;
//   else the headless default policy does.
// - On screen the panel shows the style's icon, the message in bold, the
//   informative text and the buttons in a row from the right: the first
//   button rightmost, each next one to its left, and the other button (-1)
//   at the far left. Return presses the first button; Escape presses the
//   button given that key, else the one titled "Cancel", else the other
//   button.
// - runModal asks the responder and returns its answer; on screen it shows
//   the panel as a modal window (the backend draws it over the key window)
//   and runs the main run loop in the modal-panel mode until a button is
//   pressed (kModalResponseAbort when the application terminates meanwhile).
// - beginSheetModalForWindow attaches the alert's window to the window as a
//   sheet (queued behind a sheet already attached) and returns. The
//   responder is asked when the sheet is attached; its answer ends the sheet
//   from the main run loop, in any of the common modes (so also while the
//   application waits for a termination reply), never within the call. The
//   end handler runs while the sheet is still attached; the sheet is ordered
//   out after it unless the handler did so. A responder may leave a sheet
//   up: it then ends when someone calls endSheet on the window. On screen
//   the sheet stays until a button ends it.
//   Without a window the alert is answered the same way, with no sheet (on
//   screen: run modally from the main run loop).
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
  // The picture beside the texts; without one, the style's (the
  // application's icon, an information disc, a caution triangle).
  const std::shared_ptr<Image>& icon() const { return icon_; }
  void setIcon(std::shared_ptr<Image> icon) { icon_ = std::move(icon); }

  // Adds a button and returns the code it answers.
  ModalResponse addButtonWithTitle(const std::string& title);
  const std::vector<AlertButton>& buttons() const { return buttons_; }
  // The key that presses the button answering `code` ("\r", "\x1b", a
  // character); false when there is no such button.
  bool setKeyEquivalentOfButton(ModalResponse code, std::string keyEquivalent);
  // The key that presses each button on screen, in the order of buttons().
  std::vector<std::string> buttonKeyEquivalents() const;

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
  // The panel with the alert's views, sized to them.
  std::shared_ptr<Panel> preparedPanel();
  // A button of the shown panel was pressed.
  void buttonPressed(ModalResponse code);
  bool modalRunning_ = false;

  std::string messageText_;
  std::string informativeText_;
  Style style_ = Style::Warning;
  std::shared_ptr<Image> icon_;
  std::vector<AlertButton> buttons_;
  ModalResponse nextAddedCode_ = kAlertFirstButtonReturn;
  std::shared_ptr<Window> window_;
};

const char* alertStyleName(Alert::Style style);

}  // namespace appkit
