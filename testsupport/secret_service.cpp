// gnome-keyring-daemon started and stopped by a test.
#include "testsupport/secret_service.h"

#include <chrono>

namespace testsupport {

SecretServiceDaemon::SecretServiceDaemon()
    : homeEnv_("HOME", home_.path()), dataEnv_("XDG_DATA_HOME", home_.path() + "/data") {
  if (!bus_.ok()) return;
  makeDirectories(home_.path() + "/data", 0700);
  // --unlock reads the login keyring's password on standard input; the
  // daemon is started before anything asks for the service, so no D-Bus
  // activation starts one without a login collection.
  writeFile(home_.path() + "/unlock", "test-unlock-password");
  ChildProcess::Options options;
  options.stdinPath = home_.path() + "/unlock";
  options.stdoutPath = home_.path() + "/keyring.out";
  options.stderrPath = home_.path() + "/keyring.err";
  options.environment = {{"HOME", home_.path()}, {"XDG_DATA_HOME", home_.path() + "/data"},
                         {"XDG_RUNTIME_DIR", home_.path()}, {"DBUS_SESSION_BUS_ADDRESS", bus_.address()}};
  daemon_ = ChildProcess({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, options);
  if (!daemon_.started()) return;
  // Ready when the daemon owns the name (asked of the bus itself: a call to
  // the name would start another daemon by activation) and the login
  // collection answers.
  const ChildProcess::Options onBus{.environment = {{"DBUS_SESSION_BUS_ADDRESS", bus_.address()}}};
  ok_ = waitUntil(
      [&] {
        if (!daemon_.running()) return true;
        RunResult owner = run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                               "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                               "string:org.freedesktop.secrets"},
                              onBus, std::chrono::seconds(5));
        if (owner.output.find("boolean true") == std::string::npos) return false;
        RunResult r = run({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.secrets",
                           "/org/freedesktop/secrets/aliases/default", "org.freedesktop.DBus.Properties.Get",
                           "string:org.freedesktop.Secret.Collection", "string:Label"},
                          onBus, std::chrono::seconds(5));
        return r.exitCode == 0;
      },
      std::chrono::seconds(10), std::chrono::milliseconds(50)) &&
        daemon_.running();
}

SecretServiceDaemon::~SecretServiceDaemon() {
  if (daemon_.started()) {
    daemon_.kill();
    daemon_.wait(std::chrono::seconds(5));
  }
}

}  // namespace testsupport

// libsecret's search makes each found item's proxy through GIO's
// asynchronous initialisation (secret_item_new_for_dbus_path), which leaks a
// few zeroed bytes per item inside GIO, not ours to free. The leak checker's
// fast unwinder sees only g_malloc0 in those stacks (GLib keeps no frame
// pointers), so the tests that link this helper skip leaks allocated there;
// our own GLib allocations (attribute tables, copied strings) do not use it.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:secret_item_new_for_dbus_path\nleak:g_malloc0\n";
}
