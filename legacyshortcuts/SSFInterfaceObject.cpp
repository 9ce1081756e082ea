// The shortcut information: its cipher, its tables and the current model's
// information.
#include "legacyshortcuts/SSFInterfaceObject.h"

#include <openssl/evp.h>

#include <memory>

#include "core/runtime/detail/DMKeySetting.h"
#include "foundation/checked_file.h"
#include "foundation/property_list.h"
#include "legacyshortcuts/KWBErrors.h"

using foundation::Data;
using foundation::Dictionary;

namespace {

// The build's key and initialisation vector (CMake cache variables, as bytes).
const Data kBuiltInKey = {KWB_BUILT_IN_3DES_KEY_BYTES};
const Data kBuiltInIV = {KWB_BUILT_IN_3DES_IV_BYTES};

// The information resource is a few kilobytes; a larger file is none.
constexpr std::size_t kMaxResourceBytes = 4 << 20;

std::optional<Dictionary> readDictionary(const std::string& path, std::size_t maxBytes) {
  if (path.empty()) return std::nullopt;
  auto bytes = foundation::readCheckedFile(path, maxBytes);
  if (!bytes) return std::nullopt;
  auto value = foundation::readPropertyList(*bytes);
  if (!value || !value->dictionary()) return std::nullopt;
  return *value->dictionary();
}

std::optional<std::string> textOf(const foundation::Value& value) {
  const std::string* text = value.string();
  return text ? std::optional<std::string>(*text) : std::nullopt;
}

}  // namespace

const Data& SSFBuiltIn3DESKey() { return kBuiltInKey; }
const Data& SSFBuiltIn3DESIV() { return kBuiltInIV; }
Data SSF3DESKey() { return DMKeyFromSetting(kSSF3DESKeySetting, kBuiltInKey); }
Data SSF3DESIV() { return DMKeyFromSetting(kSSF3DESIVSetting, kBuiltInIV); }

std::optional<Data> SSFTripleDESCBC(const Data& bytes, const Data& key, const Data& iv, bool encipher) {
  const EVP_CIPHER* cipher = EVP_des_ede3_cbc();
  if (!cipher || key.size() != static_cast<std::size_t>(EVP_CIPHER_get_key_length(cipher)) ||
      iv.size() != static_cast<std::size_t>(EVP_CIPHER_get_iv_length(cipher)) || bytes.size() > (1u << 30))
    return std::nullopt;
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!context || EVP_CipherInit_ex(context.get(), cipher, nullptr, key.data(), iv.data(), encipher ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(context.get(), 1) != 1)
    return std::nullopt;
  Data out(bytes.size() + static_cast<std::size_t>(EVP_CIPHER_get_block_size(cipher)));
  int written = 0, final = 0;
  if (EVP_CipherUpdate(context.get(), out.data(), &written, bytes.data(), static_cast<int>(bytes.size())) != 1 ||
      EVP_CipherFinal_ex(context.get(), out.data() + written, &final) != 1)
    return std::nullopt;
  out.resize(static_cast<std::size_t>(written + final));
  return out;
}

std::optional<Dictionary> SSFDecipherScanShortcutsInformation(const Data& resource, const Data& key, const Data& iv) {
  if (resource.size() <= kSSFInformationHeaderSize) return std::nullopt;
  const Data body(resource.begin() + kSSFInformationHeaderSize, resource.end());
  auto plain = SSFTripleDESCBC(body, key, iv, false);
  if (!plain) return std::nullopt;
  auto value = foundation::readPropertyList(*plain);
  if (!value || !value->dictionary()) return std::nullopt;
  return *value->dictionary();
}

Dictionary SSFLoadScanShortcutsInformation(const foundation::Bundle& bundle) {
  const std::string path = bundle.pathForResource(kSSFInformationResource, kSSFInformationResourceType);
  if (path.empty()) return {};
  auto bytes = foundation::readCheckedFile(path, kMaxResourceBytes);
  if (!bytes) return {};
  return SSFDecipherScanShortcutsInformation(*bytes, SSF3DESKey(), SSF3DESIV()).value_or(Dictionary{});
}

Dictionary SSFLoadNameMap(const foundation::Bundle& bundle) {
  return readDictionary(bundle.pathForResource(kSSFNameMapResource, "plist"), kMaxResourceBytes).value_or(Dictionary{});
}

SSFInterfaceObject& SSFInterfaceObject::sharedSSFInterfaceObject() {
  // Never destroyed: workflow threads may still read it while the process ends.
  static SSFInterfaceObject* shared = new SSFInterfaceObject;
  return *shared;
}

const Dictionary& SSFInterfaceObject::information() {
  static const Dictionary* table = [] {
    auto bundle = KWBBundle();
    return new Dictionary(bundle ? SSFLoadScanShortcutsInformation(*bundle) : Dictionary{});
  }();
  return *table;
}

const Dictionary& SSFInterfaceObject::nameMap() {
  static const Dictionary* table = [] {
    auto bundle = KWBBundle();
    return new Dictionary(bundle ? SSFLoadNameMap(*bundle) : Dictionary{});
  }();
  return *table;
}

std::optional<Dictionary> SSFInterfaceObject::scanShortcutsInformationForModelName(
    const std::optional<std::string>& modelName) {
  if (!modelName) return std::nullopt;
  const Dictionary* model = information().get(*modelName).dictionary();
  return model ? std::optional<Dictionary>(*model) : std::nullopt;
}

std::optional<Dictionary> SSFInterfaceObject::scanShortcutsInfoDic() const {
  std::lock_guard guard(mutex_);
  return current_;
}

void SSFInterfaceObject::setScanShortcutsInfoDic(const std::optional<Dictionary>& information) {
  if (!information) return;
  std::lock_guard guard(mutex_);
  current_ = information;
}

void SSFInterfaceObject::clearScanShortcutsInfoDic() {
  std::lock_guard guard(mutex_);
  current_.reset();
}

const Dictionary* SSFInterfaceObject::mapperLocked(const char* name) const {
  return current_ ? current_->get(name).dictionary() : nullptr;
}

std::optional<std::vector<std::string>> SSFInterfaceObject::shortcutGroups() const {
  std::lock_guard guard(mutex_);
  const foundation::Array* groups = current_ ? current_->get("ScanShortcuts").array() : nullptr;
  if (!groups || groups->empty()) return std::nullopt;
  std::vector<std::string> labels;
  for (const auto& group : *groups)
    if (const Dictionary* entry = group.dictionary())
      if (auto label = textOf(entry->get("Label"))) labels.push_back(*label);
  return labels;
}

std::optional<foundation::Array> SSFInterfaceObject::scanIDsForGroup(const std::optional<std::string>& label) const {
  if (!label) return std::nullopt;
  std::lock_guard guard(mutex_);
  const foundation::Array* groups = current_ ? current_->get("ScanShortcuts").array() : nullptr;
  if (!groups) return std::nullopt;
  for (const auto& group : *groups) {
    const Dictionary* entry = group.dictionary();
    if (!entry || textOf(entry->get("Label")) != label) continue;
    const foundation::Array* ids = entry->get("ScanShortcutIDs").array();
    return ids ? std::optional<foundation::Array>(*ids) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> SSFInterfaceObject::workflowIDForScanID(const std::optional<std::string>& scanID) const {
  if (!scanID) return std::nullopt;
  std::lock_guard guard(mutex_);
  const Dictionary* mapper = mapperLocked("ScanIDToWorkflowIDMapper");
  return mapper ? textOf(mapper->get(*scanID)) : std::nullopt;
}

bool SSFInterfaceObject::shouldOverrideOutputType() const {
  std::lock_guard guard(mutex_);
  return current_ && current_->find("ScanIDToImageTypeMapper");
}

std::optional<foundation::Value> SSFInterfaceObject::outputTypeForScanID(const std::optional<std::string>& scanID) const {
  if (!scanID) return std::nullopt;
  std::lock_guard guard(mutex_);
  const Dictionary* mapper = mapperLocked("ScanIDToImageTypeMapper");
  const foundation::Value* type = mapper ? mapper->find(*scanID) : nullptr;
  return type ? std::optional<foundation::Value>(*type) : std::nullopt;
}

#if defined(KWB_BUILD_BRANNOCK)
std::optional<std::string> SSFInterfaceObject::workflowNameForScanID(const std::optional<std::string>& scanID) const {
  auto workflowID = workflowIDForScanID(scanID);
  if (!workflowID) return std::nullopt;
  return textOf(nameMap().get(*workflowID));
}
#else
std::optional<std::string> SSFInterfaceObject::workflowNameForScanActionID(
    const std::optional<std::string>& actionID) const {
  if (!actionID) return std::nullopt;
  return textOf(nameMap().get(*actionID));
}
#endif
