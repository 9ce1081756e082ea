// Records of a table folder.
#include "core/modelinfo/ADMInfoFileManager.h"

#include <map>
#include <mutex>

#include "core/modelinfo/ADMModelInfoHandler.h"
#include "core/runtime/ADMLogger.h"
#include "core/runtime/DMFoundationExtensions.h"
#include "foundation/file_manager.h"
#include "foundation/path_utils.h"
#include "foundation/property_list.h"
#include "core/modelinfo/DMModelInfoKeys.h"
#include "foundation/strings.h"

namespace {

std::mutex& classLock() {
  static std::mutex lock;
  return lock;
}

std::map<std::string, std::string, std::less<>>& fileNameCache() {
  static std::map<std::string, std::string, std::less<>> cache;
  return cache;
}

}  // namespace

std::shared_ptr<ADMInfoFileManager> ADMInfoFileManager::initWithPath(const std::optional<std::string>& path) {
  if (!isValidTableLocation(path)) return nullptr;
  return std::make_shared<ADMInfoFileManager>(*path);
}

bool ADMInfoFileManager::isValidTableLocation(const std::optional<std::string>& path) {
  if (!path || path->empty()) return false;
  const auto& files = foundation::FileManager::defaultManager();
  if (files.isSymbolicLink(*path)) {
    std::optional<std::string> destination = files.destinationOfSymbolicLink(*path);
    if (!destination) return false;
    std::string target = foundation::path::isAbsolutePath(*destination)
                             ? *destination
                             : foundation::path::appendingPathComponent(
                                   foundation::path::deletingLastPathComponent(*path), *destination);
    // One level of links: the destination itself must be a folder, not a link.
    return !files.isSymbolicLink(target) && files.isDirectory(target);
  }
  return files.isDirectory(*path);
}

std::optional<std::string> ADMInfoFileManager::realFileNameForFile(std::string_view name) {
  std::string lowered = DMStoredRecordName(name);
  std::vector<std::string> parts;
  {
    ADMSecureData secure;
    std::lock_guard<std::mutex> guard(classLock());
    auto& cache = fileNameCache();
    for (const std::string& component : foundation::split(lowered, "/")) {
      auto it = cache.find(component);
      if (it == cache.end()) {
        std::optional<foundation::Data> enciphered =
            secure.encryptData(foundation::Data(component.begin(), component.end()), kADMCipherTripleDES);
        if (!enciphered) continue;
        it = cache.emplace(component, com_qx_dmf_hexadecimalRepresentationString(*enciphered)).first;
      }
      parts.push_back(it->second);
    }
  }
  if (parts.empty()) {
    if (DMIsLoggingEnabled()) DMFLog("errors", "ModelInfo: unknown real file name for file with name '%@'.", lowered);
    return std::nullopt;
  }
  return foundation::join(parts, "/");
}

std::optional<foundation::Data> ADMInfoFileManager::loadDataForModel(std::string_view name) {
  std::optional<std::string> relative = realFileNameForFile(name);
  if (!relative) return std::nullopt;
  std::optional<foundation::Data> bytes =
      foundation::readFileContents(foundation::path::appendingPathComponent(path_, *relative));
  if (!bytes) return std::nullopt;
  if (ADMModelInfoHandlerFactory::infoFormatForData(&*bytes) != kDMInfoFormatUnknown) {
    if (DMIsLoggingEnabled())
      DMFLog("warnings", "ModelInfo: not encrypted contents of file '%@' in '%@' table", name,
             foundation::path::lastPathComponent(path_));
    return std::nullopt;
  }
  return secureData_.decryptData(*bytes, kADMCipherRC4);
}
