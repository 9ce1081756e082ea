// The application object of a headless program: launching, opening files,
// the main run loop, terminating with the delegate's consent, and the
// program's windows. Every program has one shared instance.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <deque>

#include "appkit/event.h"
#include "appkit/modal_response.h"
#include "foundation/key_value.h"
#include "foundation/notification_center.h"

namespace foundation {
class RunLoopSource;
}

namespace appkit {

class Application;
class Menu;
class Window;

// Notifications the application posts through the default notification
// centre, with the application as their object.
extern const std::string kApplicationWillFinishLaunchingNotification;
extern const std::string kApplicationDidFinishLaunchingNotification;
extern const std::string kApplicationWillTerminateNotification;
extern const std::string kApplicationDidChangeScreenParametersNotification;

// The delegate's answer to a request to terminate.
enum class TerminateReply {
  Cancel = 0,  // keep running
  Now = 1,     // terminate at once
  Later = 2,   // the delegate answers later with replyToApplicationShouldTerminate
};

// The application's delegate. Every operation is optional; the defaults do
// nothing, open nothing, terminate now and keep running after the last
// window closed. The launching, terminating and screen operations receive
// the notification that is posted for them right after the delegate's call.
class ApplicationDelegate {
 public:
  virtual ~ApplicationDelegate() = default;

  virtual void applicationWillFinishLaunching(const foundation::Notification&) {}
  virtual void applicationDidFinishLaunching(const foundation::Notification&) {}
  // One file given at launch; true when it was opened.
  virtual bool openFile(Application&, const std::string&) { return false; }
  // The files given at launch, all at once. The default passes each to openFile.
  virtual void openFiles(Application& application, const std::vector<std::string>& paths);
  virtual TerminateReply applicationShouldTerminate(Application&) { return TerminateReply::Now; }
  virtual void applicationWillTerminate(const foundation::Notification&) {}
  virtual bool applicationShouldTerminateAfterLastWindowClosed(Application&) { return false; }
  virtual void applicationDidChangeScreenParameters(const foundation::Notification&) {}
};

// Contract.
// - The application is used on the main thread only, as is every window,
//   view and alert of this layer.
// - run() finishes launching (when not done yet), then runs the main run
//   loop in the default mode until the application terminates or stop() is
//   called, and returns the exit status. Terminating never exits the
//   process: run() returns and the program's main returns its result.
// - terminate() asks the delegate. Now: the delegate's
//   applicationWillTerminate and the will-terminate notification, then
//   run() ends (at once when it is running, or right when it is next called).
//   Cancel: nothing. Later: the main run loop runs in the modal-panel mode
//   (where sheets still end and main-queue blocks still run, but
//   default-mode timers wait) until replyToApplicationShouldTerminate
//   answers; true goes on as for Now, false (or a stop() meanwhile) keeps
//   running. A request made
//   while an answer is awaited, or after termination, is ignored.
// - After launching, closing a window when no other application window is
//   visible or miniaturised asks the delegate, from the main run loop,
//   whether to terminate; a yes terminates as terminate() does.
class Application : public foundation::Object {
 public:
  static std::shared_ptr<Application> shared();
  ~Application() override;

  // The delegate is not retained.
  void setDelegate(const std::shared_ptr<ApplicationDelegate>& delegate);
  std::shared_ptr<ApplicationDelegate> delegate() const;

  // ---- launching
  // The files handed to the delegate when run() finishes launching.
  void setLaunchFiles(std::vector<std::string> paths);
  // Will finish launching, the files opened (when any), did finish
  // launching; only the first call does anything.
  void finishLaunching();
  void finishLaunching(const std::vector<std::string>& files);
  bool isFinishedLaunching() const { return finishedLaunching_; }

  // ---- running and terminating
  int run();
  bool isRunning() const { return running_; }
  // Ends run() without terminating; a later run() goes on.
  void stop();
  // The sender is compared by nobody; nullptr is fine.
  void terminate(const void* sender);
  // Ends the program without asking the delegate (a termination signal):
  // it still learns of the end through applicationWillTerminate. A run in
  // progress, modal ones too, returns.
  void terminateWithoutAsking() { terminateNow(); }
  void replyToApplicationShouldTerminate(bool shouldTerminate);
  bool isAwaitingTerminationReply() const { return awaitingReply_; }
  bool isTerminated() const { return terminated_; }
  void setExitStatus(int status) { exitStatus_ = status; }

  // ---- windows
  // Every live window, in the order they were made.
  std::vector<std::shared_ptr<Window>> windows() const;
  // The visible windows, front to back: higher levels first, then the most
  // recently ordered front.
  std::vector<std::shared_ptr<Window>> orderedWindows() const;
  std::shared_ptr<Window> keyWindow() const;

  // ---- modal windows
  // Shows the window and runs the main run loop in the modal-panel mode
  // (events, sheets and main-queue blocks go on; default-mode timers wait;
  // clicks and keys of other windows are dropped)
  // until stopModal or stopModalWithCode, or termination; answers the code
  // (kModalResponseStop for stopModal, kModalResponseAbort when the run
  // ended otherwise). Runs nest: a stop ends the innermost run.
  ModalResponse runModalForWindow(const std::shared_ptr<Window>& window);
  void stopModal() { stopModalWithCode(kModalResponseStop); }
  void stopModalWithCode(ModalResponse code);
  // The window of the innermost modal run, or none.
  std::shared_ptr<Window> modalWindow() const;

  // ---- events and actions
  // Queues an event (the backend's, or a test's); the main run loop sends one
  // per pass, in any common mode, through sendEvent.
  void postEvent(const Event& event, bool atStart = false);
  std::size_t queuedEventCount() const { return events_.size(); }
  // Key equivalents of the main menu first, then the event's window.
  void sendEvent(const Event& event);
  // The event being sent now.
  std::optional<Event> currentEvent() const;
  // Sends the action to the target, or with none along the key window's
  // responder chain and then to the delegate; false when nobody handled it.
  bool sendAction(const std::string& action, foundation::Object* target, foundation::Object* sender);

  // The menu bar's menu (the backend shows it); not owned by anyone else.
  std::shared_ptr<Menu> mainMenu() const { return mainMenu_; }
  void setMainMenu(std::shared_ptr<Menu> menu);

  // The screens changed (see Screen::setMainScreenFrame): the delegate's
  // operation and the notification.
  void screenParametersDidChange();

  // Forgets the delegate, the launch and termination state, and every window,
  // so each test starts from a fresh application.
  void resetForTesting();

  const foundation::KeyValueClass& keyValueClass() const override;
  static const foundation::KeyValueClass& keyValueDescription();

 private:
  friend class Window;
  struct WindowEntry {
    std::weak_ptr<Window> window;
    std::shared_ptr<Window> retained;  // windows released when closed are held until then
  };

  Application();
  void postNotification(const std::string& name);
  void terminateNow();
  void wakeMainLoop();
  // Calls from Window.
  void addWindow(const std::shared_ptr<Window>& window);
  void windowRetentionChanged(Window& window);
  void windowDidClose(Window& window, bool counted);
  std::uint64_t nextOrderStamp() { return ++orderStamp_; }
  void windowBecameKey(Window& window);
  void windowResignedKey(Window& window);
  void checkLastWindowClosed();

  friend class CurrentEventScope;
  void sendNextEvent();

  std::weak_ptr<ApplicationDelegate> delegate_;
  std::deque<Event> events_;
  std::shared_ptr<foundation::RunLoopSource> eventSource_;
  std::vector<Event> currentEvents_;  // innermost last
  std::shared_ptr<Menu> mainMenu_;
  std::vector<std::string> launchFiles_;
  bool launching_ = false;
  bool finishedLaunching_ = false;
  bool running_ = false;
  struct ModalRun {
    std::weak_ptr<Window> window;
    std::optional<ModalResponse> code;
  };
  std::vector<ModalRun> modalRuns_;
  bool stopRequested_ = false;
  bool terminated_ = false;
  bool awaitingReply_ = false;
  std::optional<bool> reply_;
  int exitStatus_ = 0;
  std::vector<WindowEntry> windows_;
  std::weak_ptr<Window> keyWindow_;
  std::uint64_t orderStamp_ = 0;
  std::uint64_t generation_ = 0;  // bumped by resetForTesting, so stale performs do nothing
  // Keeps the main run loop's modes from running dry while the application runs.
  std::shared_ptr<foundation::RunLoopSource> keepAlive_;
};

// The files named on a command line: the arguments after the program's name
// that are no options ("-x", "--name"; everything after "--" counts), no
// value of a setting ("-key value", as user defaults read them) and no URLs
// ("scheme:..."), made absolute against the current folder.
std::vector<std::string> filesFromCommandLine(int argc, const char* const* argv);

// A program's main: sets the delegate (kept alive for the run), hands the
// command line's files to launching, and runs the shared application.
int applicationMain(int argc, const char* const* argv, const std::shared_ptr<ApplicationDelegate>& delegate);

}  // namespace appkit
