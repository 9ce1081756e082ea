// The scripted responder of tests, the default policy of headless runs, and
// the process-wide choice between them.
#include "appkit/alert_responder.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "foundation/string_table.h"

namespace appkit {

namespace {

// Chooses the button for an alert and hands it back as a return code. A responder gets an alert
// record, picks a code from its queue or from a configured answer, and falls back to the first
// button when that yields nothing. The scripted responder guards its queue and history with its
// own mutex, while the default one writes a line per alert to a descriptor. A separate global
// mutex guards the process-wide responder, which callers receive as a shared pointer.
ModalResponse defaultCode(const AlertRecord& alert) {
  return alert.buttons.empty() ? kAlertFirstButtonReturn : alert.buttons.front().returnCode;
}

std::optional<ModalResponse> parseCode(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // strtol reports overflow through errno but leaves it alone on success, so an old value would
  // make a good number look bad.
  errno = 0;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  // The whole text must be a number: "1001" parses, but "12x" stops at the x and gives nothing.
  if (errno != 0 || !end || *end != '\0') return std::nullopt;
  return value;
}

std::mutex gResponderMutex;
// Null means that none was set, and alertResponder() then hands out its fallback.
std::shared_ptr<AlertResponder> gResponder;

}  // namespace

std::vector<std::string> AlertRecord::buttonTitles() const {
  std::vector<std::string> titles;
  for (const auto& b : buttons) titles.push_back(b.title);
  return titles;
}

std::optional<ModalResponse> AlertRecord::codeOfButton(const std::string& title) const {
  // When two buttons share a title, the first one wins.
  for (const auto& b : buttons)
    if (b.title == title) return b.returnCode;
  return std::nullopt;
}

// ---- scripted

ScriptedAlertResponder::ScriptedAlertResponder(std::initializer_list<ModalResponse> answers) {
  for (auto code : answers) answer(code);
}

void ScriptedAlertResponder::answer(ModalResponse code) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.push_back({Answer::Kind::Code, code, {}});
}

void ScriptedAlertResponder::answerButton(std::string title) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.push_back({Answer::Kind::Title, 0, std::move(title)});
}

void ScriptedAlertResponder::hold() {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.push_back({Answer::Kind::Hold, 0, {}});
}

std::optional<ModalResponse> ScriptedAlertResponder::respond(const AlertRecord& alert) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::optional<ModalResponse> result;
  if (answers_.empty()) {
    ++unscripted_;
    result = defaultCode(alert);
  } else {
    // The answer is moved out before pop_front destroys the queue's element.
    Answer next = std::move(answers_.front());
    answers_.pop_front();
    switch (next.kind) {
      case Answer::Kind::Code:
        result = next.code;
        break;
      case Answer::Kind::Title:
        // A title that no button of this alert has still uses up the queued answer.
        result = alert.codeOfButton(next.title).value_or(defaultCode(alert));
        break;
      case Answer::Kind::Hold:
        // The result stays empty, which tells the caller to leave the sheet showing.
        break;
    }
  }
  AlertRecord shown = alert;
  shown.answer = result;
  shown_.push_back(std::move(shown));
  return result;
}

std::vector<AlertRecord> ScriptedAlertResponder::shown() const {
  // The copy is made under the lock, so a caller can walk it while further alerts are recorded.
  std::lock_guard<std::mutex> lock(mutex_);
  return shown_;
}

std::size_t ScriptedAlertResponder::shownCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return shown_.size();
}

std::size_t ScriptedAlertResponder::pendingAnswers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return answers_.size();
}

std::size_t ScriptedAlertResponder::unscriptedCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return unscripted_;
}

// ---- default policy

DefaultAlertResponder::DefaultAlertResponder(std::optional<std::string> answer, int outputFd)
    : answer_(std::move(answer)), outputFd_(outputFd) {}

std::optional<ModalResponse> DefaultAlertResponder::respond(const AlertRecord& alert) {
  std::optional<std::string> configured = answer_;
  // This replaces the answer for this call only; an empty variable counts as unset.
  if (const char* env = std::getenv("QX_ALERT_RESPONSE"); env && *env) configured = std::string(env);

  ModalResponse code = defaultCode(alert);
  if (configured) {
    // Titles are tried before numbers, so a button titled "1001" wins over a button whose code is
    // 1001.
    if (auto byTitle = alert.codeOfButton(*configured)) {
      code = *byTitle;
    } else if (auto byCode = parseCode(*configured)) {
      // A number counts only if a button carries it: with codes 1000 and 1001, "1001" picks the
      // second, while "1005" keeps the default.
      for (const auto& b : alert.buttons)
        if (b.returnCode == *byCode) code = *byCode;
    }
  }

  AlertRecord answered = alert;
  answered.answer = code;
  std::string line = "alert: " + describeAlert(answered) + "\n";
  // write may take only part of the line, so the loop goes on from the first unwritten byte.
  for (std::size_t done = 0; done < line.size();) {
    ssize_t n = ::write(outputFd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // logging is best effort; the answer stands
    done += static_cast<std::size_t>(n);
  }
  return code;
}

std::string describeAlert(const AlertRecord& alert) {
  std::string text = std::string("(") + alertStyleName(alert.style);
  if (alert.sheet) text += alert.parentWindowTitle.empty() ? ", sheet" : ", sheet on " + foundation::quotedStringsFileText(alert.parentWindowTitle);
  text += ") " + foundation::quotedStringsFileText(alert.messageText);
  if (!alert.informativeText.empty()) text += " " + foundation::quotedStringsFileText(alert.informativeText);
  text += " buttons:";
  for (const auto& b : alert.buttons) text += " " + foundation::quotedStringsFileText(b.title) + "=" + std::to_string(b.returnCode);
  if (alert.answer) {
    text += "; answered " + std::to_string(*alert.answer);
    // Codes can be answered that no button has; then the number stands without a title.
    for (const auto& b : alert.buttons)
      if (b.returnCode == *alert.answer) {
        text += " " + foundation::quotedStringsFileText(b.title);
        break;
      }
  } else {
    text += "; left showing";
  }
  return text;
}

// ---- the responder in force

std::shared_ptr<AlertResponder> alertResponder() {
  std::lock_guard<std::mutex> lock(gResponderMutex);
  if (gResponder) return gResponder;
  // Built on the first call that finds no responder set, then shared by later ones.
  static const auto fallback = std::make_shared<DefaultAlertResponder>();
  return fallback;
}

void setAlertResponder(std::shared_ptr<AlertResponder> responder) {
  std::lock_guard<std::mutex> lock(gResponderMutex);
  gResponder = std::move(responder);
}

bool isAlertResponderSet() {
  std::lock_guard<std::mutex> lock(gResponderMutex);
  return gResponder != nullptr;
}

}  // namespace appkit
