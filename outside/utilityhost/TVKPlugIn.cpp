// Loading the host's plug-ins.
#include "utilityhost/TVKPlugIn.h"

#include <algorithm>
#include <filesystem>

#include "utilityhost/TVKLog.h"

// Turns bundles on disk into plug-in objects and has them make monitors. A plug-in object exists
// only once its bundle's code has loaded, so bundle_ is set before any caller of these factories
// sees the object, and monitorClassName can use it unchecked. The class name is read from the
// Info.plist at each request and handed to TVKMonitor, which makes the instance.
std::shared_ptr<TVKPlugIn> TVKPlugIn::plugInWithPath(const std::string& path, foundation::Error* error) {
  auto bundle = foundation::Bundle::bundleWithPath(path);
  if (!bundle || bundle->executablePath().empty()) {
    if (error)
      *error = foundation::Error(foundation::kCocoaErrorDomain, foundation::kFileReadCorruptFileError,
                                 {{foundation::kFilePathErrorKey, path},
                                  {foundation::kLocalizedDescriptionKey, path + " is no plug-in bundle."}});
    return nullptr;
  }
  if (!bundle->load(error)) return nullptr;
  auto plugIn = std::make_shared<TVKPlugIn>();
  plugIn->bundle_ = std::move(bundle);
  return plugIn;
}

std::vector<std::shared_ptr<TVKPlugIn>> TVKPlugIn::plugInsInFolder(const std::string& folder) {
  std::vector<std::string> paths;
  std::error_code ec;
  // With ec given, a folder that cannot be opened yields an end iterator instead of an exception,
  // so the result is an empty list.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.path().extension() == ".plugin") paths.push_back(entry.path().string());
  // Directory iteration has no defined order. Sorting keeps the list stable, which counts where
  // plug-ins are tried in turn and the first monitor wins.
  std::sort(paths.begin(), paths.end());
  std::vector<std::shared_ptr<TVKPlugIn>> plugIns;
  for (const auto& path : paths) {
    foundation::Error error;
    if (auto plugIn = plugInWithPath(path, &error)) plugIns.push_back(std::move(plugIn));
    else TVKLog(3, "The plug-in " + path + " does not load: " + error.localizedDescription());
  }
  return plugIns;
}

std::optional<std::string> TVKPlugIn::monitorClassName() const {
  const std::string name = bundle_->objectForInfoDictionaryKey(kTVKMonitorClassNameKey).stringValue();
  if (name.empty()) return std::nullopt;
  return name;
}

std::shared_ptr<TVKMonitor> TVKPlugIn::newMonitorWithPrinterConnection(
    const std::shared_ptr<TVKPrinterConnection>& connection) const {
  auto name = monitorClassName();
  if (!name || !connection) return nullptr;
  return TVKMonitor::newMonitorWithClassName(*name, connection);
}
