// The application registry on desktop entries and mimeapps.list.
#include "desktop/application_registry.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>

#include "desktop/detail/bundle_info.h"
#include "desktop/detail/desktop_entry.h"
#include "foundation/file_manager.h"
#include "foundation/path_utils.h"
#include "foundation/property_list.h"
#include "foundation/standard_paths.h"
#include "foundation/strings.h"

namespace desktop {
namespace {

namespace fpath = foundation::path;
using detail::KeyFile;

// The first group belongs to .desktop files, the other three to mimeapps.list. Each name is the
// text between the brackets of a group header and is compared as written.
constexpr const char* kEntryGroup = "Desktop Entry";
constexpr const char* kDefaultGroup = "Default Applications";
constexpr const char* kAddedGroup = "Added Associations";
constexpr const char* kRemovedGroup = "Removed Associations";
// Desktop entries and mimeapps.list files are small; a larger file is no
// registry file and is not read.
constexpr std::size_t kMaxKeyFileSize = 256 * 1024;

// Gives the whole content of a regular file of at most 256 KiB, and nothing for a missing, larger,
// unreadable or non-regular one. stat follows symbolic links, so a link to a regular file is read.
// Checking the type first keeps a FIFO or device from being opened as a registry file.
std::optional<std::string> readSmallFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > kMaxKeyFileSize)
    return std::nullopt;
  auto data = foundation::readFileContents(path);
  if (!data) return std::nullopt;
  return std::string(data->begin(), data->end());
}

// Splits a colon-separated folder list from the environment. The fallback applies when the
// variable is unset or empty, not when its parts are unusable: relative parts are skipped, so
// "bin:lib" gives an empty list. The order is kept, because callers treat earlier folders as
// taking precedence.
std::vector<std::string> pathList(const char* variable, const char* fallback) {
  const char* value = std::getenv(variable);
  std::string text = (value && *value) ? value : fallback;
  std::vector<std::string> out;
  for (auto& part : foundation::split(text, ":"))
    if (fpath::isAbsolutePath(part)) out.push_back(fpath::standardizingPath(part));
  return out;
}

std::vector<std::string> dataDirectories() { return pathList("XDG_DATA_DIRS", "/usr/local/share:/usr/share"); }
std::vector<std::string> configDirectories() { return pathList("XDG_CONFIG_DIRS", "/etc/xdg"); }

// The mimeapps.list files in the freedesktop search order: per folder the
// desktop-specific ones ($XDG_CURRENT_DESKTOP) before the plain one.
std::vector<std::string> mimeAppsListPaths() {
  // The order here decides which file wins: user config, system config, user applications, then
  // the system data folders. With XDG_CURRENT_DESKTOP set to "GNOME", each folder gives
  // gnome-mimeapps.list and then mimeapps.list.
  std::vector<std::string> folders{foundation::standard_paths::preferencesDirectory()};
  for (auto& d : configDirectories()) folders.push_back(d);
  folders.push_back(ApplicationRegistry::userApplicationDirectory());
  for (auto& d : dataDirectories()) folders.push_back(fpath::appendingPathComponent(d, "applications"));
  std::vector<std::string> desktops;
  // The desktop names become part of a file name, so one that contains a slash is dropped; it
  // would otherwise point into another folder.
  if (const char* current = std::getenv("XDG_CURRENT_DESKTOP"))
    for (auto& d : foundation::split(current, ":"))
      if (!d.empty() && d.find('/') == std::string::npos) desktops.push_back(foundation::lowercase(d));
  std::vector<std::string> out;
  for (auto& folder : folders) {
    for (auto& d : desktops) out.push_back(fpath::appendingPathComponent(folder, d + "-mimeapps.list"));
    out.push_back(fpath::appendingPathComponent(folder, "mimeapps.list"));
  }
  return out;
}

// Desktop file IDs of one folder: "a/b.desktop" below it has the ID
// "a-b.desktop". Folders nest only a few levels.
void collectEntries(const std::string& folder, const std::string& prefix, int depth,
                    std::map<std::string, std::string>& idToPath, std::vector<std::string>& order) {
  // A folder that cannot be listed adds nothing, so absent data folders need no special case.
  auto names = foundation::FileManager::defaultManager().namesInDirectory(folder);
  if (!names) return;
  for (auto& name : *names) {
    std::string path = fpath::appendingPathComponent(folder, name);
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      // The folder given by the caller has depth 0, so entries up to three folders below it are
      // found. The limit also ends the recursion when a symbolic link leads back to a parent,
      // since stat follows links. Folders whose names begin with a dot are skipped.
      if (depth < 3 && name.front() != '.') collectEntries(path, prefix + name + "-", depth + 1, idToPath, order);
    } else if (S_ISREG(st.st_mode) && foundation::hasSuffix(name, ".desktop")) {
      std::string id = prefix + name;
      // emplace keeps the path that is already there, so the first folder to supply an ID owns it.
      // The ID goes into the order only on that first insertion, which keeps it unique there.
      if (idToPath.emplace(id, path).second) order.push_back(id);
    }
  }
}

// A snapshot of which file stands for each desktop file ID. It holds paths, not parsed entries: an
// ID in it may still yield no record when its file is read.
struct EntryIndex {
  std::map<std::string, std::string> idToPath;
  std::vector<std::string> order;  // data folders in precedence order, IDs by name within each
};

// One map is shared by all folders while the order is collected per folder. Sorting each folder by
// itself keeps the folder precedence: user entries "b" and "d" with system entries "a" and "b"
// give b, d, a, and the system "b" is hidden. Sorting the joined list would lose that precedence.
EntryIndex indexEntries() {
  EntryIndex index;
  for (auto& folder : ApplicationRegistry::applicationDirectories()) {
    std::vector<std::string> folderOrder;
    collectEntries(folder, "", 0, index.idToPath, folderOrder);
    std::sort(folderOrder.begin(), folderOrder.end());
    index.order.insert(index.order.end(), folderOrder.begin(), folderOrder.end());
  }
  return index;
}

// Parses one desktop entry, or gives nothing when it is no usable application. The index has
// already settled on this path, so a rejected entry still hides one with the same ID in a later
// folder. That is how a user's Hidden=true entry masks a system-wide application.
std::optional<ApplicationRecord> readRecord(const std::string& id, const std::string& path) {
  auto text = readSmallFile(path);
  if (!text) return std::nullopt;
  KeyFile file = KeyFile::parse(*text);
  if (!file.group(kEntryGroup)) return std::nullopt;
  if (file.string(kEntryGroup, "Type").value_or("") != "Application") return std::nullopt;
  if (file.boolean(kEntryGroup, "Hidden")) return std::nullopt;  // a deleted entry
  ApplicationRecord r;
  r.desktopFileID = id;
  r.desktopFilePath = path;
  r.name = file.string(kEntryGroup, "Name").value_or("");
  r.exec = file.string(kEntryGroup, "Exec").value_or("");
  r.bundlePath = file.string(kEntryGroup, kBundlePathKey).value_or("");
  r.bundleIdentifier = file.string(kEntryGroup, kBundleIdentifierKey).value_or("");
  // The subtraction needs an ID that ends in ".desktop", which collectEntries ensures for
  // everything in the index. "org.foo.desktop" has 15 characters, less 8 for the suffix, which
  // leaves "org.foo".
  if (r.bundleIdentifier.empty()) r.bundleIdentifier = id.substr(0, id.size() - std::string_view(".desktop").size());
  r.bundleVersion = file.string(kEntryGroup, kBundleVersionKey).value_or("");
  r.mimeTypes = file.list(kEntryGroup, "MimeType");
  r.documentExtensions = file.list(kEntryGroup, kDocumentExtensionsKey);
  r.bundleIdentifierAliases = file.list(kEntryGroup, kBundleIdentifierAliasesKey);
  r.noDisplay = file.boolean(kEntryGroup, "NoDisplay");
  // Records therefore have a non-empty exec, though it may still fail to split into arguments;
  // executable() covers that case.
  if (r.exec.empty()) return std::nullopt;
  // An entry of a bundle that was moved or deleted is stale.
  if (r.isBundle() && !foundation::FileManager::defaultManager().isDirectory(r.bundlePath)) return std::nullopt;
  return r;
}

// Goes from an ID to a freshly read record. IDs from mimeapps.list or the caches may name
// applications that are gone, so an unknown ID is an ordinary result and callers move on to the
// next candidate.
std::optional<ApplicationRecord> recordForID(const EntryIndex& index, const std::string& id) {
  auto it = index.idToPath.find(id);
  if (it == index.idToPath.end()) return std::nullopt;
  return readRecord(id, it->second);
}

// Tells whether the entry's program can be found now. A name with a slash is tested as a path; a
// bare name is searched for along PATH, with a fixed list when PATH is unset or empty. Directories
// are ruled out separately because they usually carry the execute permission too.
bool programExists(const ApplicationRecord& r) {
  std::string program = r.executable();
  if (program.empty()) return false;
  auto& fm = foundation::FileManager::defaultManager();
  if (program.find('/') != std::string::npos) return fm.isExecutableFile(program) && !fm.isDirectory(program);
  for (auto& dir : pathList("PATH", "/usr/local/bin:/usr/bin:/bin")) {
    std::string candidate = fpath::appendingPathComponent(dir, program);
    if (fm.isExecutableFile(candidate) && !fm.isDirectory(candidate)) return true;
  }
  return false;
}

bool handles(const ApplicationRecord& r, const std::string& mimeType) {
  return std::find(r.mimeTypes.begin(), r.mimeTypes.end(), mimeType) != r.mimeTypes.end();
}

// Joins the IDs recorded for one MIME type in one group of all the mimeapps.list files, highest
// precedence first. Repeats are kept and IDs are not checked against the index; callers do both as
// they need. The files are read again on each call, so a default written a moment ago is seen.
std::vector<std::string> associations(const std::string& group, const std::string& mimeType) {
  std::vector<std::string> ids;
  for (auto& path : mimeAppsListPaths()) {
    auto text = readSmallFile(path);
    if (!text) continue;
    for (auto& id : KeyFile::parse(*text).list(group, mimeType)) ids.push_back(id);
  }
  return ids;
}

// The default that a mimeapps.list names: its first entry that exists with a
// program that exists.
std::optional<ApplicationRecord> recordedDefault(const EntryIndex& index, const std::string& mimeType) {
  // A default whose application was removed, or whose program is missing, is passed over for the
  // next ID, even one from a file of lower precedence.
  for (auto& id : associations(kDefaultGroup, mimeType))
    if (auto r = recordForID(index, id); r && programExists(*r)) return r;
  return std::nullopt;
}

// Builds the desktop entry for a bundle. registerApplication compares this text byte for byte with
// the file on disk, so the same bundle information must give the same text; a changed key or key
// order makes existing entries be rewritten on the next update.
std::string entryText(const detail::BundleInfo& info) {
  using detail::escapeValue;
  std::vector<std::string> mimeTypes;
  for (auto& scheme : info.urlSchemes) mimeTypes.push_back(schemeMimeType(scheme));
  for (auto& mime : info.documentMimeTypes) mimeTypes.push_back(mime);
  // Adds types derived from the extensions, unless they are listed already. For "tif" and "tiff"
  // both look-ups give image/tiff, and the second is dropped. Unknown extensions add no type but
  // are still recorded under the document extensions key.
  for (auto& ext : info.documentExtensions) {
    std::string mime = mimeTypeForExtension(ext);
    if (!mime.empty() && std::find(mimeTypes.begin(), mimeTypes.end(), mime) == mimeTypes.end())
      mimeTypes.push_back(mime);
  }
  std::string text = "[Desktop Entry]\nType=Application\n";
  text += "Name=" + escapeValue(info.name) + "\n";
  // The string escapes apply on top of the Exec quoting.
  text += "Exec=" + escapeValue(detail::quoteExecArgument(info.executablePath) + " %u") + "\n";
  if (!mimeTypes.empty()) text += "MimeType=" + detail::listValue(mimeTypes) + "\n";
  // NoDisplay keeps the entry out of desktop menus while it stays usable as a handler. The
  // look-ups here carry the flag in the record and do not filter by it.
  text += "NoDisplay=true\n";
  text += std::string(kBundleIdentifierKey) + "=" + escapeValue(info.identifier) + "\n";
  text += std::string(kBundlePathKey) + "=" + escapeValue(info.bundlePath) + "\n";
  if (!info.version.empty()) text += std::string(kBundleVersionKey) + "=" + escapeValue(info.version) + "\n";
  if (!info.documentExtensions.empty())
    text += std::string(kDocumentExtensionsKey) + "=" + detail::listValue(info.documentExtensions) + "\n";
  if (!info.identifierAliases.empty())
    text += std::string(kBundleIdentifierAliasesKey) + "=" + detail::listValue(info.identifierAliases) + "\n";
  return text;
}

// The type is used as a key in mimeapps.list, so characters with a meaning there are refused: a
// line break, '=' or a bracket could end the key or start a group. Spaces, control characters and
// bytes outside ASCII are refused as well, and a slash is required.
bool isValidMimeType(const std::string& mimeType) {
  if (mimeType.empty() || mimeType.size() > 255 || mimeType.find('/') == std::string::npos) return false;
  for (unsigned char c : mimeType)
    if (c <= ' ' || c == ';' || c == '=' || c == '[' || c == ']' || c >= 0x7F) return false;
  return true;
}

}  // namespace

std::string schemeMimeType(std::string_view scheme) { return "x-scheme-handler/" + foundation::lowercase(scheme); }

std::vector<std::string> ApplicationRecord::urlSchemes() const {
  std::vector<std::string> out;
  // The prefix "x-scheme-handler/" is 17 characters long, so "x-scheme-handler/mailto" gives
  // "mailto". Other MIME types are left out.
  for (auto& mime : mimeTypes)
    if (foundation::hasPrefix(mime, "x-scheme-handler/")) out.push_back(mime.substr(17));
  return out;
}

// Empty when the Exec line cannot be split or has no arguments; programExists then reports false,
// so such an entry is not picked as a default.
std::string ApplicationRecord::executable() const {
  auto args = detail::splitExec(exec);
  if (!args || args->empty()) return {};
  return args->front();
}

// Identifiers become file names such as "<identifier>.desktop". Without a slash or a leading dot
// among the accepted forms, the name stays inside the applications folder and is not a hidden
// file.
bool isValidBundleIdentifier(std::string_view id) {
  if (id.empty() || id.size() > 255 || id.front() == '.' || id.front() == '-') return false;
  for (char c : id)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
          c == '_'))
      return false;
  return true;
}

std::string mimeTypeForExtension(std::string_view extension) {
  static const std::pair<const char*, const char*> table[] = {
      {"tif", "image/tiff"}, {"tiff", "image/tiff"}, {"png", "image/png"},  {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"}, {"jp2", "image/jp2"},   {"pdf", "application/pdf"}, {"txt", "text/plain"},
      {"html", "text/html"}, {"plist", "application/x-plist"},
  };
  // The table is in lower case, so "PNG" finds image/png. The extension is expected without its
  // dot: ".png" matches nothing.
  std::string ext = foundation::lowercase(extension);
  for (auto& [e, mime] : table)
    if (ext == e) return mime;
  return {};
}

ApplicationRegistry& ApplicationRegistry::shared() {
  static ApplicationRegistry registry;
  return registry;
}

std::vector<std::string> ApplicationRegistry::applicationDirectories() {
  std::vector<std::string> out{userApplicationDirectory()};
  for (auto& d : dataDirectories()) out.push_back(fpath::appendingPathComponent(d, "applications"));
  return out;
}

std::string ApplicationRegistry::userApplicationDirectory() {
  return fpath::appendingPathComponent(foundation::standard_paths::applicationSupportDirectory(), "applications");
}

std::string ApplicationRegistry::userMimeAppsListPath() {
  return fpath::appendingPathComponent(foundation::standard_paths::preferencesDirectory(), "mimeapps.list");
}

// Reads the bundle, checks it, writes its entry if needed and then claims schemes that have no
// default. The checks come before the first write, so a bundle without a valid identifier or
// executable leaves the registry untouched. When a later default cannot be recorded, that status
// is returned and the entry already written stays.
int ApplicationRegistry::registerApplication(const std::string& bundlePath, bool update, foundation::Error* error) {
  foundation::Error readError;
  auto info = detail::readBundleInfo(bundlePath, &readError);
  if (!info) {
    foundation::setError(error, readError);
    return static_cast<int>(readError.code());
  }
  if (!isValidBundleIdentifier(info->identifier))
    return failWith(error, kDesktopMalformedBundleError,
                    "The bundle \"" + info->bundlePath + "\" has no valid bundle identifier.");
  auto& fm = foundation::FileManager::defaultManager();
  if (info->executablePath.empty() || !fm.isExecutableFile(info->executablePath) ||
      fm.isDirectory(info->executablePath))
    return failWith(error, kDesktopNoExecutableError,
                    "The bundle \"" + info->bundlePath + "\" has no executable.");

  std::string folder = userApplicationDirectory();
  std::string entryPath = fpath::appendingPathComponent(folder, info->identifier + ".desktop");
  std::string text = entryText(*info);
  bool current = false;
  if (auto existing = readSmallFile(entryPath)) {
    auto recorded = KeyFile::parse(*existing).string(kEntryGroup, kBundlePathKey);
    // Identical text never needs a write. Without update, an entry that records the same bundle
    // path also counts as current, even if its name or types differ from the bundle's; one that
    // records another path is replaced, so a moved bundle gets registered again.
    current = (*existing == text) || (!update && recorded && *recorded == info->bundlePath);
  }
  if (!current) {
    foundation::Error writeError;
    if (!fm.createDirectory(folder, true, &writeError) ||
        !foundation::writeFileAtomically(entryPath, text.data(), text.size(), &writeError, 0644)) {
      int status = failWith(error, kDesktopRegistryWriteError, "Cannot write the desktop entry \"" + entryPath + "\".");
      if (error) error->setUnderlyingError(std::make_shared<foundation::Error>(writeError));
      return status;
    }
  }
  // A scheme without a recorded default handler gets this bundle as its
  // default, so that xdg-open and our own look-up reach it. (The entry just
  // written would be found by the fallback search, so only a recorded
  // default counts here.)
  EntryIndex index = indexEntries();
  // The index is taken after the write so that it contains this bundle's entry. recordedDefault
  // reads the lists again for each scheme, so a scheme that occurs twice finds the default set the
  // first time round.
  for (auto& scheme : info->urlSchemes)
    if (!recordedDefault(index, schemeMimeType(scheme))) {
      foundation::Error defaultError;
      if (!setDefaultApplicationForURLScheme(scheme, info->identifier, &defaultError)) {
        foundation::setError(error, defaultError);
        return static_cast<int>(defaultError.code());
      }
    }
  return kDesktopNoError;
}

bool ApplicationRegistry::unregisterApplication(const std::string& bundleIdentifier) {
  // The identifier goes into a path that is unlinked below, so it is checked before any path is
  // built.
  if (!isValidBundleIdentifier(bundleIdentifier)) return false;
  std::string entryPath = fpath::appendingPathComponent(userApplicationDirectory(), bundleIdentifier + ".desktop");
  auto existing = readSmallFile(entryPath);
  if (!existing) return false;
  std::string id = bundleIdentifier + ".desktop";
  // Drop the default-handler lines that name it from the user's list.
  std::string listPath = userMimeAppsListPath();
  if (auto list = readSmallFile(listPath)) {
    std::string out;
    bool inDefaults = false;
    // Copies the list line by line and leaves out matching lines of the defaults group.
    // Comparisons use the trimmed line, while kept lines are copied with their own spacing. For
    // org.foo.desktop, "text/plain=org.foo.desktop;" goes under Default Applications but stays
    // under Added Associations.
    for (auto& line : foundation::split(*list, "\n")) {
      std::string t = foundation::trimmed(line);
      if (!t.empty() && t.front() == '[') inDefaults = (t == "[Default Applications]");
      std::size_t eq = t.find('=');
      if (inDefaults && eq != std::string::npos && foundation::trimmed(t.substr(eq + 1)) == id) continue;
      if (inDefaults && eq != std::string::npos && foundation::trimmed(t.substr(eq + 1)) == id + ";") continue;
      // Each kept line gets a line break, including an empty last piece from the split. The loop
      // that follows cuts the end back to a single line break, so repeated edits do not make the
      // file grow.
      out += line + "\n";
    }
    while (out.size() >= 2 && out.ends_with("\n\n")) out.pop_back();
    foundation::writeFileAtomically(listPath, out.data(), out.size(), nullptr, 0644);
  }
  return ::unlink(entryPath.c_str()) == 0;
}

std::optional<ApplicationRecord> ApplicationRegistry::applicationForBundleIdentifier(
    const std::string& bundleIdentifier) const {
  if (bundleIdentifier.empty()) return std::nullopt;
  EntryIndex index = indexEntries();
  // The quick way through the file name. The record must also carry the identifier, since an entry
  // may record one that differs from its file name; in that case the scan below decides.
  if (isValidBundleIdentifier(bundleIdentifier))
    if (auto r = recordForID(index, bundleIdentifier + ".desktop"); r && r->bundleIdentifier == bundleIdentifier)
      return r;
  // An alias match is only remembered, because a later entry may hold the identifier as its own
  // and that one wins. If several entries list the alias, the first in registry order is returned.
  std::optional<ApplicationRecord> aliased;
  for (auto& id : index.order) {
    auto r = recordForID(index, id);
    if (!r) continue;
    if (r->bundleIdentifier == bundleIdentifier) return r;
    if (!aliased && std::find(r->bundleIdentifierAliases.begin(), r->bundleIdentifierAliases.end(),
                              bundleIdentifier) != r->bundleIdentifierAliases.end())
      aliased = std::move(r);
  }
  return aliased;
}

std::optional<ApplicationRecord> ApplicationRegistry::applicationWithName(const std::string& name) const {
  if (name.empty()) return std::nullopt;
  for (auto& r : allApplications()) {
    // For a bundle at /opt/Foo.app the name compared is "Foo". The first entry that matches by any
    // of the three names is returned, so an earlier program name beats a later Name.
    std::string bundleName = r.isBundle() ? fpath::deletingPathExtension(fpath::lastPathComponent(r.bundlePath)) : "";
    std::string program = fpath::lastPathComponent(r.executable());
    if (foundation::equalsIgnoringCase(r.name, name) || (!bundleName.empty() && foundation::equalsIgnoringCase(bundleName, name)) ||
        foundation::equalsIgnoringCase(program, name))
      return r;
  }
  return std::nullopt;
}

std::optional<ApplicationRecord> ApplicationRegistry::applicationForBundlePath(const std::string& bundlePath) const {
  // Both sides are standardized before they are compared, so different spellings of one path can
  // match. A relative argument is made absolute first.
  std::string wanted = fpath::standardizingPath(fpath::absolutePath(bundlePath));
  for (auto& r : allApplications())
    if (r.isBundle() && fpath::standardizingPath(r.bundlePath) == wanted) return r;
  return std::nullopt;
}

std::optional<ApplicationRecord> ApplicationRegistry::applicationForDesktopFile(const std::string& path) const {
  if (!foundation::hasSuffix(path, ".desktop")) return std::nullopt;
  std::string wanted = fpath::resolvingSymlinksInPath(fpath::absolutePath(path));
  for (auto& r : allApplications())
    if (fpath::resolvingSymlinksInPath(r.desktopFilePath) == wanted) return r;
  return std::nullopt;
}

std::vector<ApplicationRecord> ApplicationRegistry::applicationsForMimeType(const std::string& mimeType) const {
  std::vector<ApplicationRecord> out;
  if (!isValidMimeType(mimeType)) return out;
  EntryIndex index = indexEntries();
  std::vector<std::string> removed = associations(kRemovedGroup, mimeType);
  // Every candidate passes through here, the default included, so a removed association keeps even
  // the default out of the result. The first occurrence of an ID fixes its place in the list.
  auto add = [&](const ApplicationRecord& r) {
    if (std::find(removed.begin(), removed.end(), r.desktopFileID) != removed.end()) return;
    for (auto& o : out)
      if (o.desktopFileID == r.desktopFileID) return;
    out.push_back(r);
  };
  if (auto d = defaultApplicationForMimeType(mimeType)) add(*d);
  // An added association counts even if the entry does not list the type itself; the loop over the
  // index, in contrast, asks handles().
  for (auto& id : associations(kAddedGroup, mimeType))
    if (auto r = recordForID(index, id)) add(*r);
  for (auto& id : index.order)
    if (auto r = recordForID(index, id); r && handles(*r, mimeType)) add(*r);
  return out;
}

std::vector<ApplicationRecord> ApplicationRegistry::applicationsForURLScheme(const std::string& scheme) const {
  if (!detail::isValidScheme(scheme)) return {};
  return applicationsForMimeType(schemeMimeType(scheme));
}

// Tries three sources in turn: the recorded default, the cache files, and last the entries
// themselves. Each candidate must have a program that exists, so a default that cannot be started
// does not block the later sources.
std::optional<ApplicationRecord> ApplicationRegistry::defaultApplicationForMimeType(const std::string& mimeType) const {
  if (!isValidMimeType(mimeType)) return std::nullopt;
  EntryIndex index = indexEntries();
  if (auto r = recordedDefault(index, mimeType)) return r;
  // The caches that update-desktop-database writes.
  for (auto& folder : applicationDirectories())
    for (const char* name : {"defaults.list", "mimeinfo.cache"}) {
      auto text = readSmallFile(fpath::appendingPathComponent(folder, name));
      if (!text) continue;
      KeyFile file = KeyFile::parse(*text);
      for (auto& group : file.groups())
        for (auto& [key, value] : group.entries)
          if (key == mimeType) {
            // The key is looked for in whichever group holds it, since the two files name their
            // groups differently. Just the first ID of the list is tried; if it does not work, the
            // search goes on to the next file.
            auto ids = file.list(group.name, key);
            if (!ids.empty())
              if (auto r = recordForID(index, ids.front()); r && programExists(*r)) return r;
          }
    }
  // Otherwise the handler with the highest InitialPreference, the first
  // among equals.
  std::optional<ApplicationRecord> best;
  // Starting at -1 lets an entry without InitialPreference, which counts as 0, be chosen. The
  // strict comparison keeps the earliest among equals: with preferences 5, 9 and 9 the second
  // entry wins.
  long bestPreference = -1;
  for (auto& id : index.order) {
    auto r = recordForID(index, id);
    if (!r || !handles(*r, mimeType) || !programExists(*r)) continue;
    long preference = 0;
    // The record does not carry InitialPreference, so the entry is read a second time. If it has
    // vanished since, its preference stays 0.
    if (auto text = readSmallFile(r->desktopFilePath))
      preference = static_cast<long>(
          foundation::stringIntegerValue(KeyFile::parse(*text).string(kEntryGroup, "InitialPreference").value_or("0")));
    if (preference > bestPreference) {
      bestPreference = preference;
      best = r;
    }
  }
  return best;
}

std::optional<ApplicationRecord> ApplicationRegistry::defaultApplicationForURLScheme(const std::string& scheme) const {
  if (!detail::isValidScheme(scheme)) return std::nullopt;
  return defaultApplicationForMimeType(schemeMimeType(scheme));
}

// Resolves the identifier to a registered application before touching the list. The ID written
// comes from the record found, so an alias is stored as the desktop file ID of the entry that
// answers to it.
bool ApplicationRegistry::setDefaultApplicationForMimeType(const std::string& mimeType,
                                                           const std::string& bundleIdentifier,
                                                           foundation::Error* error) {
  if (!isValidMimeType(mimeType)) {
    failWith(error, kDesktopParameterError, "\"" + mimeType + "\" is no MIME type.");
    return false;
  }
  auto app = applicationForBundleIdentifier(bundleIdentifier);
  if (!app) {
    failWith(error, kDesktopApplicationNotFoundError, "No application \"" + bundleIdentifier + "\" is registered.");
    return false;
  }
  std::string path = userMimeAppsListPath();
  std::string text = readSmallFile(path).value_or("");
  std::string updated = detail::setKeyInText(text, kDefaultGroup, mimeType, app->desktopFileID);
  foundation::Error writeError;
  if (!foundation::FileManager::defaultManager().createDirectory(fpath::deletingLastPathComponent(path), true,
                                                                 &writeError) ||
      !foundation::writeFileAtomically(path, updated.data(), updated.size(), &writeError, 0644)) {
    failWith(error, kDesktopRegistryWriteError, "Cannot write \"" + path + "\".");
    return false;
  }
  return true;
}

bool ApplicationRegistry::setDefaultApplicationForURLScheme(const std::string& scheme,
                                                            const std::string& bundleIdentifier,
                                                            foundation::Error* error) {
  // Checked here so that the error names the scheme the caller gave and not the MIME type made
  // from it.
  if (!detail::isValidScheme(scheme)) {
    failWith(error, kDesktopParameterError, "\"" + scheme + "\" is no URL scheme.");
    return false;
  }
  return setDefaultApplicationForMimeType(schemeMimeType(scheme), bundleIdentifier, error);
}

// Reads each indexed entry again on every call, so the cost grows with the number of installed
// applications. The records are copies and do not follow later changes to the registry.
std::vector<ApplicationRecord> ApplicationRegistry::allApplications() const {
  std::vector<ApplicationRecord> out;
  EntryIndex index = indexEntries();
  for (auto& id : index.order)
    if (auto r = recordForID(index, id)) out.push_back(std::move(*r));
  return out;
}

}  // namespace desktop
