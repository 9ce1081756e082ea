// Destination presets: defaults, the dictionary form, and security-scoped
// access to a chosen folder when the program runs in a sandbox.
#include "lumiro/app/SHPDestinationPreset.h"

#include <unistd.h>

#include "desktop/application_registry.h"
#include "foundation/bookmark.h"
#include "foundation/bundle.h"
#include "foundation/file_manager.h"
#include "foundation/path_utils.h"
#include "foundation/standard_paths.h"
#include "foundation/strings.h"
#include "foundation/user_defaults.h"
#include "lumiro/app/WorkspaceAdditions.h"
#include "lumiro/pages/SCEnvironment.h"
#include "lumiro/pages/SSLog.h"
#include "lumiro/pages/URLAdditions.h"

using foundation::Dictionary;
using foundation::Url;
using foundation::Value;

namespace {

// The main initialiser replaces whatever fails this test, including the 0 that stands for an
// absent type in a stored dictionary.
bool isValidType(unsigned type) {
  return type == SHPDestinationTypeSaveToFolder || type == SHPDestinationTypeSendByEmail ||
         type == SHPDestinationTypeOpenInApplication;
}

// False also for a path that exists but is a plain file, and for URLs that are not file URLs,
// whose path is not looked up at all.
bool isExistingFolder(const Url& url) {
  if (!url.isFileURL()) return false;
  std::string path = url.path();
  return !path.empty() && foundation::FileManager::defaultManager().isDirectory(path);
}

// The folder's path with symbolic links resolved, for comparisons.
std::string resolvedPath(const Url& url) {
  return foundation::path::resolvingSymlinksInPath(url.path());
}

}  // namespace

// The other constructors end up here. The order matters: the type is settled first because the
// default folder depends on it, then the folder is checked, then sandbox access is started, and
// only then is the directory classified.
SHPDestinationPreset::SHPDestinationPreset(std::optional<Url> directory, unsigned type,
                                           std::optional<std::string> appBundleIdentifier, Dictionary bookmarks,
                                           bool secureAccessStarted) {
  if (!isValidType(type)) {
    SSLog(7, "Invalid destination type %lu is passed.", type);
    SSLog(7, "%lu type will be used.", 1u);
    type = SHPDestinationTypeSaveToFolder;
  }
  type_ = type;

  // Noted before the folder may be reset below, since the classification has to tell "none given"
  // from "given but unusable".
  bool folderGiven = directory.has_value();
  // A default folder that is gone (Pictures before anything was saved
  // there) is still the default: it is made when files are saved, and no
  // stand-in replaces it.
  bool defaultGone = false;
  if (directory && !isExistingFolder(*directory)) {
    defaultGone = directory->isFileURL() &&
                  resolvedPath(*directory) == resolvedPath(defaultDirectoryURLForType(type_));
    SSLog(7, "Passed URL(%@) does not refer to a directory. Default directory will be used to save files",
          directory->path());
    directory.reset();
  }

  if (SCEnvironment::isSandboxed()) {
    // In a sandbox a usable folder wins; the bookmarks are consulted only when there is none.
    if (directory) {
      // A copy of a preset that had started access starts its own.
      if (secureAccessStarted) {
        foundation::startAccessingSecurityScopedResource(directory->path());
        // Each preset that starts access carries its own flag and stops access once, so starts and
        // stops stay paired across copies.
        secureAccessStarted_ = true;
      }
    } else if (const Value* own = bookmarks.find(applicationIdentifier()); own && own->data()) {
      // A bookmark that does not resolve leaves the directory empty, and the default folder takes
      // over further down.
      if (std::optional<Url> resolved = sd_URLByResolvingSecureBookmarkData(*own->data())) {
        directory = *resolved;
        foundation::startAccessingSecurityScopedResource(resolved->path());
        secureAccessStarted_ = true;
      }
    }
    // The whole dictionary is kept, entries under other application identifiers included, so that
    // dictionaryRepresentation can write them back. Outside a sandbox the bookmarks are dropped.
    bookmarks_ = std::move(bookmarks);
  }

  if (directory) {
    directory_ = *directory;
    destinationDirectoryType_ =
        directoryRefersDefaultDirectory(directory_) ? SHPDestinationDirectoryDefault : SHPDestinationDirectoryChosen;
  } else {
    directory_ = defaultDirectoryURLForType(type_);
    bool standIn = folderGiven ? !defaultGone : !bookmarks_.empty();
    destinationDirectoryType_ = standIn ? SHPDestinationDirectoryDefaultStandIn : SHPDestinationDirectoryDefault;
  }

  // Only the mail type gets an application filled in; a preset that opens an application without
  // an identifier keeps none.
  if (!appBundleIdentifier && type_ == SHPDestinationTypeSendByEmail) appBundleIdentifier = defaultMailAppIdentifier();
  appBundleIdentifier_ = std::move(appBundleIdentifier);
}

SHPDestinationPreset::SHPDestinationPreset(std::optional<Url> directory, unsigned type,
                                           std::optional<std::string> appBundleIdentifier)
    : SHPDestinationPreset(std::move(directory), type, std::move(appBundleIdentifier), {}, false) {}

SHPDestinationPreset::SHPDestinationPreset() : SHPDestinationPreset(std::nullopt, SHPDestinationTypeSaveToFolder, {}) {}

// Goes through the main initialiser instead of copying fields, so the copy starts its own access
// and checks the folder again. If the folder has vanished in the meantime, the copy falls back to
// a bookmark or the default.
SHPDestinationPreset::SHPDestinationPreset(const SHPDestinationPreset& other)
    : SHPDestinationPreset(other.directory_, other.type_, other.appBundleIdentifier_, other.bookmarks_,
                           other.secureAccessStarted_) {}

SHPDestinationPreset::~SHPDestinationPreset() {
  // Access was started for this very path; setDirectory keeps that true by stopping access before
  // it changes the directory.
  if (secureAccessStarted_) foundation::stopAccessingSecurityScopedResource(directory_.path());
}

std::shared_ptr<SHPDestinationPreset> SHPDestinationPreset::initWithDictionaryRepresentation(const Dictionary& dict) {
  std::optional<Url> folder;
  Dictionary bookmarks;
  // A sandboxed program reads only the bookmarks and leaves the folder empty, which makes the
  // initialiser resolve its own entry. Otherwise only the plain path is read.
  if (!SCEnvironment::isSandboxed()) {
    if (const std::string* path = dict.get(kSHPDestinationPathKey).string()) folder = Url::fileURL(*path);
  } else if (const Dictionary* stored = dict.get(kSHPDestinationBookmarksKey).dictionary()) {
    bookmarks = *stored;
  }
  // An absent or unreadable type reads 0, which the initialiser turns into 1.
  std::int64_t type = dict.get(kSHPDestinationTypeKey).integerValue(0);
  // Out-of-range numbers become 0 instead of being cut to 32 bits: 4294967297 would otherwise turn
  // into 1 and pass for a valid type.
  unsigned t = (type < 0 || type > 0xFFFFFFFF) ? 0u : static_cast<unsigned>(type);
  std::optional<std::string> app;
  if (const std::string* id = dict.get(kSHPDestinationAppIDKey).string()) app = *id;
  return std::make_shared<SHPDestinationPreset>(folder, t, app, bookmarks, false);
}

std::shared_ptr<SHPDestinationPreset> SHPDestinationPreset::copy() const {
  return std::make_shared<SHPDestinationPreset>(*this);
}

std::shared_ptr<SHPDestinationPreset> SHPDestinationPreset::saveToDefaultDirectoryPreset() {
  return std::make_shared<SHPDestinationPreset>(std::nullopt, SHPDestinationTypeSaveToFolder, std::nullopt);
}

std::shared_ptr<SHPDestinationPreset> SHPDestinationPreset::sendByEmailPreset() {
  return std::make_shared<SHPDestinationPreset>(std::nullopt, SHPDestinationTypeSendByEmail,
                                                defaultMailAppIdentifier());
}

std::shared_ptr<SHPDestinationPreset> SHPDestinationPreset::openInQXScanPreset() {
  return std::make_shared<SHPDestinationPreset>(std::nullopt, SHPDestinationTypeOpenInApplication,
                                                std::string(kSHPLumiroApplicationIdentifier));
}

namespace {
std::optional<std::string> bundleIdentifierOfBundleAt(const Url& url) {
  if (!url.isFileURL()) return std::nullopt;
  std::shared_ptr<foundation::Bundle> bundle = foundation::Bundle::bundleWithPath(url.path());
  if (!bundle) return std::nullopt;
  std::string id = bundle->bundleIdentifier();
  // An empty identifier is reported as none, so that callers go on to try the desktop entry.
  if (id.empty()) return std::nullopt;
  return id;
}

// An application that is no bundle is chosen by its desktop entry; the
// registry's identifier for it (its desktop file ID without ".desktop") is
// what finds it again.
std::optional<std::string> identifierOfDesktopEntryAt(const Url& url) {
  if (!url.isFileURL()) return std::nullopt;
  std::optional<desktop::ApplicationRecord> app =
      desktop::ApplicationRegistry::shared().applicationForDesktopFile(url.path());
  if (!app || app->bundleIdentifier.empty()) return std::nullopt;
  return app->bundleIdentifier;
}
}  // namespace

std::shared_ptr<SHPDestinationPreset> SHPDestinationPreset::presetWithURL(const std::optional<Url>& url) {
  unsigned type = destinationTypeForURL(url);
  // An absent URL always has this type, so the lines below can dereference it.
  if (type == SHPDestinationTypeSaveToFolder) return std::make_shared<SHPDestinationPreset>(url, type, std::nullopt);
  std::optional<std::string> id = bundleIdentifierOfBundleAt(*url);
  if (!id) id = identifierOfDesktopEntryAt(*url);
  // The URL names the application, not a folder, so no directory is passed and the default for the
  // type is used. The identifier may still be empty for an ".app" that has none.
  return std::make_shared<SHPDestinationPreset>(std::nullopt, type, id);
}

unsigned SHPDestinationPreset::destinationTypeForURL(const std::optional<Url>& url) {
  if (!url) return SHPDestinationTypeSaveToFolder;
  std::optional<std::string> id = bundleIdentifierOfBundleAt(*url);
  if (!id) id = identifierOfDesktopEntryAt(*url);
  // Tested before the extension, or the default mail program, itself an application, would be
  // taken for one to open files in.
  if (id && *id == defaultMailAppIdentifier()) return SHPDestinationTypeSendByEmail;
  // The ".app" extension is enough on its own, while a ".desktop" file also needs an identifier
  // from the registry; without one it is treated as a folder to save to.
  if (url->pathExtension() == "app" || (id && url->pathExtension() == "desktop")) return SHPDestinationTypeOpenInApplication;
  return SHPDestinationTypeSaveToFolder;
}

// Tries the program registered for mailto links, then a non-empty user setting, then a built-in
// identifier, so callers get a string in every case.
std::string SHPDestinationPreset::defaultMailAppIdentifier() {
  if (std::optional<Url> mailto = Url::fromString("mailto://")) {
    if (std::optional<std::string> id = defaultAppBundleIdentifierForOpeningURL(*mailto)) return *id;
  }
  std::optional<std::string> setting = foundation::UserDefaults::standard().stringForKey(kSHPDefaultMailApplicationKey);
  if (setting && !setting->empty()) return *setting;
  return kSHPFallbackMailApplicationIdentifier;
}

std::optional<std::string> SHPDestinationPreset::defaultAppBundleIdentifierForOpeningURL(const Url& url) {
  return sc_bundleIdentifierOfApplicationForURL(url);
}

// Only saving to a folder uses Pictures. The other types share the "Scans" folder, and asking for
// it creates it if needed, so even a comparison with the default can make that folder.
Url SHPDestinationPreset::defaultDirectoryURLForType(unsigned type) {
  if (type == SHPDestinationTypeSaveToFolder) {
    return Url::fileURL(foundation::path::standardizingPath(foundation::standard_paths::picturesDirectory()), true);
  }
  return defaultDirectoryURL();
}

namespace {

std::string defaultDirectoryPath() {
  // The shared /tmp would let another user plant "Scans" (or a link to
  // elsewhere) before us, so the folder lives in the user's private one.
  foundation::Error error;
  std::string base;
  if (std::optional<std::string> tmp = foundation::standard_paths::temporaryDirectory(&error)) {
    base = *tmp;
  } else {
    SSLog(4, "No private temporary folder (%@); scans go to the caches folder", error.localizedDescription());
    base = foundation::standard_paths::cachesDirectory();
  }
  return foundation::path::appendingPathComponent(base, "Scans");
}

}  // namespace

// Takes the bare path, because defaultDirectoryURL would first create the folder that is to be
// removed.
void SHPDestinationPreset::removeDefaultDirectoryIfEmpty() {
  // Only an empty folder goes; one that holds files (or is no folder) stays.
  ::rmdir(defaultDirectoryPath().c_str());
}

Url SHPDestinationPreset::defaultDirectoryURL() {
  std::string path = defaultDirectoryPath();
  auto& fm = foundation::FileManager::defaultManager();
  if (!fm.isDirectory(path)) fm.createDirectory(path, true, nullptr);  // a failure only shows later, on use
  // Links are resolved after the folder has been made, so the URL names its real location.
  return Url::fileURL(foundation::path::resolvingSymlinksInPath(path), true);
}

Dictionary SHPDestinationPreset::dictionaryRepresentation() const {
  Dictionary dict;
  if (!SCEnvironment::isSandboxed()) {
    dict.set(kSHPDestinationPathKey, directory_.path());
  } else {
    // Works on a copy, so writing the dictionary leaves the preset's own bookmarks as they were.
    Dictionary bookmarks = bookmarks_;
    if (!secureAccessStarted_ && destinationDirectoryType_ == SHPDestinationDirectoryChosen) {
      if (std::optional<foundation::Data> own = sd_secureBookmarkData(directory_))
        bookmarks.set(applicationIdentifier(), *own);
    }
    if (!bookmarks.empty()) dict.set(kSHPDestinationBookmarksKey, bookmarks);
  }
  dict.set(kSHPDestinationTypeKey, type_);
  // The key is left out when there is no application, which reads back as none.
  if (appBundleIdentifier_) dict.set(kSHPDestinationAppIDKey, *appBundleIdentifier_);
  return dict;
}

void SHPDestinationPreset::setDirectory(const std::optional<Url>& url) {
  // Setting the same folder again must not end the access that is still in use.
  if (url && *url == directory_) return;
  if (SCEnvironment::isSandboxed() && secureAccessStarted_) {
    // Has to run while the directory still holds the old path. Clearing the flag afterwards keeps
    // the destructor from stopping access a second time for a folder that never started it.
    foundation::stopAccessingSecurityScopedResource(directory_.path());
    secureAccessStarted_ = false;
  }
  if (url) {
    directory_ = *url;
    destinationDirectoryType_ =
        directoryRefersDefaultDirectory(*url) ? SHPDestinationDirectoryDefault : SHPDestinationDirectoryChosen;
  } else {
    directory_ = defaultDirectoryURLForType(type_);
    destinationDirectoryType_ = SHPDestinationDirectoryDefaultStandIn;
  }
}

// Both paths are compared with their links resolved, so a link to Pictures counts as the default
// too. The answer depends on the preset's type: Pictures is the default for saving to a folder,
// but not for sending by email.
bool SHPDestinationPreset::directoryRefersDefaultDirectory(const Url& url) const {
  if (!url.isFileURL()) return false;
  return resolvedPath(url) == resolvedPath(defaultDirectoryURLForType(type_));
}

std::string SHPDestinationPreset::applicationIdentifier() {
  return foundation::Bundle::mainBundle()->bundleIdentifier();
}

// Compares the paths as written, without resolving links, so a folder and a link to it make
// unequal presets. Bookmarks, access and the kind of directory do not count.
bool SHPDestinationPreset::isEqual(const SHPDestinationPreset& other) const {
  return type_ == other.type_ && appBundleIdentifier_ == other.appBundleIdentifier_ &&
         directory_.path() == other.directory_.path();
}

std::string SHPDestinationPreset::description() const {
  return foundation::format("%@: {directory: '%@', type: '%lu', app-id: '%@'}", foundation::Object::description(),
                            directory_.path(), type_,
                            appBundleIdentifier_ ? foundation::Value(*appBundleIdentifier_) : foundation::Value());
}
