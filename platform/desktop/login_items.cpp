// Login items as autostart entries, their jobs, and the job socket of a
// running login item.
#include "desktop/login_items.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "desktop/application_registry.h"
#include "desktop/detail/desktop_entry.h"
#include "desktop/launcher.h"
#include "desktop/log.h"
#include "desktop/message_listener.h"
#include "desktop/running_applications.h"
#include "desktop/status.h"
#include "foundation/file_manager.h"
#include "foundation/path_utils.h"
#include "foundation/property_list.h"
#include "foundation/standard_paths.h"

namespace desktop {

namespace fpath = foundation::path;
using detail::KeyFile;

namespace {

constexpr const char* kEntryGroup = "Desktop Entry";
constexpr const char* kAutostartEnabledKey = "X-GNOME-Autostart-enabled";
constexpr const char* kJobSocketFolder = "qx-jobs";
constexpr std::string_view kQuitRequest = "quit";
constexpr std::size_t kMaxEntrySize = 64 * 1024;
constexpr auto kQuitRequestTimeLimit = std::chrono::seconds(2);

// The entry of the label, when it is a regular file of a sensible size.
std::optional<KeyFile> readEntry(const std::string& label) {
  // The label becomes part of a file name, so one that fails the identifier check never reaches
  // the file system.
  if (!isValidBundleIdentifier(label)) return std::nullopt;
  std::string path = loginItemPath(label);
  struct stat st;
  // lstat does not follow links, so a symbolic link fails the regular-file test and counts as no
  // entry. A file of exactly 65536 bytes is still read, one byte more is not.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kMaxEntrySize)
    return std::nullopt;
  auto data = foundation::readFileContents(path);
  if (!data) return std::nullopt;
  return KeyFile::parse(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
}

// A missing autostart key counts as switched on; only the exact value "false" switches the entry
// off. startLoginItem dereferences the Exec value without a test of its own and relies on the
// check made here.
bool isLiveEntry(const KeyFile& entry) {
  return entry.group(kEntryGroup) && entry.string(kEntryGroup, "Type").value_or("") == "Application" &&
         !entry.boolean(kEntryGroup, "Hidden") &&
         entry.string(kEntryGroup, kAutostartEnabledKey).value_or("true") != "false" &&
         entry.string(kEntryGroup, "Exec").has_value();
}

// The entry for a registered application: its program without targets.
std::optional<std::string> entryText(const ApplicationRecord& record, const std::string& label) {
  // With no targets the Exec line expands to the bare program call. Only the first resulting
  // command goes into the entry.
  auto commands = detail::expandExec(record.exec, {}, record.name, record.desktopFilePath);
  if (commands.empty() || commands.front().empty()) return std::nullopt;
  std::string exec;
  // Two layers of quoting apply, in this order: each argument is quoted for the Exec line and
  // joined with a space, then the whole line is escaped as a key-file value further down. Without
  // the first layer, an argument such as "/opt/my app/run" would split at its space when the entry
  // is started.
  for (const std::string& argument : commands.front())
    exec += (exec.empty() ? "" : " ") + detail::quoteExecArgument(argument);
  using detail::escapeValue;
  std::string text = "[Desktop Entry]\nType=Application\n";
  text += "Name=" + escapeValue(record.name) + "\n";
  text += "Exec=" + escapeValue(exec) + "\n";
  text += "NoDisplay=true\n";
  text += std::string(kAutostartEnabledKey) + "=true\n";
  text += std::string(kBundleIdentifierKey) + "=" + escapeValue(label) + "\n";
  return text;
}

}  // namespace

std::string loginItemPath(const std::string& label) {
  return fpath::appendingPathComponents(foundation::standard_paths::preferencesDirectory(),
                                        {"autostart", label + ".desktop"});
}

bool loginItemExists(const std::string& label) {
  auto entry = readEntry(label);
  return entry && isLiveEntry(*entry);
}

bool startLoginItem(const std::string& label, foundation::Error* error) {
  auto entry = readEntry(label);
  if (!entry || !isLiveEntry(*entry)) {
    failWith(error, kDesktopApplicationNotFoundError, "There is no login item \"" + label + "\".");
    return false;
  }
  // A program that already runs counts as success, so switching an item on twice does not launch
  // it again.
  if (isApplicationRunning(label)) return true;
  // Started apart from whoever asked, as the session would start it.
  ApplicationRecord record;
  // The record is built from the entry on disk, not from the registry, so the program started is
  // the one the entry's Exec line names.
  record.bundleIdentifier = label;
  record.name = entry->string(kEntryGroup, "Name").value_or(label);
  record.exec = *entry->string(kEntryGroup, "Exec");
  record.desktopFilePath = loginItemPath(label);
  return launchRecord(record, {}, error).has_value();
}

bool setLoginItemEnabled(const std::string& label, bool enabled, foundation::Error* error) {
  if (!isValidBundleIdentifier(label)) {
    failWith(error, kDesktopParameterError, "\"" + label + "\" is no label.");
    return false;
  }
  auto record = ApplicationRegistry::shared().applicationForBundleIdentifier(label);
  if (!record) {
    failWith(error, kDesktopApplicationNotFoundError, "No application is registered as \"" + label + "\".");
    return false;
  }
  std::string path = loginItemPath(label);
  if (!enabled) {
    // An entry that is already gone (ENOENT) is no failure: switching off an item that is off
    // succeeds, and the quit request below is still sent.
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
      failWith(error, kDesktopRegistryWriteError, "Cannot remove \"" + path + "\".", errno);
      return false;
    }
    // The answer is ignored on purpose of the result: the entry is removed, so the item is off
    // whether or not a program was there to take the request. The call can block for a few seconds
    // if the program listens but does not answer.
    requestLoginItemQuit(label);
    return true;
  }
  // The text is made before the file system is touched, so an application without a usable program
  // leaves an existing entry as it was.
  auto text = entryText(*record, label);
  if (!text) {
    failWith(error, kDesktopNoExecutableError, "The application \"" + label + "\" has no usable program.");
    return false;
  }
  foundation::Error writeError;
  if (!foundation::FileManager::defaultManager().createDirectory(fpath::deletingLastPathComponent(path), true,
                                                                  &writeError) ||
      !foundation::writeFileAtomically(path, text->data(), text->size(), &writeError, 0644)) {
    failWith(error, kDesktopRegistryWriteError, "Cannot write \"" + path + "\": " + writeError.localizedDescription());
    return false;
  }
  // This reads back the entry just written and puts it through the same checks as any other start.
  // If the launch fails the result is false, yet the entry stays on disk and loginItemExists still
  // finds it.
  return startLoginItem(label, error);
}

bool requestLoginItemQuit(const std::string& label) {
  auto path = privateSocketPath(kJobSocketFolder, label);
  if (!path) return false;
  // The limit becomes 2000 ms and applies to each blocking send on the socket; the wait for the
  // answer gets its own two seconds below.
  int fd = connectToListener(*path, std::chrono::duration_cast<std::chrono::milliseconds>(kQuitRequestTimeLimit));
  if (fd < 0) return false;
  std::uint8_t answer = 1;
  // The exchange is one framed message and one byte back: 00 00 00 04 and "quit" go out, and a
  // single 0 means taken. A listener that refuses the request closes without answering, which
  // makes receiveBytes fail.
  bool taken = sendMessage(fd, kQuitRequest.data(), kQuitRequest.size()) &&
               receiveBytes(fd, &answer, 1, std::chrono::steady_clock::now() + kQuitRequestTimeLimit) && answer == 0;
  ::close(fd);
  return taken;
}

// ---- the job socket

std::unique_ptr<LoginItemJob> LoginItemJob::listen(const std::string& label, std::function<void()> onQuit,
                                                   std::shared_ptr<foundation::RunLoop> loop,
                                                   foundation::Error* error) {
  auto path = privateSocketPath(kJobSocketFolder, label, error);
  if (!path || !loop) return nullptr;
  // From here on the job owns whatever gets opened, so each early return cleans up through the
  // destructor.
  std::unique_ptr<LoginItemJob> job(new LoginItemJob());
  job->path_ = *path;
  // The lock has to come before listenOnSocket, which unlinks the socket file and would otherwise
  // cut off a running instance. When the lock fails, listenFd_ is still -1, so the destructor
  // leaves the other instance's socket file alone.
  job->lockFd_ = lockSocketInstance(*path, error);
  if (job->lockFd_ < 0) return nullptr;
  job->listenFd_ = listenOnSocket(*path, error);
  if (job->listenFd_ < 0) return nullptr;
  MessageListenerLimits limits;
  // The one valid request has 4 bytes; anything announcing more than 64 is dropped by the listener
  // before this handler sees it.
  limits.maxMessageSize = 64;
  limits.maxConnections = 4;
  MessageListener::Handlers handlers;
  handlers.message = [onQuit = std::move(onQuit)](foundation::Data message,
                                                  const std::shared_ptr<MessageConnection>& connection) {
    if (std::string_view(reinterpret_cast<const char*>(message.data()), message.size()) != kQuitRequest)
      return connection->close();
    // The answer goes out before the handler runs, because the handler may end the program and the
    // asker would then take the request as refused.
    connection->answer({0});
    if (onQuit) onQuit();
  };
  job->listener_ = std::make_shared<MessageListener>(job->listenFd_, std::move(loop), foundation::kDefaultRunLoopMode,
                                                     limits, std::move(handlers));
  job->listener_->start();
  return job;
}

LoginItemJob::~LoginItemJob() {
  // The listener stops first, so the run loop no longer watches the descriptor when it is closed.
  // stop() waits for the loop to carry this out.
  if (listener_) listener_->stop();
  if (listenFd_ >= 0) {
    ::unlink(path_.c_str());
    ::close(listenFd_);
  }
  // The lock goes last: while it is held no new instance can have bound the path, so the unlink
  // above can only remove our own socket file.
  if (lockFd_ >= 0) ::close(lockFd_);
}

}  // namespace desktop
