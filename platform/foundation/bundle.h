// Bundles: folders of the shape <Name>.<ext>/Contents/{Info.plist, MacOS/,
// Resources/, Helpers/, PlugIns/}, with their Info.plist keys, resources,
// localized string tables and, for loadable bundles, their shared object.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "foundation/value.h"

namespace foundation {

class Bundle {
 public:
  // The bundle of the running program: the bundle whose Contents/MacOS holds
  // the executable; outside a bundle, the executable's folder with an empty
  // Info.plist. QX_MAIN_BUNDLE (a bundle path) overrides it, for tests.
  static std::shared_ptr<Bundle> mainBundle();
  static void setMainBundleForTesting(std::shared_ptr<Bundle> bundle);
  // The bundle at a folder; one shared object per path. nullptr when the path
  // is no folder.
  static std::shared_ptr<Bundle> bundleWithPath(const std::string& path);
  // The bundle holding the code at an address (the program or a shared object
  // inside <bundle>/Contents/MacOS), found with dladdr; the main bundle when
  // the code lies outside any bundle.
  static std::shared_ptr<Bundle> bundleForAddress(const void* address);
  // A bundle already made by bundleWithPath (or the main bundle) with this
  // identifier.
  static std::shared_ptr<Bundle> bundleWithIdentifier(const std::string& identifier);

  const std::string& bundlePath() const { return path_; }
  std::string contentsPath() const;   // <bundle>/Contents, or the bundle itself when flat
  std::string resourcePath() const;   // <contents>/Resources
  // <contents>/MacOS/<CFBundleExecutable>; empty when none, or when the name
  // is no single file name ("../x.so" would load code from elsewhere).
  std::string executablePath() const;
  std::string helpersPath() const;    // <contents>/Helpers
  std::string builtInPlugInsPath() const;  // <contents>/PlugIns
  std::string privateFrameworksPath() const;  // <contents>/Frameworks

  const Dictionary& infoDictionary() const { return info_; }
  Value objectForInfoDictionaryKey(const std::string& key) const { return info_.get(key); }
  std::string bundleIdentifier() const;  // "CFBundleIdentifier" or empty

  // A resource file: <resources>[/subdirectory][/<lang>.lproj]/name[.type].
  // Localized folders of the preferred languages are searched before the
  // plain resource folder. Empty when missing.
  std::string pathForResource(const std::string& name, const std::string& type,
                              const std::string& subdirectory = {}) const;
  std::vector<std::string> pathsForResourcesOfType(const std::string& type,
                                                   const std::string& subdirectory = {}) const;

  // The text for key in table (default "Localizable"); when the key is
  // missing: value if not empty, else the key itself.
  std::string localizedString(const std::string& key, const std::string& value = {},
                              const std::string& table = {}) const;
  // The whole table, or nullopt when the bundle has none of that name.
  std::optional<Dictionary> stringTable(const std::string& table) const;

  // Loads the shared object of a loadable bundle (dlopen); idempotent.
  bool load(Error* error = nullptr);
  bool isLoaded() const;
  // A symbol of the loaded shared object; nullptr when not loaded or missing.
  void* symbol(const std::string& name) const;

  // Languages searched for localized resources, most preferred first: from
  // LANGUAGE, LC_ALL, LC_MESSAGES and LANG, then the development region.
  std::vector<std::string> preferredLocalizations() const;

  std::string description() const { return "Bundle <" + path_ + ">"; }

  explicit Bundle(std::string path);  // use bundleWithPath

 private:
  std::string path_;
  Dictionary info_;
  mutable std::mutex mutex_;
  mutable std::map<std::string, std::optional<Dictionary>> tables_;
  void* handle_ = nullptr;
};

// The full name of the running program (not the 15-character kernel name).
std::string processName();
// The path of the running program's executable.
std::string executablePath();

}  // namespace foundation
