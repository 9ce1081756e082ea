// A real Secret Service for tests: a private session bus and
// gnome-keyring-daemon serving its secrets component, unlocked, with HOME and
// XDG_DATA_HOME in a private folder. Both are this process's (and its
// children's) for the helper's lifetime and are stopped by pid.
#pragma once

#include <memory>
#include <string>

#include "testsupport/testsupport.h"

namespace testsupport {

class SecretServiceDaemon {
 public:
  SecretServiceDaemon();
  ~SecretServiceDaemon();
  SecretServiceDaemon(const SecretServiceDaemon&) = delete;
  SecretServiceDaemon& operator=(const SecretServiceDaemon&) = delete;

  // True once the daemon owns the Secret Service name on the bus.
  bool ok() const { return ok_; }
  const std::string& home() const { return home_.path(); }
  const std::string& busAddress() const { return bus_.address(); }

 private:
  TempDir home_{"qx-keyring"};
  SessionBus bus_;
  ScopedEnv homeEnv_;
  ScopedEnv dataEnv_;
  ChildProcess daemon_;
  bool ok_ = false;
};

}  // namespace testsupport
