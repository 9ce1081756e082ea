// The per-user application registry: bundles registered as freedesktop
// desktop entries ($XDG_DATA_HOME/applications/<bundle identifier>.desktop)
// and the default handlers of URL schemes and file types in mimeapps.list,
// so that xdg-mime and xdg-open see the same registry as our own look-ups.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/status.h"
#include "foundation/error.h"

namespace desktop {

// Keys of our own in the desktop entries we write.
inline constexpr const char* kBundlePathKey = "X-QX-Bundle-Path";
inline constexpr const char* kBundleIdentifierKey = "X-QX-Bundle-Identifier";
inline constexpr const char* kBundleVersionKey = "X-QX-Bundle-Version";
inline constexpr const char* kDocumentExtensionsKey = "X-QX-Document-Extensions";
inline constexpr const char* kBundleIdentifierAliasesKey = "X-QX-Bundle-Identifier-Aliases";

// "x-scheme-handler/<scheme>", the MIME type under which a URL scheme's
// handlers are registered.
std::string schemeMimeType(std::string_view scheme);

// One registered application, as read from its desktop entry. Entries that
// other programs installed have no bundle path; their bundle identifier is
// the desktop file ID without ".desktop".
struct ApplicationRecord {
  std::string desktopFileID;   // "com.qx.tolvane.desktop"
  std::string desktopFilePath;
  std::string bundleIdentifier;
  std::vector<std::string> bundleIdentifierAliases;  // other identifiers it answers to
  std::string name;            // Name
  std::string exec;            // Exec, unescaped, with its field codes
  std::string bundlePath;      // empty for applications that are no bundles
  std::string bundleVersion;   // CFBundleVersion of the bundle, when recorded
  std::vector<std::string> mimeTypes;
  std::vector<std::string> documentExtensions;  // lower case, without dots
  bool noDisplay = false;

  bool isBundle() const { return !bundlePath.empty(); }
  // The URL schemes among the MIME types.
  std::vector<std::string> urlSchemes() const;
  // The program of the Exec line (its first argument), "" when unusable.
  std::string executable() const;
};

// Whether text may name an application in the registry and in our runtime
// files: 1 to 255 characters of letters, digits, '.', '-' and '_', not
// beginning with '.' or '-'.
bool isValidBundleIdentifier(std::string_view identifier);

// Every operation reads (and writes) the files afresh, so several processes
// share one registry and a changed XDG environment takes effect at once.
class ApplicationRegistry {
 public:
  static ApplicationRegistry& shared();

  // Registers the bundle at bundlePath from its Info.plist
  // ("CFBundleIdentifier", "CFBundleName", "CFBundleExecutable",
  // "CFBundleURLTypes" with "CFBundleURLSchemes", "CFBundleDocumentTypes"
  // with "CFBundleTypeExtensions" and "CFBundleTypeMIMETypes"). Without
  // `update`, a bundle already registered at the same path is left as it
  // is; with it, its entry is written again. A URL scheme of the bundle that
  // has no working default handler gets this bundle as its default. Returns
  // 0 or a DesktopStatus.
  int registerApplication(const std::string& bundlePath, bool update, foundation::Error* error = nullptr);
  // Removes the entry of the bundle identifier (and its default-handler
  // lines). False when there was none.
  bool unregisterApplication(const std::string& bundleIdentifier);

  // The application of a bundle identifier: our entry named after it, else
  // an entry that records it as bundle identifier, else one that records it
  // among its aliases.
  std::optional<ApplicationRecord> applicationForBundleIdentifier(const std::string& bundleIdentifier) const;
  // The application whose Name, bundle name (the bundle folder without
  // ".app") or program name matches, compared without regard to case.
  std::optional<ApplicationRecord> applicationWithName(const std::string& name) const;
  // The registered application whose bundle is at bundlePath.
  std::optional<ApplicationRecord> applicationForBundlePath(const std::string& bundlePath) const;
  // The application whose desktop entry is the file at path (symbolic links
  // resolved on both sides). Nothing for a file outside the application
  // folders, or one that an entry of the same desktop file ID in an earlier
  // folder hides.
  std::optional<ApplicationRecord> applicationForDesktopFile(const std::string& path) const;

  // Every application that handles a MIME type, in registry order: the
  // default first, then the added associations of mimeapps.list, then the
  // entries of the data folders ($XDG_DATA_HOME before $XDG_DATA_DIRS, file
  // IDs in name order); removed associations left out, each once.
  std::vector<ApplicationRecord> applicationsForMimeType(const std::string& mimeType) const;
  std::vector<ApplicationRecord> applicationsForURLScheme(const std::string& scheme) const;
  // The default handler as xdg-mime's query answers it: the [Default
  // Applications] of the mimeapps.list files (config folders, then data
  // folders), the first entry that exists with a program that exists; else
  // the first handler of the data folders with the highest
  // InitialPreference.
  std::optional<ApplicationRecord> defaultApplicationForMimeType(const std::string& mimeType) const;
  std::optional<ApplicationRecord> defaultApplicationForURLScheme(const std::string& scheme) const;
  // Records the default in $XDG_CONFIG_HOME/mimeapps.list, as
  // `xdg-mime default` does. False (and an error) for an unknown
  // application or when the file cannot be written.
  bool setDefaultApplicationForMimeType(const std::string& mimeType, const std::string& bundleIdentifier,
                                        foundation::Error* error = nullptr);
  bool setDefaultApplicationForURLScheme(const std::string& scheme, const std::string& bundleIdentifier,
                                         foundation::Error* error = nullptr);

  // Every visible entry of the data folders (an earlier folder's file ID
  // hides a later one's; hidden and stale entries left out).
  std::vector<ApplicationRecord> allApplications() const;

  // The folders searched: $XDG_DATA_HOME/applications, then those of
  // $XDG_DATA_DIRS (default /usr/local/share:/usr/share).
  static std::vector<std::string> applicationDirectories();
  // Where our entries go: $XDG_DATA_HOME/applications.
  static std::string userApplicationDirectory();
  // $XDG_CONFIG_HOME/mimeapps.list.
  static std::string userMimeAppsListPath();
};

// The MIME type we record for a document extension (a small table of the
// image and document types the suite opens); "" when unknown.
std::string mimeTypeForExtension(std::string_view extension);

}  // namespace desktop
