// The shared application: launching, the main run loop, terminating with the
// delegate's consent, and the registry of windows.
#include "appkit/application.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>

#include "appkit/menu.h"
#include "appkit/window.h"
#include "appkit/window_backend.h"
#include "foundation/class_registry.h"
#include "foundation/run_loop.h"
#include "foundation/run_loop_source.h"

namespace appkit {

using foundation::Notification;
using foundation::NotificationCenter;
using foundation::RunLoop;

const std::string kApplicationWillFinishLaunchingNotification = "ApplicationWillFinishLaunchingNotification";
const std::string kApplicationDidFinishLaunchingNotification = "ApplicationDidFinishLaunchingNotification";
const std::string kApplicationWillTerminateNotification = "ApplicationWillTerminateNotification";
const std::string kApplicationDidChangeScreenParametersNotification =
    "ApplicationDidChangeScreenParametersNotification";

void ApplicationDelegate::openFiles(Application& application, const std::vector<std::string>& paths) {
  for (const auto& path : paths) openFile(application, path);
}

std::shared_ptr<Application> Application::shared() {
  // Made once and never destroyed, like the main run loop it runs: windows
  // and delegates may still reach it while the process exits.
  // resetForTesting gives tests a fresh state.
  static auto* application = new std::shared_ptr<Application>(new Application());
  return *application;
}

Application::Application() {
  // A source that never fires: it keeps every common mode of the main run
  // loop from running dry, so run() and the wait for a termination reply
  // block instead of spinning when there is nothing to do.
  keepAlive_ = foundation::RunLoopSource::create([] {});
  RunLoop::main()->addSource(keepAlive_, foundation::kCommonRunLoopModes);
}

Application::~Application() {
  if (keepAlive_) keepAlive_->invalidate();
  if (eventSource_) eventSource_->invalidate();
}

void Application::setDelegate(const std::shared_ptr<ApplicationDelegate>& delegate) { delegate_ = delegate; }

std::shared_ptr<ApplicationDelegate> Application::delegate() const { return delegate_.lock(); }

void Application::postNotification(const std::string& name) {
  NotificationCenter::defaultCenter().postNotification(
      Notification(name, std::static_pointer_cast<Application>(shared_from_this())));
}

// ---- launching

void Application::setLaunchFiles(std::vector<std::string> paths) { launchFiles_ = std::move(paths); }

void Application::finishLaunching() { finishLaunching(launchFiles_); }

void Application::finishLaunching(const std::vector<std::string>& files) {
  if (launching_ || finishedLaunching_) return;
  launching_ = true;
  auto self = std::static_pointer_cast<Application>(shared_from_this());
  Notification will(kApplicationWillFinishLaunchingNotification, self);
  if (auto d = delegate()) d->applicationWillFinishLaunching(will);
  NotificationCenter::defaultCenter().postNotification(will);

  if (!files.empty())
    if (auto d = delegate()) d->openFiles(*this, files);

  finishedLaunching_ = true;
  launching_ = false;
  Notification did(kApplicationDidFinishLaunchingNotification, self);
  if (auto d = delegate()) d->applicationDidFinishLaunching(did);
  NotificationCenter::defaultCenter().postNotification(did);
}

// ---- running and terminating

int Application::run() {
  auto self = shared_from_this();  // the shared application outlives its run
  if (terminated_) return exitStatus_;
  finishLaunching();
  stopRequested_ = false;
  running_ = true;
  auto loop = RunLoop::main();
  // Each handled source or perform returns, so a stop or termination asked for
  // from anywhere (also from a nested run) is seen at once.
  while (!terminated_ && !stopRequested_)
    loop->runMode(foundation::kDefaultRunLoopMode, foundation::Date::distantFuture(), true);
  running_ = false;
  stopRequested_ = false;
  return exitStatus_;
}

ModalResponse Application::runModalForWindow(const std::shared_ptr<Window>& window) {
  auto self = shared_from_this();
  modalRuns_.push_back({window, std::nullopt});
  const std::size_t depth = modalRuns_.size();
  if (window) window->makeKeyAndOrderFront(nullptr);
  auto loop = RunLoop::main();
  while (modalRuns_.size() >= depth && !modalRuns_[depth - 1].code && !terminated_)
    loop->runMode(foundation::kModalPanelRunLoopMode, foundation::Date::distantFuture(), true);
  if (modalRuns_.size() < depth) return kModalResponseAbort;
  ModalResponse code = modalRuns_[depth - 1].code.value_or(kModalResponseAbort);
  modalRuns_.resize(depth - 1);
  return code;
}

void Application::stopModalWithCode(ModalResponse code) {
  for (auto it = modalRuns_.rbegin(); it != modalRuns_.rend(); ++it)
    if (!it->code) {
      it->code = code;
      break;
    }
  wakeMainLoop();
}

std::shared_ptr<Window> Application::modalWindow() const {
  for (auto it = modalRuns_.rbegin(); it != modalRuns_.rend(); ++it)
    if (!it->code) return it->window.lock();
  return nullptr;
}

void Application::stop() {
  stopRequested_ = true;
  wakeMainLoop();
}

void Application::wakeMainLoop() {
  // An empty perform ends the waiting run of run() or of the wait for a
  // termination reply, which then look at their state again.
  RunLoop::main()->perform([] {}, {foundation::kCommonRunLoopModes});
}

void Application::terminate(const void* /*sender*/) {
  if (terminated_ || awaitingReply_) return;
  // A reply given from inside applicationShouldTerminate counts as well.
  awaitingReply_ = true;
  reply_.reset();
  auto d = delegate();
  TerminateReply answer = d ? d->applicationShouldTerminate(*this) : TerminateReply::Now;
  if (answer != TerminateReply::Later) {
    awaitingReply_ = false;
    reply_.reset();
    if (answer == TerminateReply::Now) terminateNow();
    return;
  }
  auto self = shared_from_this();
  const auto generation = generation_;
  auto loop = RunLoop::main();
  while (!reply_ && generation == generation_ && !terminated_ && !stopRequested_)
    loop->runMode(foundation::kModalPanelRunLoopMode, foundation::Date::distantFuture(), true);
  if (generation != generation_) return;
  const bool yes = reply_.value_or(false);
  awaitingReply_ = false;
  reply_.reset();
  if (yes) terminateNow();
}

void Application::replyToApplicationShouldTerminate(bool shouldTerminate) {
  if (!awaitingReply_ || reply_) return;
  reply_ = shouldTerminate;
  wakeMainLoop();
}

void Application::terminateNow() {
  if (terminated_) return;
  auto self = std::static_pointer_cast<Application>(shared_from_this());
  Notification note(kApplicationWillTerminateNotification, self);
  if (auto d = delegate()) d->applicationWillTerminate(note);
  NotificationCenter::defaultCenter().postNotification(note);
  terminated_ = true;
  if (running_) wakeMainLoop();
}

// ---- events and actions

void Application::postEvent(const Event& event, bool atStart) {
  if (atStart)
    events_.push_front(event);
  else
    events_.push_back(event);
  if (!eventSource_) {
    std::weak_ptr<Application> weak = std::static_pointer_cast<Application>(shared_from_this());
    eventSource_ = foundation::RunLoopSource::create([weak] {
      if (auto app = weak.lock()) app->sendNextEvent();
    });
    RunLoop::main()->addSource(eventSource_, foundation::kCommonRunLoopModes);
  }
  eventSource_->signal();
  RunLoop::main()->wakeUp();
}

void Application::sendNextEvent() {
  if (events_.empty()) return;
  Event event = events_.front();
  events_.pop_front();
  // One event per pass: what is left waits for the next.
  if (!events_.empty()) eventSource_->signal();
  sendEvent(event);
}

// Makes an event the current one while it is being sent.
class CurrentEventScope {
 public:
  CurrentEventScope(Application& app, const Event& event) : app_(app) { app_.currentEvents_.push_back(event); }
  ~CurrentEventScope() { app_.currentEvents_.pop_back(); }

 private:
  Application& app_;
};

void Application::sendEvent(const Event& event) {
  auto self = shared_from_this();
  CurrentEventScope scope(*this, event);
  auto window = event.window();
  // While a window runs modally, the pointer and the keys reach no other
  // window (sheets on the modal window count as it).
  if (auto modal = modalWindow(); modal && window && window != modal && window->sheetParent() != modal) {
    switch (event.type()) {
      case EventType::MouseMoved:
      case EventType::MouseEntered:
      case EventType::MouseExited:
      case EventType::CursorUpdate:
        break;
      default:
        return;
    }
  }
  // A key equivalent goes to the window the key is for first (its
  // controls, its sheet's buttons), then to the main menu, whose items act
  // on the key window's responder chain.
  if (event.type() == EventType::KeyDown) {
    if (window && window->performKeyEquivalent(event)) return;
    if (mainMenu_ && mainMenu_->performKeyEquivalent(event)) return;
  }
  if (window) window->sendEvent(event);
}

std::optional<Event> Application::currentEvent() const {
  if (currentEvents_.empty()) return std::nullopt;
  return currentEvents_.back();
}

bool Application::sendAction(const std::string& action, foundation::Object* target, foundation::Object* sender) {
  if (action.empty()) return false;
  if (target) {
    auto* t = dynamic_cast<ActionTarget*>(target);
    return t && t->performAction(action, sender);
  }
  if (auto key = keyWindow())
    if (auto first = key->firstResponder())
      if (first->tryToPerform(action, sender)) return true;
  if (auto d = delegate())
    if (auto* t = dynamic_cast<ActionTarget*>(d.get())) return t->performAction(action, sender);
  return false;
}

void Application::setMainMenu(std::shared_ptr<Menu> menu) {
  mainMenu_ = std::move(menu);
  if (auto backend = windowBackend()) backend->mainMenuChanged(mainMenu_.get());
}

// ---- windows

void Application::addWindow(const std::shared_ptr<Window>& window) {
  std::erase_if(windows_, [](const WindowEntry& e) { return e.window.expired(); });
  windows_.push_back({window, window->isReleasedWhenClosed() ? window : nullptr});
}

void Application::windowRetentionChanged(Window& window) {
  for (auto& entry : windows_)
    if (entry.window.lock().get() == &window) {
      if (window.isReleasedWhenClosed())
        entry.retained = std::static_pointer_cast<Window>(window.shared_from_this());
      else
        entry.retained.reset();
    }
}

void Application::windowDidClose(Window& window, bool counted) {
  std::shared_ptr<Window> released;  // let go after the loop, the window may go away with it
  for (auto& entry : windows_)
    if (entry.window.lock().get() == &window && window.isReleasedWhenClosed()) released = std::move(entry.retained);
  if (counted && finishedLaunching_) {
    const auto generation = generation_;
    std::weak_ptr<Application> weak = std::static_pointer_cast<Application>(shared_from_this());
    RunLoop::main()->perform(
        [weak, generation] {
          auto app = weak.lock();
          if (app && app->generation_ == generation) app->checkLastWindowClosed();
        },
        {foundation::kCommonRunLoopModes});
  }
}

void Application::checkLastWindowClosed() {
  if (terminated_) return;
  for (const auto& entry : windows_) {
    auto w = entry.window.lock();
    if (w && (w->isVisible() || w->isMiniaturized()) && w->countsAsApplicationWindow()) return;
  }
  auto d = delegate();
  if (d && d->applicationShouldTerminateAfterLastWindowClosed(*this)) terminate(this);
}

void Application::windowBecameKey(Window& window) {
  auto previous = keyWindow_.lock();
  keyWindow_ = std::static_pointer_cast<Window>(window.shared_from_this());
  if (previous && previous.get() != &window) previous->resignKey();
}

void Application::windowResignedKey(Window& window) {
  if (keyWindow_.lock().get() == &window) keyWindow_.reset();
}

std::vector<std::shared_ptr<Window>> Application::windows() const {
  std::vector<std::shared_ptr<Window>> result;
  for (const auto& entry : windows_)
    if (auto w = entry.window.lock()) result.push_back(std::move(w));
  return result;
}

std::vector<std::shared_ptr<Window>> Application::orderedWindows() const {
  std::vector<std::shared_ptr<Window>> result;
  for (auto& w : windows())
    if (w->isVisible()) result.push_back(std::move(w));
  std::stable_sort(result.begin(), result.end(), [](const auto& a, const auto& b) {
    if (a->level() != b->level()) return a->level() > b->level();
    return a->orderStamp_ > b->orderStamp_;
  });
  return result;
}

std::shared_ptr<Window> Application::keyWindow() const { return keyWindow_.lock(); }

void Application::screenParametersDidChange() {
  auto self = std::static_pointer_cast<Application>(shared_from_this());
  Notification note(kApplicationDidChangeScreenParametersNotification, self);
  if (auto d = delegate()) d->applicationDidChangeScreenParameters(note);
  NotificationCenter::defaultCenter().postNotification(note);
}

void Application::resetForTesting() {
  ++generation_;
  delegate_.reset();
  launchFiles_.clear();
  launching_ = finishedLaunching_ = running_ = stopRequested_ = terminated_ = awaitingReply_ = false;
  reply_.reset();
  modalRuns_.clear();
  exitStatus_ = 0;
  keyWindow_.reset();
  events_.clear();
  mainMenu_.reset();
  auto old = std::move(windows_);
  windows_.clear();
  old.clear();  // windows held only by the application go away here
  orderStamp_ = 0;
}

const foundation::KeyValueClass& Application::keyValueDescription() {
  static const auto cls = foundation::KeyValueClass::describe<Application>(foundation::KeyValueClass::root(), [](auto& c) {
    c.property("running", &Application::isRunning);
    c.property("finishedLaunching", &Application::isFinishedLaunching);
    c.property("keyWindow", &Application::keyWindow);
    c.property("windows", &Application::windows);
  });
  return cls;
}

const foundation::KeyValueClass& Application::keyValueClass() const { return keyValueDescription(); }

namespace {
// Registered under the name programs' scripting definitions and archives
// use for the application.
const foundation::ClassRegistration<Application> kApplicationClass{
    {.name = "NSApplication", .superclass = "NSObject", .keyValueClass = &Application::keyValueDescription}};
}  // namespace

// ---- command lines

namespace {

// "scheme:..." with a scheme of RFC 3986 (a letter, then letters, digits,
// "+", "-" or "."), at least two characters so that "C:" style names stay files.
bool looksLikeURL(const std::string& text) {
  auto colon = text.find(':');
  if (colon == std::string::npos || colon < 2) return false;
  if (!std::isalpha(static_cast<unsigned char>(text[0]))) return false;
  for (std::size_t i = 1; i < colon; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return false;
  }
  return true;
}

std::string absolutePath(const std::string& path) {
  if (path.empty() || path.front() == '/') return path;
  char buffer[PATH_MAX];
  if (!getcwd(buffer, sizeof buffer)) return path;
  std::string base = buffer;
  if (base != "/") base += '/';
  return base + path;
}

}  // namespace

std::vector<std::string> filesFromCommandLine(int argc, const char* const* argv) {
  std::vector<std::string> files;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    if (!argv[i]) continue;
    std::string arg = argv[i];
    if (arg.empty()) continue;
    if (!optionsEnded) {
      if (arg == "--") {
        optionsEnded = true;
        continue;
      }
      // "-key value" is a setting (see UserDefaults::setArguments): its value
      // is no file either.
      if (arg.size() >= 2 && arg[0] == '-' && arg[1] != '-' && i + 1 < argc) {
        ++i;
        continue;
      }
      if (arg.front() == '-') continue;
      if (looksLikeURL(arg)) continue;
    }
    files.push_back(absolutePath(arg));
  }
  return files;
}

int applicationMain(int argc, const char* const* argv, const std::shared_ptr<ApplicationDelegate>& delegate) {
  auto app = Application::shared();
  app->setDelegate(delegate);
  app->setLaunchFiles(filesFromCommandLine(argc, argv));
  return app->run();
}

}  // namespace appkit
