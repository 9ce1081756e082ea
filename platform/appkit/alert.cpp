// Alerts run modally or as sheets: on screen as windows of drawn views, else
// answered by the alert responder in force.
#include "appkit/alert.h"

#include <algorithm>
#include <cmath>

#include "appkit/alert_responder.h"
#include "appkit/application.h"
#include "appkit/attributed_string.h"
#include "appkit/bezier_path.h"
#include "appkit/button.h"
#include "appkit/gradient.h"
#include "appkit/image.h"
#include "appkit/view.h"
#include "appkit/window.h"
#include "appkit/window_backend.h"
#include "foundation/bundle.h"
#include "foundation/run_loop.h"

namespace appkit {

using foundation::Point;
using foundation::Rect;
using foundation::RunLoop;

namespace {

// Lays out an alert's panel from its texts, icon and buttons, shows it as a modal window or a
// sheet, and brings the answer back as a return code. On screen, a press travels from the button
// to the panel and on to the alert, which stops the modal loop or ends the sheet. Otherwise the
// alert responder is asked for the code. The panel is filled only once, so texts, style, icon and
// buttons have to be set before the alert is first shown.
constexpr const char* kAlertButtonAction = "alertButtonPressed:";
constexpr double kPanelWidth = 420;
constexpr double kIconSize = 64;
constexpr double kMargin = 20;
// The icon's left edge at 24, its width of 64 and a gap of 16 put the texts at x = 104.
constexpr double kTextX = 24 + kIconSize + 16;
constexpr double kButtonHeight = 30;
constexpr double kButtonGap = 12;

// Alerts go on screen when a backend shows windows and no responder was set
// to answer them (tests set one).
bool alertsShownOnScreen() { return windowBackend() != nullptr && !isAlertResponderSet(); }

TextAttributes messageAttributes() {
  TextAttributes a;
  a.font = *Font::boldSystemFontOfSize(13);
  a.foregroundColor = Color::blackColor();
  return a;
}

TextAttributes informativeAttributes() {
  TextAttributes a;
  a.font = *Font::systemFontOfSize(11);
  a.foregroundColor = Color::colorWithCalibratedWhite(0.2, 1);
  return a;
}

// A text wrapped to the view's width.
class AlertTextView : public View {
 public:
  AlertTextView(AttributedString text, const Rect& frame) : View(frame), text_(std::move(text)) {}
  void drawRect(const Rect&) override { text_.drawInRect(bounds()); }

 private:
  AttributedString text_;
};

// The application's icon, when its bundle names one.
std::shared_ptr<Image> applicationIcon() {
  auto bundle = foundation::Bundle::mainBundle();
  if (!bundle) return nullptr;
  const auto name = bundle->objectForInfoDictionaryKey("CFBundleIconFile");
  // A null or empty name gives no image, and the icon view then draws the information disc.
  const std::string* file = name.string();
  return file && !file->empty() ? Image::imageNamed(*file) : nullptr;
}

// The style's picture: a caution triangle for critical alerts; for the
// others the application's icon, else an information disc.
class AlertIconView : public View {
 public:
  // An icon set on the alert wins for every style. Without one, a critical alert keeps icon_ null
  // on purpose, so that drawRect reaches the triangle instead of showing the application's icon.
  AlertIconView(Alert::Style style, const Rect& frame, std::shared_ptr<Image> icon)
      : View(frame),
        style_(style),
        icon_(icon ? std::move(icon) : style == Alert::Style::Critical ? nullptr : applicationIcon()) {}
  // In the 64-point view the inset leaves a square from 4 to 60. The disc fills it, with its
  // letter in a box from y = 10 to 54; the triangle has its tip at y = 60 and its base at y = 8,
  // since y grows upwards.
  void drawRect(const Rect&) override {
    const Rect b = bounds().insetBy(4, 4);
    if (icon_) {
      icon_->drawInRect(bounds(), {}, CompositingOperation::SourceOver, 1.0, true);
      return;
    }
    TextAttributes mark;
    mark.font = *Font::boldSystemFontOfSize(34);
    mark.alignment = TextAlignment::Center;
    if (style_ != Alert::Style::Critical) {
      auto disc = BezierPath::bezierPathWithOvalInRect(b);
      Color::colorWithCalibratedRed(0.16, 0.45, 0.85, 1).setFill();
      disc.fill();
      mark.foregroundColor = Color::whiteColor();
      AttributedString("i", mark).drawInRect(Rect(b.minX(), b.midY() - 22, b.width(), 44));
      return;
    }
    BezierPath triangle;
    triangle.moveToPoint({b.midX(), b.maxY()});
    triangle.lineToPoint({b.maxX(), b.minY() + 4});
    triangle.lineToPoint({b.minX(), b.minY() + 4});
    triangle.closePath();
    triangle.setLineJoinStyle(LineJoinStyle::Round);
    Color::colorWithCalibratedRed(1, 0.8, 0.15, 1).setFill();
    triangle.fill();
    Color::colorWithCalibratedRed(0.8, 0.1, 0.1, 1).setStroke();
    triangle.setLineWidth(3);
    triangle.stroke();
    mark.foregroundColor = Color::blackColor();
    AttributedString("!", mark).drawInRect(Rect(b.minX(), b.minY() + 4, b.width(), 44));
  }

 private:
  Alert::Style style_;
  std::shared_ptr<Image> icon_;
};

// The alert's buttons; the one Return presses looks the default one: blue,
// with a white title.
class AlertButtonCell : public ButtonCell {
 public:
  // The look follows the key, not the position: when setKeyEquivalentOfButton gives Return to
  // another button, that one turns blue. While pressed, the fill is darkened to 80 percent, for
  // instance blue from 0.98 to 0.784.
  void drawBezelWithFrame(const Rect& frame, View& controlView) override {
    if (keyEquivalent() != "\r") return ButtonCell::drawBezelWithFrame(frame, controlView);
    const Rect r = frame.insetBy(1.5, 2.5);
    auto path = BezierPath::bezierPathWithRoundedRect(r, 4, 4);
    const double dim = isHighlighted() ? 0.8 : 1;
    Gradient(Color::colorWithCalibratedRed(0.33 * dim, 0.6 * dim, 0.98 * dim, 1),
             Color::colorWithCalibratedRed(0.12 * dim, 0.42 * dim, 0.9 * dim, 1))
        .drawInBezierPath(path, 90);
    Color::colorWithCalibratedRed(0.1, 0.3, 0.7, 1).setStroke();
    path.setLineWidth(1);
    path.stroke();
  }
  Rect drawTitle(const AttributedString& title, const Rect& frame, View& controlView) override {
    if (keyEquivalent() != "\r") return ButtonCell::drawTitle(title, frame, controlView);
    AttributedString white = title;
    // Starts from the title's own attributes so that its font and alignment stay and just the
    // colour changes.
    TextAttributes a = title.attributesAtIndex(0);
    a.foregroundColor = Color::whiteColor();
    white.setAttributes(a);
    return ButtonCell::drawTitle(white, frame, controlView);
  }
};

}  // namespace

// The alert's window. It does not count as an application window, so closing
// it never ends the application, and it tells its alert when it is attached
// and when one of its buttons is pressed.
class Alert::Panel : public Window {
 public:
  explicit Panel(const foundation::Rect& frame) : Window(frame, kWindowStyleTitled) {}
  // Weak because the alert owns the panel through window_; a strong pointer back would keep both
  // alive forever.
  std::weak_ptr<Alert> alert;
  // Set by preparedPanel, so that showing the alert again does not add its views a second time.
  bool built = false;

  bool performAction(const std::string& action, foundation::Object* sender) override {
    auto* button = dynamic_cast<Button*>(sender);
    if (action != kAlertButtonAction || !button) return Window::performAction(action, sender);
    // The tag carries the button's return code. When the alert is already gone the press is still
    // consumed, without effect.
    if (auto a = alert.lock()) a->buttonPressed(button->tag());
    return true;
  }

 protected:
  void didAttachAsSheet(Window& parent) override {
    if (auto a = alert.lock()) a->sheetAttached(parent);
  }
  bool countsAsApplicationWindow() const override { return false; }
};

// The constructor is private, out of reach of make_shared. Ownership by a shared_ptr is required,
// as window() and the ways of showing call shared_from_this.
std::shared_ptr<Alert> Alert::create() { return std::shared_ptr<Alert>(new Alert()); }

std::shared_ptr<Alert> Alert::alertWithMessageText(const std::string& messageText, const std::string& defaultButton,
                                                   const std::string& alternateButton,
                                                   const std::string& otherButton,
                                                   const std::string& informativeText) {
  auto alert = create();
  alert->messageText_ = messageText;
  alert->informativeText_ = informativeText;
  // Codes follow the role, not the position: without an alternate title, the default and the other
  // button answer 1 and -1.
  alert->buttons_.push_back({defaultButton.empty() ? "OK" : defaultButton, kAlertDefaultReturn});
  if (!alternateButton.empty()) alert->buttons_.push_back({alternateButton, kAlertAlternateReturn});
  if (!otherButton.empty()) alert->buttons_.push_back({otherButton, kAlertOtherReturn});
  return alert;
}

Alert::~Alert() = default;

ModalResponse Alert::addButtonWithTitle(const std::string& title) {
  // Only buttons added here advance the counter, so the first one added to an alert from
  // alertWithMessageText still answers 1000.
  const ModalResponse code = nextAddedCode_++;
  buttons_.push_back({title, code, {}});
  return code;
}

bool Alert::setKeyEquivalentOfButton(ModalResponse code, std::string keyEquivalent) {
  for (auto& b : buttons_)
    if (b.returnCode == code) {
      b.keyEquivalent = std::move(keyEquivalent);
      return true;
    }
  return false;
}

// Keys set explicitly are kept, and the usual ones go only to buttons without a key. "Delete" and
// "Cancel" get Return and Escape; a lone "Cancel" gets Return and leaves Escape unassigned,
// because a button holds one key.
std::vector<std::string> Alert::buttonKeyEquivalents() const {
  std::vector<std::string> keys;
  for (const auto& b : buttons_) keys.push_back(b.keyEquivalent);
  auto taken = [&](const std::string& key) { return std::find(keys.begin(), keys.end(), key) != keys.end(); };
  if (!keys.empty() && keys.front().empty() && !taken("\r")) keys.front() = "\r";
  if (!taken("\x1b")) {
    // Stops at the first match, so at most one button receives Escape; the result tells whether
    // the fallback is needed.
    auto give = [&](auto matches) {
      for (std::size_t i = 0; i < buttons_.size(); ++i)
        if (keys[i].empty() && matches(buttons_[i])) {
          keys[i] = "\x1b";
          return true;
        }
      return false;
    };
    // The title is compared exactly, so a translated "Cancel" does not match, and Escape goes to
    // the other button if there is one.
    if (!give([](const AlertButton& b) { return b.title == "Cancel"; }))
      give([](const AlertButton& b) { return b.returnCode == kAlertOtherReturn; });
  }
  return keys;
}

// Has to run before buttons_.front() is read, which is undefined for an empty vector.
void Alert::ensureButton() {
  if (buttons_.empty()) addButtonWithTitle("OK");
}

std::shared_ptr<Window> Alert::window() {
  if (!window_) {
    // Only a starting size without views; preparedPanel fills this same window and sets its final
    // height.
    auto panel = Window::make<Panel>(foundation::Rect(0, 0, 420, 150));
    panel->alert = std::static_pointer_cast<Alert>(shared_from_this());
    panel->setReleasedWhenClosed(false);  // the alert owns its panel
    panel->setLevel(kModalPanelWindowLevel);
    window_ = panel;
  }
  return window_;
}

// A copy of the alert's state for the responder. The buttons carry just the keys set explicitly,
// not those that buttonKeyEquivalents would hand out.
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

std::shared_ptr<Alert::Panel> Alert::preparedPanel() {
  ensureButton();
  // The downcast holds because window_ is only ever set in window(), to a Panel.
  auto panel = std::static_pointer_cast<Panel>(window());
  if (panel->built) return panel;
  panel->built = true;
  const double textWidth = kPanelWidth - kTextX - kMargin;
  const AttributedString message(messageText_, messageAttributes());
  const AttributedString informative(informativeText_, informativeAttributes());
  // Measured at the width it is drawn in and rounded up, so that a fraction of a point does not
  // cut the last line. An empty text counts as 0 and gets no view.
  const double messageHeight = messageText_.empty() ? 0 : std::ceil(message.sizeWithWidth(textWidth).height);
  const double informativeHeight =
      informativeText_.empty() ? 0 : std::ceil(informative.sizeWithWidth(textWidth).height);
  const double textHeight = messageHeight + (messageHeight > 0 && informativeHeight > 0 ? 8 : 0) + informativeHeight;
  const double top = 16;
  // The taller of icon and texts decides. With texts 16 and 14 high, textHeight is 16 + 8 + 14 =
  // 38, the icon's 64 wins, upper is 80 and the panel is 80 + 20 + 30 + 16 = 146 high.
  const double upper = top + std::max(kIconSize, textHeight);
  const double height = upper + kMargin + kButtonHeight + 16;
  panel->setFrame(Rect(panel->frame().origin, {kPanelWidth, height}));
  auto content = panel->contentView();
  // y-up: the top of the panel is at `height`.
  content->addSubview(
      std::make_shared<AlertIconView>(style_, Rect(24, height - top - kIconSize, kIconSize, kIconSize), icon_));
  if (messageHeight > 0)
    content->addSubview(
        std::make_shared<AlertTextView>(message, Rect(kTextX, height - top - messageHeight, textWidth, messageHeight)));
  // Placed from the bottom of the text block, which leaves the gap above it: in a panel 146 high,
  // the message spans 114 to 130 and this text 92 to 106.
  if (informativeHeight > 0)
    content->addSubview(std::make_shared<AlertTextView>(
        informative, Rect(kTextX, height - top - textHeight, textWidth, informativeHeight)));
  // The buttons from the right, the other button at the far left.
  const auto keys = buttonKeyEquivalents();
  // The right edge of the next button. With widths of 82, the first starts at 400 - 82 = 318, the
  // edge moves to 306 and the second starts at 224.
  double right = kPanelWidth - kMargin;
  for (std::size_t i = 0; i < buttons_.size(); ++i) {
    auto button = std::make_shared<Button>(Rect(), std::make_shared<AlertButtonCell>());
    button->setTitle(buttons_[i].title);
    button->setTag(buttons_[i].returnCode);
    button->setKeyEquivalent(keys[i]);
    button->setTarget(std::static_pointer_cast<foundation::Object>(panel));
    button->setAction(kAlertButtonAction);
    // The cell can only be measured once the title is set. Short titles such as "OK" still get 82
    // points.
    const double width = std::max(82.0, std::ceil(button->cell()->cellSize().width) + 16);
    const bool farLeft = buttons_[i].returnCode == kAlertOtherReturn && i > 0;
    const double x = farLeft ? kTextX : right - width;
    button->setFrame(Rect(x, 16, width, kButtonHeight));
    // The far-left button takes no room in the row, so the edge stays for the buttons after it.
    if (!farLeft) right = x - kButtonGap;
    content->addSubview(button);
  }
  return panel;
}

void Alert::buttonPressed(ModalResponse code) {
  // Ending the sheet can release the closure that holds the alert, so this reference keeps it
  // alive until the method returns.
  auto self = std::static_pointer_cast<Alert>(shared_from_this());
  if (modalRunning_) {
    Application::shared()->stopModalWithCode(code);
    return;
  }
  if (!window_) return;
  // Does nothing unless the panel is the sheet now attached, so a press after the sheet has ended
  // is ignored.
  if (auto parent = window_->sheetParent(); parent && parent->attachedSheet() == window_) parent->endSheet(window_, code);
}

ModalResponse Alert::runModal() {
  ensureButton();
  if (alertsShownOnScreen()) {
    auto self = std::static_pointer_cast<Alert>(shared_from_this());
    auto panel = preparedPanel();
    panel->center();
    // Tells buttonPressed to stop the modal loop instead of looking for a sheet's parent. Cleared
    // afterwards, so that the same alert can later run as a sheet.
    modalRunning_ = true;
    const ModalResponse code = Application::shared()->runModalForWindow(panel);
    modalRunning_ = false;
    panel->orderOut();
    return code;
  }
  auto answer = alertResponder()->respond(record(false, nullptr));
  // A modal caller needs a code at once, so a responder that gives no answer counts as pressing
  // the first button.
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
  if (!window && alertsShownOnScreen()) {
    // No window to attach to: shown modally, from the run loop.
    RunLoop::main()->perform(
        [self, handler = std::move(handler), contextInfo] {
          const ModalResponse code = self->runModal();
          if (handler) handler(*self, code, contextInfo);
        },
        {foundation::kCommonRunLoopModes});
    return;
  }
  if (!window) {
    // No window to attach to: answered the same way, and ended from the run loop.
    auto answer = alertResponder()->respond(record(true, nullptr)).value_or(buttons_.front().returnCode);
    // The answer is already chosen; just the handler waits, so it never runs inside the caller's
    // own call.
    RunLoop::main()->perform(
        [self, handler = std::move(handler), contextInfo, answer] {
          if (handler) handler(*self, answer, contextInfo);
        },
        {foundation::kCommonRunLoopModes});
    return;
  }
  // The completion holds the alert until the sheet has ended. Laid out
  // headless as well: the sheet renders as it would show.
  preparedPanel();
  // The parameter hides the method of the same name, hence this->window() for the alert's own
  // panel.
  window->beginSheet(this->window(), [self, handler = std::move(handler), contextInfo](ModalResponse code) {
    if (handler) handler(*self, code, contextInfo);
  });
}

void Alert::sheetAttached(Window& parent) {
  auto parentPtr = std::static_pointer_cast<Window>(parent.shared_from_this());
  if (alertsShownOnScreen()) {
    // Shown until one of its buttons ends it; its keys go to it.
    window_->makeKeyWindow();
    return;
  }
  auto answer = alertResponder()->respond(record(true, parentPtr));
  if (!answer) return;  // left showing until someone ends the sheet
  std::weak_ptr<Window> weakParent = parentPtr;
  std::weak_ptr<Window> weakPanel = window_;
  // Put off so that the sheet does not end while it is still being attached. The weak pointers
  // keep neither window alive, and the check skips a sheet that someone has ended in the meantime.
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
  // Reached only by a value outside the enumeration, such as one cast from an integer.
  return "warning";
}

}  // namespace appkit
