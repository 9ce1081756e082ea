// Who answers alerts in a program without a screen: a scripted responder
// that tests fill with answers (and that records what was shown), or the
// default policy of headless runs, which answers the default button (or a
// configured answer) and logs each alert on standard error.
#pragma once

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "appkit/alert.h"

namespace appkit {

// An alert as it was shown.
struct AlertRecord {
  std::string messageText;
  std::string informativeText;
  Alert::Style style = Alert::Style::Warning;
  std::vector<AlertButton> buttons;
  bool sheet = false;             // run as a sheet (else modally)
  std::string parentWindowTitle;  // the title of the sheet's window
  std::optional<ModalResponse> answer;  // what the responder chose; none while held

  std::vector<std::string> buttonTitles() const;
  // The code of the button with this title, if there is one.
  std::optional<ModalResponse> codeOfButton(const std::string& title) const;
};

class AlertResponder {
 public:
  virtual ~AlertResponder() = default;
  // The code of the button to choose, or nothing to leave a sheet showing
  // (for a modal alert, nothing chooses the default button).
  virtual std::optional<ModalResponse> respond(const AlertRecord& alert) = 0;
};

// Answers alerts with the queued answers, in order, and records every alert.
// When the answers have run out it chooses the default button and counts the
// alert as unscripted, so that a test can fail on alerts it did not expect.
// Answers are taken as given, also codes no button of the alert has.
class ScriptedAlertResponder : public AlertResponder {
 public:
  ScriptedAlertResponder() = default;
  ScriptedAlertResponder(std::initializer_list<ModalResponse> answers);

  void answer(ModalResponse code);
  // The button with this title; the default button when there is none.
  void answerButton(std::string title);
  // Leaves the next sheet showing.
  void hold();

  std::optional<ModalResponse> respond(const AlertRecord& alert) override;

  std::vector<AlertRecord> shown() const;
  std::size_t shownCount() const;
  std::size_t pendingAnswers() const;
  std::size_t unscriptedCount() const;

 private:
  struct Answer {
    enum class Kind { Code, Title, Hold } kind;
    ModalResponse code = 0;
    std::string title;
  };
  mutable std::mutex mutex_;
  std::deque<Answer> answers_;
  std::vector<AlertRecord> shown_;
  std::size_t unscripted_ = 0;
};

// The headless policy: the configured answer when the alert has such a
// button, else the default button; each alert and its answer are written as
// one line to the output descriptor. The environment variable
// QX_ALERT_RESPONSE, read at every alert, overrides the configured answer: a
// return code ("0", "-1", "1001") or a button title.
class DefaultAlertResponder : public AlertResponder {
 public:
  explicit DefaultAlertResponder(std::optional<std::string> answer = std::nullopt, int outputFd = 2);
  std::optional<ModalResponse> respond(const AlertRecord& alert) override;

 private:
  std::optional<std::string> answer_;
  int outputFd_;
};

// The responder in force: the one set, else a DefaultAlertResponder on
// standard error. nullptr restores the default.
std::shared_ptr<AlertResponder> alertResponder();
void setAlertResponder(std::shared_ptr<AlertResponder> responder);
// Whether a responder was set (it then answers also on screen).
bool isAlertResponderSet();

// The one line the default policy logs for an alert.
std::string describeAlert(const AlertRecord& alert);

}  // namespace appkit
