// Reading the Info.plist keys that registration and launching use.
#include "desktop/detail/bundle_info.h"

#include <algorithm>

#include "desktop/application_registry.h"
#include "desktop/status.h"
#include "foundation/file_manager.h"
#include "foundation/path_utils.h"
#include "foundation/property_list.h"
#include "foundation/strings.h"

namespace desktop::detail {
namespace {

// Turns a bundle folder's Info.plist into a BundleInfo, filtering the values on their way in.
// Control runs straight through readBundleInfo: it settles the folder, loads the plist from
// Contents or from the folder itself, then fills the fields one key at a time. Only a missing
// folder or an unusable plist makes it fail; an unsuitable value in a list is skipped and the rest
// is still read. No state is kept between calls.
void addOnce(std::vector<std::string>& list, std::string item) {
  if (!item.empty() && std::find(list.begin(), list.end(), item) == list.end()) list.push_back(std::move(item));
}

// A value that is no array gives an empty list, and items that are no strings are skipped, so a
// wrongly typed key does no more harm than an absent one.
std::vector<std::string> strings(const foundation::Value& value) {
  std::vector<std::string> out;
  if (auto* array = value.array())
    for (auto& item : *array)
      if (auto* s = item.string()) out.push_back(*s);
  return out;
}

}  // namespace

bool isValidScheme(const std::string& scheme) {
  // The limit of 64 characters is this function's own; the syntax rule sets none.
  if (scheme.empty() || scheme.size() > 64) return false;
  // Plain ranges keep the test to ASCII whatever the locale, which isalpha would not. "x-app+1"
  // passes, "1app" fails on its first character.
  auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!alpha(scheme[0])) return false;
  for (char c : scheme)
    if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
  return true;
}

std::optional<BundleInfo> readBundleInfo(const std::string& path, foundation::Error* error) {
  namespace fpath = foundation::path;
  auto& fm = foundation::FileManager::defaultManager();
  std::string bundlePath = fpath::standardizingPath(fpath::absolutePath(path));
  if (path.empty() || !fm.isDirectory(bundlePath)) {
    failWith(error, kDesktopApplicationNotFoundError, "No application bundle at \"" + path + "\".");
    return std::nullopt;
  }
  std::string contents = fpath::appendingPathComponent(bundlePath, "Contents");
  // This is also the base of executablePath below, so a flat bundle's program is expected at
  // <bundle>/MacOS/<name>.
  if (!fm.isDirectory(contents)) contents = bundlePath;  // a flat bundle
  // The reader's own error stays here; callers get the same malformed-bundle error for a plist
  // that cannot be read and for one that is no dictionary.
  foundation::Error readError;
  auto plist = foundation::readPropertyListFile(fpath::appendingPathComponent(contents, "Info.plist"), &readError);
  if (!plist || !plist->isDictionary()) {
    failWith(error, kDesktopMalformedBundleError, "The bundle \"" + bundlePath + "\" has no readable Info.plist.");
    return std::nullopt;
  }
  const foundation::Value& info = *plist;
  BundleInfo out;
  out.bundlePath = bundlePath;
  out.identifier = info["CFBundleIdentifier"].stringValue();
  // Needs out.identifier to be set already, because an alias equal to it is left out.
  for (auto& alias : strings(info["QXBundleIdentifierAliases"]))
    if (isValidBundleIdentifier(alias) && alias != out.identifier) addOnce(out.identifierAliases, alias);
  out.name = info["CFBundleName"].stringValue();
  if (out.name.empty()) out.name = fpath::deletingPathExtension(fpath::lastPathComponent(bundlePath));
  out.version = info["CFBundleVersion"].stringValue();
  std::string executable = info["CFBundleExecutable"].stringValue();
  // The executable is a file name inside MacOS, never a path that climbs out.
  if (fpath::isSingleFileName(executable))
    out.executablePath = fpath::appendingPathComponents(contents, {"MacOS", executable});
  if (auto* types = info["CFBundleURLTypes"].array())
    for (auto& type : *types)
      for (auto& scheme : strings(type["CFBundleURLSchemes"]))
        if (isValidScheme(scheme)) addOnce(out.urlSchemes, foundation::lowercase(scheme));
  if (auto* types = info["CFBundleDocumentTypes"].array())
    for (auto& type : *types) {
      for (auto& ext : strings(type["CFBundleTypeExtensions"])) {
        std::string e = foundation::lowercase(ext);
        // Takes off one leading dot: ".TXT" ends as "txt". A lone "." becomes empty, which addOnce
        // drops.
        if (!e.empty() && e.front() == '.') e.erase(0, 1);
        if (e.find_first_of("/;\n") == std::string::npos) addOnce(out.documentExtensions, e);
      }
      // Types keep their case, unlike extensions. "text/plain" passes; "text" has no slash and
      // "text/plain; charset=utf-8" has a ';', so both are skipped.
      for (auto& mime : strings(type["CFBundleTypeMIMETypes"]))
        if (mime.find_first_of(";\n ") == std::string::npos && mime.find('/') != std::string::npos)
          addOnce(out.documentMimeTypes, mime);
    }
  return out;
}

}  // namespace desktop::detail
