// Credentials, authentication contexts and protection spaces.
#include "core/device/ADMAuthentication.h"

#include "core/runtime/ADMLogger.h"
#include "security/secret_store.h"

// Builds credentials from optional input, keeps user-name-and-password ones in the shared secret
// store, and holds a context's credentials in a table with one entry per authentication type. A
// lookup that may search the store reads the table first, then has the stored login put into the
// table and reads again. Table access goes through the context's non-recursive lock_, which is
// released before the store is asked. The service's URI ties a login to its stored item, so
// without a URI nothing is saved or restored.
ADMAuthenticationInfo::~ADMAuthenticationInfo() = default;
IDMAuthenticationContext::~IDMAuthenticationContext() = default;
IDMProtectionSpace::~IDMProtectionSpace() = default;

std::shared_ptr<ADMAuthenticationInfo> ADMAuthenticationInfo::authenticationInfoWithWEPKeys(
    const std::optional<std::vector<std::string>>& keys) {
  if (!keys) return nullptr;
  return std::make_shared<ADMWEPAuthenticationInfo>(*keys);
}

std::shared_ptr<ADMAuthenticationInfo> ADMAuthenticationInfo::authenticationInfoWithWPAPassPhrase(
    const std::optional<std::string>& passPhrase) {
  if (!passPhrase) return nullptr;
  return std::make_shared<ADMWPAAuthenticationInfo>(*passPhrase);
}

std::shared_ptr<ADMAuthenticationInfo> ADMAuthenticationInfo::authenticationInfoWithUsername(
    const std::optional<std::string>& username, const std::optional<std::string>& password, std::int32_t persistence) {
  // Only an absent value is refused; an empty user name or password still makes a credential.
  if (!username || !password) return nullptr;
  return std::make_shared<ADMUsernameAndPasswordAuthenticationInfo>(*username, *password, persistence);
}

bool ADMAuthenticationInfo::storeInKeychainForServiceInfo(const std::shared_ptr<ADMServiceInfo>&) const {
  return false;
}

std::string ADMWEPAuthenticationInfo::description() const {
  return "<ADMWEPAuthenticationInfo: " + std::to_string(keys_.size()) + " keys>";
}

std::string ADMWPAAuthenticationInfo::description() const { return "<ADMWPAAuthenticationInfo>"; }

std::string ADMUsernameAndPasswordAuthenticationInfo::description() const {
  return "<ADMUsernameAndPasswordAuthenticationInfo: username = " + username_ + ">";
}

bool ADMUsernameAndPasswordAuthenticationInfo::storeInKeychainForServiceInfo(
    const std::shared_ptr<ADMServiceInfo>& serviceInfo) const {
  std::optional<std::string> uri = serviceInfo ? serviceInfo->uri() : std::nullopt;
  if (!uri) return false;
  // Server, protocol, "basic" and port 0 must match the query in initFromKeychainForServiceInfo,
  // or a stored login is no longer found. The persistence is not stored, which is why a restored
  // login has 0.
  return security::SecretStore::shared()->add(security::InternetPassword{*uri, username_, password_, "http", "basic", 0});
}

std::shared_ptr<ADMUsernameAndPasswordAuthenticationInfo>
ADMUsernameAndPasswordAuthenticationInfo::initFromKeychainForServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo) {
  std::optional<std::string> uri = serviceInfo ? serviceInfo->uri() : std::nullopt;
  if (!uri) return nullptr;
  // No account is given, so the match does not depend on the user name.
  std::optional<security::InternetPassword> item =
      security::SecretStore::shared()->find(security::InternetPasswordQuery{*uri, std::nullopt, "http", "basic", 0});
  if (!item) return nullptr;
  return std::make_shared<ADMUsernameAndPasswordAuthenticationInfo>(item->account, item->password, 0);
}

void ADMAuthenticationContextImpl::addAuthenticationInfo(const std::shared_ptr<ADMAuthenticationInfo>& info) {
  if (!info) return;
  std::lock_guard guard(lock_);
  // The type is the key, so a second login replaces the first under key 3, while a WEP entry under
  // key 1 stays.
  authenticationInfos_[info->authenticationType()] = info;
}

void ADMAuthenticationContextImpl::removeAuthenticationInfoWithType(std::int32_t type) {
  std::lock_guard guard(lock_);
  authenticationInfos_.erase(type);
}

void ADMAuthenticationContextImpl::removeAllAuthenticationInfos() {
  std::lock_guard guard(lock_);
  authenticationInfos_.clear();
}

std::vector<std::shared_ptr<ADMAuthenticationInfo>> ADMAuthenticationContextImpl::allAuthenticationInfos() const {
  std::lock_guard guard(lock_);
  std::vector<std::shared_ptr<ADMAuthenticationInfo>> all;
  // The map yields ascending types: WEP (1), WPA (2), then user name and password (3). The caller
  // gets its own list, but the credentials in it are shared.
  for (const auto& [type, info] : authenticationInfos_) all.push_back(info);
  return all;
}

std::shared_ptr<ADMAuthenticationInfo> ADMAuthenticationContextImpl::authenticationInfoWithType(std::int32_t type) const {
  std::lock_guard guard(lock_);
  auto it = authenticationInfos_.find(type);
  return it == authenticationInfos_.end() ? nullptr : it->second;
}

void ADMAuthenticationContextImpl::setAuthenticationContext(const std::shared_ptr<ADMAuthenticationContextImpl>& other) {
  if (!other || other.get() == this) return;
  // Copying under the other lock and releasing it before taking this one means the two are never
  // held together, so two contexts assigned to each other at once cannot deadlock.
  std::map<std::int32_t, std::shared_ptr<ADMAuthenticationInfo>> entries;
  {
    std::lock_guard guard(other->lock_);
    entries = other->authenticationInfos_;
  }
  std::lock_guard guard(lock_);
  authenticationInfos_ = std::move(entries);
}

std::shared_ptr<ADMAuthenticationInfo> ADMAuthenticationContextImpl::authenticationInfoWithType(std::int32_t type,
                                                                                               bool searchKeychain) {
  // No lock may be held here, since the one-argument lookup and addAuthenticationInfo each take
  // lock_, a plain std::mutex.
  if (auto found = authenticationInfoWithType(type)) return found;
  if (!searchKeychain) return nullptr;
  restoreAuthenticationInfoWithType(type);
  return authenticationInfoWithType(type);
}

void ADMAuthenticationContextImpl::restoreAuthenticationInfoWithType(std::int32_t type) {
  if (type != kDMAuthenticationTypeUsernameAndPassword) {
    if (DMIsLoggingEnabled()) DMFLog("errors", "Restore not supported for type: %lu", static_cast<unsigned long>(type));
    return;
  }
  // When nothing is stored this passes null, which addAuthenticationInfo ignores, so the table
  // stays as it was.
  addAuthenticationInfo(ADMUsernameAndPasswordAuthenticationInfo::initFromKeychainForServiceInfo(serviceInfo_));
}
