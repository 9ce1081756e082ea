// The open panel: where the user picks files or folders. On screen it is the
// window system's file chooser (installed by the GTK backend); in a program
// without a screen the open-panel responder in force answers it: scripted in
// tests, and by default the path in QX_OPEN_PANEL_RESPONSE, else Cancel.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "appkit/modal_response.h"
#include "foundation/url.h"

namespace appkit {

class Window;

// Contract.
// - Main thread only. A panel answers once per run; what was chosen stays in
//   URLs() until the next run.
// - Only existing items of the kinds the panel lets the user choose count:
//   an answer naming anything else counts as Cancel, as does an answer with
//   several items when the panel allows one.
class OpenPanel {
 public:
  static std::shared_ptr<OpenPanel> openPanel() { return std::make_shared<OpenPanel>(); }

  bool canChooseFiles() const { return canChooseFiles_; }
  void setCanChooseFiles(bool can) { canChooseFiles_ = can; }
  bool canChooseDirectories() const { return canChooseDirectories_; }
  void setCanChooseDirectories(bool can) { canChooseDirectories_ = can; }
  bool canCreateDirectories() const { return canCreateDirectories_; }
  void setCanCreateDirectories(bool can) { canCreateDirectories_ = can; }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool allows) { allowsMultipleSelection_ = allows; }
  // The folder the panel starts in.
  const std::optional<foundation::Url>& directoryURL() const { return directoryURL_; }
  void setDirectoryURL(std::optional<foundation::Url> url) { directoryURL_ = std::move(url); }
  // The title of the accepting button.
  const std::string& prompt() const { return prompt_; }
  void setPrompt(std::string prompt) { prompt_ = std::move(prompt); }
  const std::string& message() const { return message_; }
  void setMessage(std::string message) { message_ = std::move(message); }

  const std::vector<foundation::Url>& URLs() const { return URLs_; }
  std::optional<foundation::Url> URL() const {
    return URLs_.empty() ? std::nullopt : std::optional<foundation::Url>(URLs_.front());
  }

  ModalResponse runModal();
  // Attached to the window (without one: answered the same way); the
  // completion runs from the main run loop, never within the call.
  void beginSheetModalForWindow(const std::shared_ptr<Window>& window, std::function<void(ModalResponse)> completion);

  // Takes an answer: the paths when the panel accepts them (OK), else none
  // (Cancel). For responders and backends.
  ModalResponse takeAnswer(const std::optional<std::vector<std::string>>& paths);

 private:
  bool canChooseFiles_ = true;
  bool canChooseDirectories_ = false;
  bool canCreateDirectories_ = false;
  bool allowsMultipleSelection_ = false;
  std::optional<foundation::Url> directoryURL_;
  std::string prompt_;
  std::string message_;
  std::vector<foundation::Url> URLs_;
};

// Answers open panels without a screen: the paths to choose, or nothing for Cancel.
class OpenPanelResponder {
 public:
  virtual ~OpenPanelResponder() = default;
  virtual std::optional<std::vector<std::string>> respond(const OpenPanel& panel) = 0;
};

// Answers with the queued answers in order and records each panel shown
// (its settings as they were); once they run out it cancels and counts the
// panel as unscripted.
class ScriptedOpenPanelResponder : public OpenPanelResponder {
 public:
  void choose(std::vector<std::string> paths);
  void cancel();
  std::optional<std::vector<std::string>> respond(const OpenPanel& panel) override;

  std::vector<OpenPanel> shown() const;
  std::size_t unscriptedCount() const;

 private:
  mutable std::mutex mutex_;
  std::deque<std::optional<std::vector<std::string>>> answers_;
  std::vector<OpenPanel> shown_;
  std::size_t unscripted_ = 0;
};

// The responder in force: the one set, else the default (QX_OPEN_PANEL_RESPONSE).
std::shared_ptr<OpenPanelResponder> openPanelResponder();
void setOpenPanelResponder(std::shared_ptr<OpenPanelResponder> responder);

// How an on-screen backend shows a panel: it calls done with the response
// once the user answered (after takeAnswer).
using OpenPanelPresenter = std::function<void(const std::shared_ptr<OpenPanel>& panel,
                                              const std::shared_ptr<Window>& parent,
                                              std::function<void(ModalResponse)> done)>;
// Used while a window backend is in force; set by the GTK backend's library.
void setOpenPanelPresenter(OpenPanelPresenter presenter);

}  // namespace appkit
