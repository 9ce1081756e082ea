// Launching programs and opening files and URLs with them. Programs are
// started with posix_spawn and an argument vector, never through a shell;
// the launched program gets the URLs or files as its arguments.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "desktop/application_registry.h"
#include "desktop/running_applications.h"
#include "foundation/error.h"
#include "foundation/url.h"

namespace desktop {

// Starts a program with an argument vector (argv[0] is the program, a path
// or a name looked up in PATH), standard input from /dev/null and our
// environment. The child is reaped in the background. The pid, or -1 and an
// error (kDesktopLaunchFailedError with the POSIX error behind it).
pid_t spawnProgram(const std::vector<std::string>& argv, foundation::Error* error = nullptr);

// Launches the application bundle at bundlePath with arguments (URLs or
// paths) and answers its record at once, without waiting for it to finish
// launching. Applications start apart from the launcher: standard output
// and error go to /dev/null and no other descriptor of ours stays open. Nothing and an error for a missing bundle, one without an
// executable, or a failed spawn.
std::optional<RunningApplication> launchApplication(const std::string& bundlePath,
                                                    const std::vector<std::string>& arguments = {},
                                                    foundation::Error* error = nullptr);
// The same for a registered application (a bundle or another program's
// desktop entry, whose Exec line takes the arguments).
std::optional<RunningApplication> launchApplicationWithBundleIdentifier(const std::string& bundleIdentifier,
                                                                        const std::vector<std::string>& arguments = {},
                                                                        foundation::Error* error = nullptr);
// Launches a registered application with targets as its Exec line says
// (one process per target for programs taking one); the first process.
std::optional<RunningApplication> launchRecord(const ApplicationRecord& record,
                                               const std::vector<std::string>& targets,
                                               foundation::Error* error = nullptr);

// The MIME type of a file: "inode/directory" for folders, our table of
// extensions, else what `xdg-mime query filetype` answers;
// "application/octet-stream" when nothing knows it.
std::string mimeTypeForFile(const std::string& path);

// The application that opens the URL by default: for file URLs the default
// handler of the file's type, else that of the URL's scheme.
std::optional<ApplicationRecord> defaultApplicationForURL(const foundation::Url& url);

// Opens files with the application of a bundle identifier, or, with an empty
// one, each file with its type's default application (files of one
// application in one launch). False and an error when an application is
// unknown or does not start; the launched programs are not waited for.
bool openFiles(const std::vector<std::string>& paths, const std::string& bundleIdentifier,
               foundation::Error* error = nullptr);
// Opens one file with the application of that name (see
// ApplicationRegistry::applicationWithName).
bool openFile(const std::string& path, const std::string& applicationName, foundation::Error* error = nullptr);
// Opens a URL with its default application: a bundle of ours gets it
// delivered (launched first when needed, see url_events.h); any other
// program is launched with it. False and an error when nothing handles it.
bool openURL(const foundation::Url& url, foundation::Error* error = nullptr);

// Starts a new message of the user's mail program with the files attached,
// through xdg-email (xdg-utils): "xdg-email --attach FILE ...". False and an
// error when it cannot be started; nothing waits for the mail program.
bool composeMailWithAttachments(const std::vector<std::string>& paths, foundation::Error* error = nullptr);

// Shows the files selected in the desktop's file manager: through
// org.freedesktop.FileManager1.ShowItems when a file manager owns that name
// on the session bus, else by opening each containing folder with the
// default application for folders.
bool revealFiles(const std::vector<std::string>& paths, foundation::Error* error = nullptr);

}  // namespace desktop
