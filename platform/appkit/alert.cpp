// Alerts run modally or as sheets, answered by the alert responder in force.
#include "appkit/alert.h"

#include "appkit/alert_responder.h"
#include "appkit/window.h"
#include "foundation/run_loop.h"

namespace appkit {

using foundation::RunLoop;

// The alert's window. It does not count as an application window, so closing
// it never ends the application, and it tells its alert when it is attached.
class Alert::Panel : public Window {
 public:
  explicit Panel(const foundation::Rect& frame) : Window(frame, kWindowStyleTitled) {}
  std::weak_ptr<Alert> alert;

 protected:
  void didAttachAsSheet(Window& parent) override {
    if (auto a = alert.lock()) a->sheetAttached(parent);
  }
  bool countsAsApplicationWindow() const override { return false; }
};

std::shared_ptr<Alert> Alert::create() { return std::shared_ptr<Alert>(new Alert()); }

std::shared_ptr<Alert> Alert::alertWithMessageText(const std::string& messageText, const std::string& defaultButton,
                                                   const std::string& alternateButton,
                                                   const std::string& otherButton,
                                                   const std::string& informativeText) {
  auto alert = create();
  alert->messageText_ = messageText;
  alert->informativeText_ = informativeText;
  alert->buttons_.push_back({defaultButton.empty() ? "OK" : defaultButton, kAlertDefaultReturn});
  if (!alternateButton.empty()) alert->buttons_.push_back({alternateButton, kAlertAlternateReturn});
  if (!otherButton.empty()) alert->buttons_.push_back({otherButton, kAlertOtherReturn});
  return alert;
}

Alert::~Alert() = default;

ModalResponse Alert::addButtonWithTitle(const std::string& title) {
  const ModalResponse code = nextAddedCode_++;
  buttons_.push_back({title, code});
  return code;
}

void Alert::ensureButton() {
  if (buttons_.empty()) addButtonWithTitle("OK");
}

std::shared_ptr<Window> Alert::window() {
  if (!window_) {
    auto panel = Window::make<Panel>(foundation::Rect(0, 0, 420, 150));
    panel->alert = std::static_pointer_cast<Alert>(shared_from_this());
    panel->setReleasedWhenClosed(false);  // the alert owns its panel
    panel->setLevel(kModalPanelWindowLevel);
    window_ = panel;
  }
  return window_;
}

AlertRecord Alert::record(bool sheet, const std::shared_ptr<Window>& parent) const {
  AlertRecord r;
  r.messageText = messageText_;
  r.informativeText = informativeText_;
  r.style = style_;
  r.buttons = buttons_;
  r.sheet = sheet;
  if (parent) r.parentWindowTitle = parent->title();
  return r;
}

ModalResponse Alert::runModal() {
  ensureButton();
  auto answer = alertResponder()->respond(record(false, nullptr));
  return answer.value_or(buttons_.front().returnCode);
}

void Alert::beginSheetModalForWindow(const std::shared_ptr<Window>& window, CompletionHandler completion) {
  beginSheetModalForWindow(
      window,
      [completion = std::move(completion)](Alert&, ModalResponse code, void*) {
        if (completion) completion(code);
      },
      nullptr);
}

void Alert::beginSheetModalForWindow(const std::shared_ptr<Window>& window, SheetEndHandler handler,
                                     void* contextInfo) {
  ensureButton();
  auto self = std::static_pointer_cast<Alert>(shared_from_this());
  if (!window) {
    // No window to attach to: answered the same way, and ended from the run loop.
    auto answer = alertResponder()->respond(record(true, nullptr)).value_or(buttons_.front().returnCode);
    RunLoop::main()->perform(
        [self, handler = std::move(handler), contextInfo, answer] {
          if (handler) handler(*self, answer, contextInfo);
        },
        {foundation::kCommonRunLoopModes});
    return;
  }
  // The completion holds the alert until the sheet has ended.
  window->beginSheet(this->window(), [self, handler = std::move(handler), contextInfo](ModalResponse code) {
    if (handler) handler(*self, code, contextInfo);
  });
}

void Alert::sheetAttached(Window& parent) {
  auto parentPtr = std::static_pointer_cast<Window>(parent.shared_from_this());
  auto answer = alertResponder()->respond(record(true, parentPtr));
  if (!answer) return;  // left showing until someone ends the sheet
  std::weak_ptr<Window> weakParent = parentPtr;
  std::weak_ptr<Window> weakPanel = window_;
  RunLoop::main()->perform(
      [weakParent, weakPanel, code = *answer] {
        auto p = weakParent.lock();
        auto sheet = weakPanel.lock();
        if (p && sheet && p->attachedSheet() == sheet) p->endSheet(sheet, code);
      },
      {foundation::kCommonRunLoopModes});
}

const char* alertStyleName(Alert::Style style) {
  switch (style) {
    case Alert::Style::Warning:
      return "warning";
    case Alert::Style::Informational:
      return "informational";
    case Alert::Style::Critical:
      return "critical";
  }
  return "warning";
}

}  // namespace appkit
