// Credentials of a device service: one per authentication type in a
// service's authentication context (WEP keys, a WPA pass phrase, or a user
// name with a password), user-name-and-password credentials kept as internet
// passwords for the service's URI in the user's secret store, and protection
// spaces. Credentials never print their secrets.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/device/ADMServiceInfo.h"

inline constexpr const char* kDMProtectionSpaceKey = "DMProtectionSpaceKey";

enum : std::int32_t {
  kDMAuthenticationTypeWEP = 1,
  kDMAuthenticationTypeWPA = 2,
  kDMAuthenticationTypeUsernameAndPassword = 3,
};

class ADMAuthenticationInfo : public foundation::Object {
 public:
  ~ADMAuthenticationInfo() override;
  // None when a required value is missing.
  static std::shared_ptr<ADMAuthenticationInfo> authenticationInfoWithWEPKeys(
      const std::optional<std::vector<std::string>>& keys);
  static std::shared_ptr<ADMAuthenticationInfo> authenticationInfoWithWPAPassPhrase(
      const std::optional<std::string>& passPhrase);
  static std::shared_ptr<ADMAuthenticationInfo> authenticationInfoWithUsername(const std::optional<std::string>& username,
                                                                               const std::optional<std::string>& password,
                                                                               std::int32_t persistence);
  virtual std::int32_t authenticationType() const { return kDMAuthenticationTypeWEP; }
  // The caller's wish for how long it is kept; carried, not acted on.
  virtual std::int32_t persistence() const { return 0; }
  // Storable credentials: false / none here.
  virtual bool storeInKeychainForServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo) const;
};

class ADMWEPAuthenticationInfo final : public ADMAuthenticationInfo {
 public:
  explicit ADMWEPAuthenticationInfo(std::vector<std::string> keys) : keys_(std::move(keys)) {}
  const std::vector<std::string>& WEPKeys() const { return keys_; }
  std::int32_t authenticationType() const override { return kDMAuthenticationTypeWEP; }
  std::string description() const override;  // the number of keys, never a key

 private:
  std::vector<std::string> keys_;
};

class ADMWPAAuthenticationInfo final : public ADMAuthenticationInfo {
 public:
  explicit ADMWPAAuthenticationInfo(std::string passPhrase) : passPhrase_(std::move(passPhrase)) {}
  const std::string& passPhrase() const { return passPhrase_; }
  std::int32_t authenticationType() const override { return kDMAuthenticationTypeWPA; }
  std::string description() const override;

 private:
  std::string passPhrase_;
};

// Contract: stored as the internet password of the service's URI (server),
// the user name (account), port 0, protocol "http", authentication type
// "basic"; an existing item of that server and account is never replaced.
class ADMUsernameAndPasswordAuthenticationInfo final : public ADMAuthenticationInfo {
 public:
  ADMUsernameAndPasswordAuthenticationInfo(std::string username, std::string password, std::int32_t persistence)
      : username_(std::move(username)), password_(std::move(password)), persistence_(persistence) {}
  // The first stored credential of the service's URI (any account), with
  // persistence 0; none without URI or item.
  static std::shared_ptr<ADMUsernameAndPasswordAuthenticationInfo> initFromKeychainForServiceInfo(
      const std::shared_ptr<ADMServiceInfo>& serviceInfo);

  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  std::int32_t authenticationType() const override { return kDMAuthenticationTypeUsernameAndPassword; }
  std::int32_t persistence() const override { return persistence_; }
  bool storeInKeychainForServiceInfo(const std::shared_ptr<ADMServiceInfo>& serviceInfo) const override;
  std::string description() const override;  // the user name, never the password

 private:
  std::string username_;
  std::string password_;
  std::int32_t persistence_;
};

class IDMAuthenticationContext {
 public:
  virtual ~IDMAuthenticationContext();
  virtual void addAuthenticationInfo(const std::shared_ptr<ADMAuthenticationInfo>& info) = 0;
  virtual void removeAuthenticationInfoWithType(std::int32_t type) = 0;
  virtual void removeAllAuthenticationInfos() = 0;
  virtual std::vector<std::shared_ptr<ADMAuthenticationInfo>> allAuthenticationInfos() const = 0;
  virtual std::shared_ptr<ADMAuthenticationInfo> authenticationInfoWithType(std::int32_t type) const = 0;
};

// Contract: the table is guarded by the context's lock; a restore from the
// secret store runs outside it.
class ADMAuthenticationContextImpl final : public foundation::Object, public IDMAuthenticationContext {
 public:
  explicit ADMAuthenticationContextImpl(std::shared_ptr<ADMServiceInfo> serviceInfo)
      : serviceInfo_(std::move(serviceInfo)) {}
  void addAuthenticationInfo(const std::shared_ptr<ADMAuthenticationInfo>& info) override;
  void removeAuthenticationInfoWithType(std::int32_t type) override;
  void removeAllAuthenticationInfos() override;
  std::vector<std::shared_ptr<ADMAuthenticationInfo>> allAuthenticationInfos() const override;
  std::shared_ptr<ADMAuthenticationInfo> authenticationInfoWithType(std::int32_t type) const override;
  // The other context's entries replace this one's.
  void setAuthenticationContext(const std::shared_ptr<ADMAuthenticationContextImpl>& other);
  std::shared_ptr<ADMAuthenticationInfo> authenticationInfoWithType(std::int32_t type, bool searchKeychain);
  void restoreAuthenticationInfoWithType(std::int32_t type);
  const std::shared_ptr<ADMServiceInfo>& serviceInfo() const { return serviceInfo_; }

 private:
  std::shared_ptr<ADMServiceInfo> serviceInfo_;
  mutable std::mutex lock_;
  std::map<std::int32_t, std::shared_ptr<ADMAuthenticationInfo>> authenticationInfos_;
};

class IDMProtectionSpace {
 public:
  virtual ~IDMProtectionSpace();
  virtual std::int32_t authenticationType() const = 0;
  virtual std::optional<std::string> realm() const = 0;
};

class ADMProtectionSpaceImp final : public foundation::Object, public IDMProtectionSpace {
 public:
  explicit ADMProtectionSpaceImp(std::int32_t type) : type_(type) {}
  std::int32_t authenticationType() const override { return type_; }
  std::optional<std::string> realm() const override { return realm_; }
  void setRealm(std::optional<std::string> realm) { realm_ = std::move(realm); }

 private:
  std::int32_t type_;
  std::optional<std::string> realm_;
};
