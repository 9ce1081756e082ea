// Internet passwords kept for the user, in place of the platform's keychain:
// one interface with two backends, the Secret Service (through libsecret,
// the network-password schema) and an in-memory store that lives only as long
// as the process. Nothing is ever written to disk in the clear.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace security {

// One internet password. Attributes of the network-password schema: server,
// user, protocol, authtype and port.
struct InternetPassword {
  std::string server;
  std::string account;
  std::string password;
  std::string protocol = "http";
  std::string authenticationType = "basic";
  int port = 0;
};

// What a search matches: server, protocol, authentication type and port,
// and the account only when given.
struct InternetPasswordQuery {
  std::string server;
  std::optional<std::string> account;
  std::string protocol = "http";
  std::string authenticationType = "basic";
  int port = 0;
};

// Contract.
// - add() searches first and answers false, changing nothing, when an item of
//   the same server, account, protocol, authentication type and port exists;
//   else it stores and answers whether the store took the item.
// - find() answers the first matching item with its password; none when
//   nothing matches or the store cannot be read.
// - Every operation may be called from any thread. Nothing logs a password.
class SecretStore {
 public:
  virtual ~SecretStore();
  virtual bool add(const InternetPassword& item) = 0;
  virtual std::optional<InternetPassword> find(const InternetPasswordQuery& query) = 0;
  virtual std::string name() const = 0;

  // The store of the process, chosen on first use: the Secret Service when a
  // session bus answers with a default collection, else the memory store.
  static std::shared_ptr<SecretStore> shared();
  // Replaces it (tests); none chooses again on next use.
  static void setShared(std::shared_ptr<SecretStore> store);
};

class MemorySecretStore final : public SecretStore {
 public:
  bool add(const InternetPassword& item) override;
  std::optional<InternetPassword> find(const InternetPasswordQuery& query) override;
  std::string name() const override { return "memory"; }

 private:
  std::mutex lock_;
  std::vector<InternetPassword> items_;
};

class SecretServiceStore final : public SecretStore {
 public:
  // None when no session bus or Secret Service answers, or the service has
  // no default collection (it could not keep anything).
  static std::shared_ptr<SecretServiceStore> connect();
  bool add(const InternetPassword& item) override;
  std::optional<InternetPassword> find(const InternetPasswordQuery& query) override;
  std::string name() const override { return "secret-service"; }
};

}  // namespace security
