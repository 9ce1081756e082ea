// Open panels: settings, the check of an answer, and who answers it.
#include "appkit/open_panel.h"

#include <cstdlib>

#include "appkit/window.h"
#include "appkit/window_backend.h"
#include "foundation/dispatch.h"
#include "foundation/file_manager.h"
#include "foundation/run_loop.h"

namespace appkit {

namespace {

// Runs open panels in one of two ways. With a window backend and a presenter in force, a copy of
// the panel goes to the presenter and its URLs are copied back once it is done. Otherwise the
// responder in force supplies paths, which takeAnswer checks against the panel's settings.
// Responder and presenter live in one registry behind a mutex and are copied out before use, so
// neither is called under that lock.
class DefaultOpenPanelResponder : public OpenPanelResponder {
 public:
  std::optional<std::vector<std::string>> respond(const OpenPanel&) override {
    const char* path = std::getenv("QX_OPEN_PANEL_RESPONSE");
    // An unset and an empty variable both mean Cancel.
    if (!path || !*path) return std::nullopt;
    return std::vector<std::string>{path};
  }
};

struct Registry {
  std::mutex mutex;
  std::shared_ptr<OpenPanelResponder> responder;
  OpenPanelPresenter presenter;
};

Registry& registry() {
  static Registry r;
  return r;
}

// An empty function sends the caller to the responder, either because there is no backend or
// because no presenter was set.
OpenPanelPresenter presenterInForce() {
  if (!windowBackend()) return {};
  std::lock_guard lock(registry().mutex);
  return registry().presenter;
}

}  // namespace

ModalResponse OpenPanel::takeAnswer(const std::optional<std::vector<std::string>>& paths) {
  // Cleared first, so a cancelled run does not leave the previous choice behind.
  URLs_.clear();
  if (!paths || paths->empty() || (paths->size() > 1 && !allowsMultipleSelection_)) return kModalResponseCancel;
  auto& files = foundation::FileManager::defaultManager();
  // Collected apart from URLs_, since one bad path refuses the whole answer: of two paths with the
  // second missing, neither is kept.
  std::vector<foundation::Url> urls;
  for (const std::string& path : *paths) {
    bool isDirectory = false;
    if (path.empty() || !files.fileExists(path, &isDirectory)) return kModalResponseCancel;
    // A folder passes if directories may be chosen or if it is a package; with the default
    // settings a plain folder therefore cancels, while a package or a file is accepted.
    if (isDirectory ? !canChooseDirectories_ && !files.isPackage(path) : !canChooseFiles_) return kModalResponseCancel;
    urls.push_back(foundation::Url::fileURL(path, isDirectory));
  }
  URLs_ = std::move(urls);
  return kModalResponseOK;
}

ModalResponse OpenPanel::runModal() {
  if (OpenPanelPresenter presenter = presenterInForce()) {
    // Shared with the callback, so it stays valid however long the presenter keeps that. Empty
    // means unanswered, which differs from Cancel, whose value is 0.
    auto response = std::make_shared<std::optional<ModalResponse>>();
    auto held = std::make_shared<OpenPanel>(*this);
    presenter(held, nullptr, [response](ModalResponse r) { *response = r; });
    // Turns the main run loop in slices of at most 0.05 seconds, so events are still handled and
    // the response is checked again after each slice.
    auto loop = foundation::RunLoop::main();
    while (!*response) loop->runMode(foundation::kDefaultRunLoopMode, foundation::Date::now().addingTimeInterval(0.05));
    URLs_ = held->URLs_;
    return **response;
  }
  return takeAnswer(openPanelResponder()->respond(*this));
}

void OpenPanel::beginSheetModalForWindow(const std::shared_ptr<Window>& window,
                                         std::function<void(ModalResponse)> completion) {
  if (OpenPanelPresenter presenter = presenterInForce()) {
    // Held by the presenter's answer until the user is done.
    // The caller keeps this panel until the completion ran.
    auto held = std::make_shared<OpenPanel>(*this);
    OpenPanel* self = this;
    presenter(held, window, [held, self, completion](ModalResponse r) {
      // Copied before the completion runs, so that it can read URLs() on the caller's panel.
      self->URLs_ = held->URLs_;
      if (completion) completion(r);
    });
    return;
  }
  // The answer is taken within the call, so URLs() is set on return; only the completion waits for
  // the main queue.
  ModalResponse response = takeAnswer(openPanelResponder()->respond(*this));
  foundation::DispatchQueue::main()->async([completion, response] {
    if (completion) completion(response);
  });
}

void ScriptedOpenPanelResponder::choose(std::vector<std::string> paths) {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::move(paths));
}

// Queues an empty answer, which respond() hands out as a scripted Cancel without counting it as
// unscripted.
void ScriptedOpenPanelResponder::cancel() {
  std::lock_guard lock(mutex_);
  answers_.push_back(std::nullopt);
}

std::optional<std::vector<std::string>> ScriptedOpenPanelResponder::respond(const OpenPanel& panel) {
  std::lock_guard lock(mutex_);
  // Recorded before the answer is checked, so the copy's URLs() are still those of the run before.
  // After one choose() and one cancel(), three runs leave three records and an unscripted count of
  // 1.
  shown_.push_back(panel);
  if (answers_.empty()) {
    ++unscripted_;
    return std::nullopt;
  }
  auto answer = std::move(answers_.front());
  answers_.pop_front();
  return answer;
}

std::vector<OpenPanel> ScriptedOpenPanelResponder::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

std::size_t ScriptedOpenPanelResponder::unscriptedCount() const {
  std::lock_guard lock(mutex_);
  return unscripted_;
}

// The default is created on first need and kept, so setting a null responder brings a default back
// at the next call.
std::shared_ptr<OpenPanelResponder> openPanelResponder() {
  std::lock_guard lock(registry().mutex);
  if (!registry().responder) registry().responder = std::make_shared<DefaultOpenPanelResponder>();
  return registry().responder;
}

void setOpenPanelResponder(std::shared_ptr<OpenPanelResponder> responder) {
  std::lock_guard lock(registry().mutex);
  registry().responder = std::move(responder);
}

void setOpenPanelPresenter(OpenPanelPresenter presenter) {
  std::lock_guard lock(registry().mutex);
  registry().presenter = std::move(presenter);
}

}  // namespace appkit
