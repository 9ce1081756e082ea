// Launching programs with posix_spawn, and opening files and URLs.
#include "desktop/launcher.h"

#include <dbus/dbus.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <thread>

#include "desktop/detail/bundle_info.h"
#include "desktop/detail/desktop_entry.h"
#include "desktop/detail/session_bus.h"
#include "desktop/log.h"
#include "desktop/status.h"
#include "desktop/url_events.h"
#include "foundation/process.h"
#include "foundation/file_manager.h"
#include "foundation/path_utils.h"
#include "foundation/strings.h"


namespace desktop {
namespace {

namespace fpath = foundation::path;

// Runs a program and collects its standard output (at most 64 KiB), for
// look-ups such as xdg-mime; nothing when it cannot run or fails.
std::optional<std::string> runForOutput(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) {
  int pipeFds[2];
  // Close-on-exec keeps both ends out of programs that other threads start meanwhile; an inherited
  // write end would hold back the end of file that the read loop waits for.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
  int rc = 0;
  // The parent's write end is closed straight after this, whether or not the spawn worked: while
  // the parent held it open, read could never report end of file.
  pid_t pid = foundation::spawnProcess(argv, {.standardOutput = pipeFds[1], .discardStandardError = true}, &rc);
  ::close(pipeFds[1]);
  if (rc != 0) {
    ::close(pipeFds[0]);
    return std::nullopt;
  }
  std::string output;
  // One deadline covers the whole run rather than each read: with a limit of 10 s and output
  // arriving after 4 s, the next poll waits at most 6 s. The steady clock keeps changes of the
  // system time out of it.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{pipeFds[0], POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buffer[4096];
    ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n <= 0) break;
    // Once the cap is reached, further output is still read but dropped, so the child does not
    // block on a full pipe.
    if (output.size() < 64 * 1024) output.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(pipeFds[0]);
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return std::nullopt;
  }
  // Output counts only with a normal exit and status 0; whatever a failing or signalled program
  // printed before is thrown away.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

RunningApplication recordOf(pid_t pid, const std::string& bundleIdentifier, const std::string& bundlePath,
                            const std::string& name, const std::string& executable) {
  RunningApplication app;
  app.processIdentifier = pid;
  app.bundleIdentifier = bundleIdentifier;
  app.bundlePath = bundlePath;
  app.localizedName = name;
  app.executablePath = executable;
  return app;
}

bool launchForFiles(const ApplicationRecord& record, const std::vector<std::string>& targets, foundation::Error* error) {
  return launchRecord(record, targets, error).has_value();
}

// Asks the session bus's file manager to show the items; false when no file
// manager is there or it did not answer.
bool showItemsThroughFileManager(const std::vector<std::string>& uris) {
  DBusConnection* connection = detail::openSessionBus(detail::sessionBusAddress(), nullptr);
  if (!connection) return false;
  DBusError err;
  dbus_error_init(&err);
  bool shown = false;
  // This asks only whether the name has an owner now, so a file manager that the bus could start
  // on demand but that is not running counts as absent, and revealFiles falls back to opening the
  // folders.
  if (dbus_bus_name_has_owner(connection, "org.freedesktop.FileManager1", &err)) {
    DBusMessage* call = dbus_message_new_method_call("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                     "org.freedesktop.FileManager1", "ShowItems");
    if (call) {
      DBusMessageIter args, array;
      dbus_message_iter_init_append(call, &args);
      dbus_message_iter_open_container(&args, DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING, &array);
      for (auto& uri : uris) {
        const char* text = uri.c_str();
        dbus_message_iter_append_basic(&array, DBUS_TYPE_STRING, &text);
      }
      // The array has to be closed before the next argument is appended; the message then carries
      // an array of strings followed by one string, the signature ShowItems takes.
      dbus_message_iter_close_container(&args, &array);
      const char* startup = "";
      dbus_message_iter_append_basic(&args, DBUS_TYPE_STRING, &startup);
      // Blocks the calling thread for up to 5 s. An error reply comes back as null with err filled
      // in, so any non-null reply means the call succeeded.
      DBusMessage* reply = dbus_connection_send_with_reply_and_block(connection, call, 5000, &err);
      if (reply) {
        shown = true;
        dbus_message_unref(reply);
      } else {
        log(4, std::string("The file manager did not show the items: ") + (err.message ? err.message : ""));
      }
      dbus_message_unref(call);
    }
  }
  // Freed only here because the log line above still reads err.message; the owner query can also
  // have set it.
  if (dbus_error_is_set(&err)) dbus_error_free(&err);
  dbus_connection_close(connection);
  dbus_connection_unref(connection);
  return shown;
}

}  // namespace

namespace {

// The common path of every launch here: returns the child's pid, or -1 with error set. Whether the
// launch is detached changes only the descriptors the child gets; both kinds are recorded and
// reaped.
pid_t spawn(const std::vector<std::string>& argv, bool detached, foundation::Error* error) {
  if (argv.empty() || argv.front().empty()) {
    failWith(error, kDesktopParameterError, "No program to start.");
    return -1;
  }
  // An application lives apart from whoever launched it: it keeps no pipe
  // or terminal of the launcher open (a shell that reads the launcher's
  // output would otherwise wait for the application to end).
  foundation::SpawnOptions options;
  int null = -1;
  if (detached) {
    null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    options.standardOutput = null;
    options.discardStandardError = true;
    options.closeOtherDescriptors = true;
  }
  int rc = 0;
  pid_t pid = foundation::spawnProcess(argv, options, &rc);
  // The child has its own copy by now, so the parent's descriptor is closed on success and failure
  // alike.
  if (null >= 0) ::close(null);
  if (rc != 0) {
    failWith(error, kDesktopLaunchFailedError, "Cannot start \"" + argv.front() + "\".", rc);
    return -1;
  }
  // Recorded before the reaper thread starts; otherwise a program that ends at once could be noted
  // as reaped before it was noted as launched.
  detail::noteLaunchedProcess(pid);
  // Launched programs live on their own; the reaper keeps them from
  // lingering as zombies and records their end.
  std::thread([pid] {
    int status;
    // A wait interrupted by a signal is retried; any other result ends the loop, and the process
    // is then noted as reaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    detail::noteProcessReaped(pid);
  }).detach();
  return pid;
}

}  // namespace

pid_t spawnProgram(const std::vector<std::string>& argv, foundation::Error* error) { return spawn(argv, false, error); }

std::optional<RunningApplication> launchApplication(const std::string& bundlePath,
                                                    const std::vector<std::string>& arguments,
                                                    foundation::Error* error) {
  foundation::Error readError;
  auto info = detail::readBundleInfo(bundlePath, &readError);
  if (!info) {
    foundation::setError(error, readError);
    return std::nullopt;
  }
  auto& fm = foundation::FileManager::defaultManager();
  // Directories usually carry execute permission too, as the right to search them, so the
  // permission test alone does not tell a program from a folder.
  if (info->executablePath.empty() || !fm.isExecutableFile(info->executablePath) || fm.isDirectory(info->executablePath)) {
    failWith(error, kDesktopNoExecutableError, "The bundle \"" + info->bundlePath + "\" has no executable.");
    return std::nullopt;
  }
  std::vector<std::string> argv{info->executablePath};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  pid_t pid = spawn(argv, true, error);
  if (pid < 0) return std::nullopt;
  return recordOf(pid, info->identifier, info->bundlePath, info->name, info->executablePath);
}

// A bundle gets all targets in one launch of its executable. A desktop entry goes through
// expandExec, which can yield several commands: an Exec line with %f takes one file per run, so
// two files mean two processes. The returned record describes the first of them.
std::optional<RunningApplication> launchRecord(const ApplicationRecord& record, const std::vector<std::string>& targets,
                                               foundation::Error* error) {
  if (record.isBundle()) return launchApplication(record.bundlePath, targets, error);
  auto commands = detail::expandExec(record.exec, targets, record.name, record.desktopFilePath);
  if (commands.empty()) {
    failWith(error, kDesktopNoExecutableError, "The entry \"" + record.desktopFilePath + "\" has no usable Exec line.");
    return std::nullopt;
  }
  std::optional<RunningApplication> first;
  for (auto& argv : commands) {
    pid_t pid = spawn(argv, true, error);
    // A failure part-way returns nothing, yet the commands started before it keep running.
    if (pid < 0) return std::nullopt;
    if (!first) first = recordOf(pid, record.bundleIdentifier, "", record.name, argv.front());
  }
  return first;
}

std::optional<RunningApplication> launchApplicationWithBundleIdentifier(const std::string& bundleIdentifier,
                                                                        const std::vector<std::string>& arguments,
                                                                        foundation::Error* error) {
  auto record = ApplicationRegistry::shared().applicationForBundleIdentifier(bundleIdentifier);
  if (!record) {
    failWith(error, kDesktopApplicationNotFoundError, "No application \"" + bundleIdentifier + "\" is registered.");
    return std::nullopt;
  }
  return launchRecord(*record, arguments, error);
}

// Tries the cheapest source first: the directory check, then the table of extensions, and only
// then an xdg-mime process, which can block for up to 10 s. The result is never empty, since the
// generic binary type is the last resort.
std::string mimeTypeForFile(const std::string& path) {
  if (foundation::FileManager::defaultManager().isDirectory(path)) return "inode/directory";
  std::string known = mimeTypeForExtension(fpath::pathExtension(path));
  if (!known.empty()) return known;
  // An absolute path never begins with "-", which xdg-mime would read as an option.
  if (auto answer = runForOutput({"xdg-mime", "query", "filetype", fpath::absolutePath(path)}, std::chrono::seconds(10))) {
    // Parameters after the type are cut off: "text/html; charset=utf-8" becomes "text/html".
    // Without a semicolon, find gives npos and the whole answer is kept; trimming removes the
    // newline.
    std::string mime = foundation::trimmed(answer->substr(0, answer->find(';')));
    // An answer without a slash or with a space inside is not a type but some other text, such as
    // a message, and falls through to the generic type.
    if (!mime.empty() && mime.find('/') != std::string::npos && mime.find(' ') == std::string::npos) return mime;
  }
  return "application/octet-stream";
}

std::optional<ApplicationRecord> defaultApplicationForURL(const foundation::Url& url) {
  auto& registry = ApplicationRegistry::shared();
  if (url.isFileURL()) return registry.defaultApplicationForMimeType(mimeTypeForFile(url.path()));
  return registry.defaultApplicationForURLScheme(url.scheme());
}

bool openFiles(const std::vector<std::string>& paths, const std::string& bundleIdentifier, foundation::Error* error) {
  if (paths.empty()) return true;
  auto& registry = ApplicationRegistry::shared();
  if (!bundleIdentifier.empty()) {
    auto record = registry.applicationForBundleIdentifier(bundleIdentifier);
    if (!record) {
      failWith(error, kDesktopApplicationNotFoundError, "No application \"" + bundleIdentifier + "\" is registered.");
      return false;
    }
    return launchForFiles(*record, paths, error);
  }
  // Files of one application go to it in one launch, in the given order.
  std::vector<std::pair<ApplicationRecord, std::vector<std::string>>> groups;
  // Every path is matched to an application before anything starts, so one path without a handler
  // fails the call with nothing launched. For a.txt, b.png and c.txt with an editor and a viewer,
  // the groups become editor with a.txt and c.txt, then viewer with b.png.
  for (auto& path : paths) {
    std::string absolute = fpath::absolutePath(path);
    auto record = registry.defaultApplicationForMimeType(mimeTypeForFile(absolute));
    if (!record) {
      failWith(error, kDesktopNoHandlerError, "No application opens \"" + path + "\".");
      return false;
    }
    bool added = false;
    for (auto& [r, files] : groups)
      if (r.desktopFileID == record->desktopFileID) {
        files.push_back(absolute);
        added = true;
      }
    if (!added) groups.push_back({*record, {absolute}});
  }
  // Groups start in the order their first file appeared. The first failure ends the loop, and
  // applications already started stay open.
  for (auto& [record, files] : groups)
    if (!launchForFiles(record, files, error)) return false;
  return true;
}

bool openFile(const std::string& path, const std::string& applicationName, foundation::Error* error) {
  auto record = ApplicationRegistry::shared().applicationWithName(applicationName);
  if (!record) {
    failWith(error, kDesktopApplicationNotFoundError, "No application \"" + applicationName + "\" is registered.");
    return false;
  }
  return launchForFiles(*record, {fpath::absolutePath(path)}, error);
}

bool openURL(const foundation::Url& url, foundation::Error* error) {
  if (url.isFileURL()) return openFiles({url.path()}, "", error);
  auto record = defaultApplicationForURL(url);
  if (!record) {
    failWith(error, kDesktopNoHandlerError, "No application opens \"" + url.absoluteString() + "\".");
    return false;
  }
  // A bundle is handed the URL through openURLWithApplication instead of as a launch argument; a
  // desktop entry gets it as a target for its Exec line.
  if (record->isBundle())
    return openURLWithApplication(url, record->bundlePath, error) == kDesktopNoError;
  return launchForFiles(*record, {url.absoluteString()}, error);
}

// Success means that xdg-email was started, not that a message was written or sent. Each path gets
// its own option: /d/a and /d/b give --attach /d/a --attach /d/b.
bool composeMailWithAttachments(const std::vector<std::string>& paths, foundation::Error* error) {
  if (paths.empty()) return true;
  std::vector<std::string> argv{"xdg-email"};
  for (const auto& path : paths) argv.insert(argv.end(), {"--attach", fpath::absolutePath(path)});
  return spawnProgram(argv, error) > 0;
}

// Prefers the file manager, which can show the items themselves; when that fails, the folders
// holding them are opened with the default application for directories.
bool revealFiles(const std::vector<std::string>& paths, foundation::Error* error) {
  if (paths.empty()) return true;
  std::vector<std::string> uris;
  for (auto& path : paths) uris.push_back(foundation::Url::fileURL(fpath::absolutePath(path)).absoluteString());
  if (showItemsThroughFileManager(uris)) return true;
  std::vector<std::string> folders;
  for (auto& path : paths) {
    std::string folder = fpath::deletingLastPathComponent(fpath::absolutePath(path));
    // Each folder is kept once, in order of first appearance: /d/a and /d/b open /d a single time.
    if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
  }
  return openFiles(folders, "", error);
}

}  // namespace desktop
