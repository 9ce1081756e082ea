// Bundles and their resources.
#include "foundation/bundle.h"

#include <dlfcn.h>
#include <errno.h>
#include <limits.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "foundation/file_manager.h"
#include "foundation/path_utils.h"
#include "foundation/property_list.h"
#include "foundation/string_table.h"
#include "foundation/strings.h"

namespace foundation {

namespace {

bool isDirectory(const std::string& path) { return FileManager::defaultManager().isDirectory(path); }

std::string parentOf(const std::string& path) { return path::deletingLastPathComponent(path); }

std::string lastComponent(const std::string& path) { return path::lastPathComponent(path); }

// Made absolute before links are resolved. The result is the registry key, so a folder reached
// through a link and the folder itself share one Bundle.
std::string realPath(const std::string& path) { return path::resolvingSymlinksInPath(path::absolutePath(path)); }

// The bundles handed out so far, by real path, and the main bundle, which may be missing from
// byPath when its folder could not be opened as one. The mutex guards them and is not recursive,
// so code holding it must not call bundleWithPath or mainBundle.
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::shared_ptr<Bundle>> byPath;
  std::shared_ptr<Bundle> main;
  bool mainOverridden = false;
};

// Never destroyed: threads that outlive main (a discovery still running when
// the process exits) may still look bundles up.
Registry& registry() {
  static Registry* r = new Registry;
  return *r;
}

// The bundle folder that holds a file at <bundle>/Contents/MacOS/<file>.
std::string bundleFolderOf(const std::string& file) {
  // Walks up by name alone: "/opt/X.app/Contents/MacOS/X" gives "/opt/X.app". A file in a folder
  // of another name gives an empty string, which callers take as "not in a bundle".
  std::string macos = parentOf(file);
  if (lastComponent(macos) != "MacOS") return {};
  std::string contents = parentOf(macos);
  if (lastComponent(contents) != "Contents") return {};
  return parentOf(contents);
}

}  // namespace

std::string executablePath() {
  char buf[PATH_MAX];
  // readlink does not end its result with a zero byte, so one byte of the buffer is held back for
  // it.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  buf[n] = '\0';
  return buf;
}

std::string processName() {
  // The command line keeps the whole name; the kernel's comm is cut at 15.
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string argv0;
  // Arguments in this file are separated by zero bytes, so reading up to the first one gives the
  // program's name as it was started.
  std::getline(in, argv0, '\0');
  if (argv0.empty()) argv0 = executablePath();
  return lastComponent(argv0);
}

// Uses path_ through contentsPath(), as the parameter has been moved from. A missing or unreadable
// Info.plist is no error: info_ stays empty and lookups fall back to their defaults.
Bundle::Bundle(std::string path) : path_(std::move(path)) {
  std::string plist = contentsPath() + "/Info.plist";
  if (FileManager::defaultManager().fileExists(plist)) {
    auto value = readPropertyListFile(plist);
    if (value && value->isDictionary()) info_ = *value->dictionary();
  }
}

std::shared_ptr<Bundle> Bundle::bundleWithPath(const std::string& path) {
  if (path.empty() || !isDirectory(path)) return nullptr;
  std::string key = realPath(path);
  auto& r = registry();
  // Held from the lookup to the insertion, so two threads asking for the same folder cannot each
  // make a Bundle. The constructor does not touch the registry, so it can run under the lock.
  std::lock_guard<std::mutex> g(r.mutex);
  auto it = r.byPath.find(key);
  if (it != r.byPath.end()) return it->second;
  auto bundle = std::make_shared<Bundle>(key);
  r.byPath.emplace(key, bundle);
  return bundle;
}

std::shared_ptr<Bundle> Bundle::mainBundle() {
  auto& r = registry();
  {
    // Released before the search below, because bundleWithPath takes the same mutex.
    std::lock_guard<std::mutex> g(r.mutex);
    if (r.main) return r.main;
  }
  std::string path;
  if (const char* forced = std::getenv("QX_MAIN_BUNDLE"); forced && *forced) path = forced;
  if (path.empty()) {
    std::string exe = foundation::executablePath();
    // A program outside a Contents/MacOS folder gets the folder it lies in as its main bundle.
    path = bundleFolderOf(exe);
    if (path.empty()) path = parentOf(exe);
  }
  auto bundle = bundleWithPath(path);
  // Gives a bundle even for a path that is no folder, so the caller gets an object rather than
  // null.
  if (!bundle) bundle = std::make_shared<Bundle>(path);
  std::lock_guard<std::mutex> g(r.mutex);
  // Another thread may have set the main bundle while the lock was free; the first one stays and
  // is what both return.
  if (!r.main) r.main = bundle;
  return r.main;
}

void Bundle::setMainBundleForTesting(std::shared_ptr<Bundle> bundle) {
  auto& r = registry();
  std::lock_guard<std::mutex> g(r.mutex);
  // Passing null makes the next mainBundle() search again.
  r.main = std::move(bundle);
}

// Finds the loaded file that holds the address and then the bundle around it. An address in no
// known file, or in a library outside a bundle, gives the main bundle.
std::shared_ptr<Bundle> Bundle::bundleForAddress(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) && info.dli_fname) {
    std::string file = info.dli_fname;
    // The program itself comes back as named on its command line.
    if (file.empty() || file[0] != '/') file = foundation::executablePath();
    std::string folder = bundleFolderOf(realPath(file));
    if (!folder.empty())
      if (auto b = bundleWithPath(folder)) return b;
  }
  return mainBundle();
}

std::shared_ptr<Bundle> Bundle::bundleWithIdentifier(const std::string& identifier) {
  // Asked first, and before the lock, because mainBundle() locks the registry itself and its
  // bundle need not be in byPath. Beyond it, just bundles already opened are searched, not the
  // disk; of two with the same identifier, the one whose path sorts first is returned.
  auto main = mainBundle();
  if (main && main->bundleIdentifier() == identifier) return main;
  auto& r = registry();
  std::lock_guard<std::mutex> g(r.mutex);
  for (auto& [path, b] : r.byPath)
    if (b->bundleIdentifier() == identifier) return b;
  return nullptr;
}

std::string Bundle::contentsPath() const {
  std::string contents = path_ + "/Contents";
  // A folder without Contents is treated as a flat bundle, with Resources, MacOS and the others
  // directly inside it.
  return isDirectory(contents) ? contents : path_;
}

std::string Bundle::resourcePath() const { return contentsPath() + "/Resources"; }
std::string Bundle::helpersPath() const { return contentsPath() + "/Helpers"; }
std::string Bundle::builtInPlugInsPath() const { return contentsPath() + "/PlugIns"; }
std::string Bundle::privateFrameworksPath() const { return contentsPath() + "/Frameworks"; }

// Empty when no executable is named or the name is not a single file name, which keeps the path
// inside the MacOS folder. The file itself is not checked for existence.
std::string Bundle::executablePath() const {
  auto* name = info_.get("CFBundleExecutable").string();
  if (!name || !path::isSingleFileName(*name)) return {};
  return contentsPath() + "/MacOS/" + *name;
}

std::string Bundle::bundleIdentifier() const { return info_.get("CFBundleIdentifier").stringValue(); }

// Best language first, without duplicates. With just LANG=de_DE.UTF-8 set and no development
// region, the list is de_DE, de, en, Base.
std::vector<std::string> Bundle::preferredLocalizations() const {
  std::vector<std::string> langs;
  auto add = [&](std::string l) {
    if (l.empty() || l == "C" || l == "POSIX") return;
    for (auto& have : langs)
      if (have == l) return;
    langs.push_back(std::move(l));
  };
  auto fromLocale = [&](const char* text) {
    if (!text || !*text) return;
    for (auto& part : split(text, ":")) {
      // Cuts off the encoding and modifier. "C.UTF-8" becomes "C", which add then skips as it
      // names no language.
      std::string l = part.substr(0, part.find_first_of(".@"));
      add(l);
      if (auto us = l.find('_'); us != std::string::npos) add(l.substr(0, us));
    }
  };
  fromLocale(std::getenv("LANGUAGE"));
  fromLocale(std::getenv("LC_ALL"));
  fromLocale(std::getenv("LC_MESSAGES"));
  fromLocale(std::getenv("LANG"));
  std::string region = info_.get("CFBundleDevelopmentRegion").stringValue("en");
  add(region);
  add("en");
  add("Base");
  return langs;
}

// The first language folder holding the file wins, and the unlocalized copy is used when none
// does. For "Main" and "nib" in German, de.lproj/Main.nib is tried before Main.nib. The type is
// given without its dot.
std::string Bundle::pathForResource(const std::string& name, const std::string& type,
                                    const std::string& subdirectory) const {
  std::string file = type.empty() ? name : name + "." + type;
  std::string base = resourcePath();
  if (!subdirectory.empty()) base += "/" + subdirectory;
  for (auto& lang : preferredLocalizations()) {
    std::string candidate = base + "/" + lang + ".lproj/" + file;
    if (::access(candidate.c_str(), F_OK) == 0) return candidate;
  }
  std::string candidate = base + "/" + file;
  if (::access(candidate.c_str(), F_OK) == 0) return candidate;
  return {};
}

// Lists just the one folder, not the .lproj folders in it; a folder that cannot be read gives an
// empty list.
std::vector<std::string> Bundle::pathsForResourcesOfType(const std::string& type,
                                                         const std::string& subdirectory) const {
  std::vector<std::string> paths;
  std::string base = resourcePath();
  if (!subdirectory.empty()) base += "/" + subdirectory;
  if (auto entries = FileManager::defaultManager().contentsOfDirectory(base)) {
    for (auto& entry : *entries)
      if (type.empty() || hasSuffix(entry.name, "." + type)) paths.push_back(entry.path);
  }
  return paths;
}

std::optional<Dictionary> Bundle::stringTable(const std::string& table) const {
  std::string name = table.empty() ? "Localizable" : table;
  {
    // The lock covers just the cache lookup, so reading and parsing do not hold up other users of
    // mutex_. Two threads may parse the same table at once, and the later result replaces the
    // earlier.
    std::lock_guard<std::mutex> g(mutex_);
    if (auto it = tables_.find(name); it != tables_.end()) return it->second;
  }
  std::optional<Dictionary> result;
  std::string path = pathForResource(name, "strings");
  if (!path.empty()) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    result = parseStringTable(s.str());
  }
  std::lock_guard<std::mutex> g(mutex_);
  // A missing table is stored too, as an empty optional, so later calls do not search the disk for
  // it again.
  tables_[name] = result;
  return result;
}

std::string Bundle::localizedString(const std::string& key, const std::string& value, const std::string& table) const {
  if (auto t = stringTable(table))
    if (auto* s = t->get(key).string()) return *s;
  // Without a translation the given default is shown, and the key itself when that default is
  // empty.
  return value.empty() ? key : value;
}

bool Bundle::load(Error* error) {
  std::lock_guard<std::mutex> g(mutex_);
  if (handle_) return true;
  std::string exe = executablePath();
  // executablePath() is empty both for a refused name and for no name; looking at the name again
  // tells the two apart, so each gets its own error.
  if (auto* name = info_.get("CFBundleExecutable").string(); exe.empty() && name && !name->empty()) {
    setError(error, Error(kCocoaErrorDomain, kFileReadInvalidFileNameError,
                          {{kLocalizedDescriptionKey, "The bundle " + path_ + " names an executable \"" + *name +
                                                          "\" that is no file name inside its MacOS folder"},
                           {kFilePathErrorKey, path_}}));
    return false;
  }
  if (exe.empty()) {
    setError(error, Error(kCocoaErrorDomain, kFileNoSuchFileError,
                          {{kLocalizedDescriptionKey, "The bundle " + path_ + " has no executable"},
                           {kFilePathErrorKey, path_}}));
    return false;
  }
  // RTLD_NOW makes an unresolved symbol fail here instead of at some later call, and RTLD_LOCAL
  // keeps the bundle's symbols from serving libraries loaded afterwards.
  handle_ = ::dlopen(exe.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    // Read right after the failure, as a later dl call could replace the message. It may be null,
    // which must not be added to a string.
    const char* why = ::dlerror();
    setError(error, Error(kCocoaErrorDomain, kFileReadCorruptFileError,
                          {{kLocalizedDescriptionKey, std::string("Cannot load ") + exe + ": " + (why ? why : "")},
                           {kFilePathErrorKey, exe}}));
    return false;
  }
  return true;
}

bool Bundle::isLoaded() const {
  std::lock_guard<std::mutex> g(mutex_);
  return handle_ != nullptr;
}

// Null stands for a bundle not loaded as well as for a name not found; isLoaded() tells which.
void* Bundle::symbol(const std::string& name) const {
  std::lock_guard<std::mutex> g(mutex_);
  return handle_ ? ::dlsym(handle_, name.c_str()) : nullptr;
}

}  // namespace foundation
