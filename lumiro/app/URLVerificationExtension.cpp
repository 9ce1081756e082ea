// Destination checks of folders and application bundles, over their
// Info.plist and the desktop layer's MIME types.
#include "lumiro/app/URLVerificationExtension.h"

#include <optional>

#include "desktop/application_registry.h"
#include "foundation/file_manager.h"
#include "foundation/property_list.h"
#include "foundation/strings.h"
#include "foundation/value.h"

namespace {

// The bundle's Info.plist, read afresh: "Contents/Info.plist", or for a
// flat bundle (a folder with a bundle extension) its own. A plain folder's
// stray Info.plist makes no application of it.
std::optional<foundation::Dictionary> infoDictionary(const std::string& folder) {
  auto& files = foundation::FileManager::defaultManager();
  std::string plist = folder + "/Contents/Info.plist";
  if (!files.fileExists(plist) && foundation::FileManager::isPackageExtension(foundation::Url::fileURL(folder, true).pathExtension()))
    plist = folder + "/Info.plist";
  if (!files.fileExists(plist)) return std::nullopt;
  std::optional<foundation::Value> value = foundation::readPropertyListFile(plist);
  if (!value || !value->isDictionary()) return std::nullopt;
  return *value->dictionary();
}

// The strings of an array entry; other elements are passed over.
std::vector<std::string> stringsOf(const foundation::Value& value) {
  std::vector<std::string> out;
  if (!value.isArray()) return out;
  for (const foundation::Value& element : *value.array())
    if (element.isString()) out.push_back(*element.string());
  return out;
}

bool contentTypeAcceptsExtension(const std::string& contentType, const std::string& fileType) {
  std::string mime = desktop::mimeTypeForExtension(fileType);
  if (mime.empty()) return false;
  std::string type = foundation::lowercase(contentType);
  if (type == mime) return true;
  // "image/*" takes every image type.
  return type.size() > 2 && type.compare(type.size() - 2, 2, "/*") == 0 &&
         mime.compare(0, type.size() - 1, type, 0, type.size() - 1) == 0;
}

bool documentTypeAccepts(const foundation::Dictionary& documentType, const std::string& fileType) {
  if (sc_Extensions_containFileType(stringsOf(documentType.get("CFBundleTypeExtensions")), fileType)) return true;
  if (sc_Extensions_containFileType(stringsOf(documentType.get("CFBundleTypeOSTypes")), fileType)) return true;
  for (const std::string& contentType : stringsOf(documentType.get("LSItemContentTypes")))
    if (contentTypeAcceptsExtension(contentType, fileType)) return true;
  return false;
}

// An application that is no bundle, by the MIME types of its desktop entry
// (and the extensions our own entries record).
bool desktopApplicationAccepts(const desktop::ApplicationRecord& app, const std::string& fileType) {
  if (sc_Extensions_containFileType(app.documentExtensions, fileType)) return true;
  for (const std::string& mimeType : app.mimeTypes)
    if (contentTypeAcceptsExtension(mimeType, fileType)) return true;
  return false;
}

}  // namespace

bool sc_isApplicableDestinationForFileType(const foundation::Url& url, const std::string& fileType) {
  if (!url.isFileURL()) return false;
  std::string path = url.path();
  auto& files = foundation::FileManager::defaultManager();
  if (path.empty()) return false;
  if (!files.isDirectory(path)) {
    std::optional<desktop::ApplicationRecord> app = desktop::ApplicationRegistry::shared().applicationForDesktopFile(path);
    return app && desktopApplicationAccepts(*app, fileType);
  }
  std::optional<foundation::Dictionary> info = infoDictionary(path);
  foundation::Value documentTypes = info ? info->get("CFBundleDocumentTypes") : foundation::Value();
  if (documentTypes.isArray() && !documentTypes.array()->empty()) {
    for (const foundation::Value& entry : *documentTypes.array())
      if (entry.isDictionary() && documentTypeAccepts(*entry.dictionary(), fileType)) return true;
    return false;
  }
  return !files.isPackage(path);
}

bool sc_Extensions_containFileType(const std::vector<std::string>& extensions, const std::string& fileType) {
  std::string type = foundation::lowercase(fileType);
  for (const std::string& extension : extensions)
    if (extension == "*" || extension == "****" || foundation::lowercase(extension) == type) return true;
  return false;
}
