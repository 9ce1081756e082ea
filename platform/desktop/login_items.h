// Login items and the job control of per-user background programs, on the
// freedesktop autostart specification (no systemd user manager needed): a
// login item is $XDG_CONFIG_HOME/autostart/<label>.desktop, written from the
// application registered under the label's bundle identifier, which the
// desktop session starts at login. Its job exists while the entry is there
// and neither hidden nor switched off; starting the job runs the entry's
// program (an argument vector, no shell) unless it runs already.
//
// A running login item listens on its job socket
// ($XDG_RUNTIME_DIR/qx-jobs/<label>.sock, same user only), where switching
// the item off asks it to quit.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "foundation/error.h"
#include "foundation/run_loop.h"

namespace desktop {

class MessageListener;

// $XDG_CONFIG_HOME/autostart/<label>.desktop.
std::string loginItemPath(const std::string& label);

// Whether the job of the label exists: its entry is there, an application
// entry, neither hidden nor switched off.
bool loginItemExists(const std::string& label);

// Starts the job's program unless an application of the label's bundle
// identifier runs. False (and an error) when the job does not exist or its
// program cannot be started.
bool startLoginItem(const std::string& label, foundation::Error* error = nullptr);

// On: writes the login item from the application registered under the
// label and starts it. Off: removes the login item and asks the running
// program to quit. False (and an error) when no application is registered
// under the label, the entry cannot be written or removed, or (on) its
// program cannot be started.
bool setLoginItemEnabled(const std::string& label, bool enabled, foundation::Error* error = nullptr);

// Asks the running program of the label to quit over its job socket; true
// once it has taken the request, false when none listens.
bool requestLoginItemQuit(const std::string& label);

// The program's side: the one instance of the label's job socket, served on
// a run loop; a quit request calls the handler there (in the default mode).
class LoginItemJob {
 public:
  // Nothing (and an error) when another process listens for the label or
  // the socket cannot be made.
  static std::unique_ptr<LoginItemJob> listen(const std::string& label, std::function<void()> onQuit,
                                              std::shared_ptr<foundation::RunLoop> loop,
                                              foundation::Error* error = nullptr);
  ~LoginItemJob();
  LoginItemJob(const LoginItemJob&) = delete;
  LoginItemJob& operator=(const LoginItemJob&) = delete;

 private:
  LoginItemJob() = default;
  std::string path_;
  int listenFd_ = -1;
  int lockFd_ = -1;
  std::shared_ptr<MessageListener> listener_;
};

}  // namespace desktop
