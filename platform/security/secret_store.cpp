// The secret stores.
#include "security/secret_store.h"

#include <libsecret/secret.h>

#include <cstdlib>

namespace security {

namespace {

// Guards gShared, both its first choice and its replacement. The stores have locking of their own
// where they need it.
std::mutex gSharedLock;
std::shared_ptr<SecretStore> gShared;

// An absent account matches any account, while an empty one matches only an empty one. The
// password is not compared, so an item with a new password still counts as the same item.
bool matches(const InternetPassword& item, const InternetPasswordQuery& query) {
  return item.server == query.server && (!query.account || item.account == *query.account) &&
         item.protocol == query.protocol && item.authenticationType == query.authenticationType &&
         item.port == query.port;
}

// The attributes of a query in the network-password schema.
GHashTable* attributesOf(const InternetPasswordQuery& query) {
  // The keys are string literals and have no destroy function; the values are copies that the
  // table frees with g_free. The caller owns the table and must unref it.
  GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, nullptr, g_free);
  g_hash_table_insert(attributes, const_cast<char*>("server"), g_strdup(query.server.c_str()));
  // Leaving "user" out, and not setting it empty, is what makes the search accept any account.
  if (query.account) g_hash_table_insert(attributes, const_cast<char*>("user"), g_strdup(query.account->c_str()));
  g_hash_table_insert(attributes, const_cast<char*>("protocol"), g_strdup(query.protocol.c_str()));
  g_hash_table_insert(attributes, const_cast<char*>("authtype"), g_strdup(query.authenticationType.c_str()));
  // Attribute values are strings in the table, so the port goes in as decimal text, 0 as "0".
  g_hash_table_insert(attributes, const_cast<char*>("port"), g_strdup(std::to_string(query.port).c_str()));
  return attributes;
}

}  // namespace

SecretStore::~SecretStore() = default;

std::shared_ptr<SecretStore> SecretStore::shared() {
  // Held through connect(), so two first callers cannot each choose a store. The second waits for
  // the calls to the bus and then gets the same one.
  std::lock_guard guard(gSharedLock);
  if (!gShared) {
    // The choice is kept: once the memory store is in place, a Secret Service that appears later
    // is not used until setShared() is called with null.
    if (auto service = SecretServiceStore::connect()) gShared = service;
    else gShared = std::make_shared<MemorySecretStore>();
  }
  return gShared;
}

void SecretStore::setShared(std::shared_ptr<SecretStore> store) {
  std::lock_guard guard(gSharedLock);
  // Callers that already hold the former store keep it alive and go on using it; only later calls
  // of shared() see the change.
  gShared = std::move(store);
}

bool MemorySecretStore::add(const InternetPassword& item) {
  std::lock_guard guard(lock_);
  // With the account filled in, matches() compares all five attributes. The lock covers both the
  // search and the insertion, so two threads cannot add the same item twice.
  InternetPasswordQuery same{item.server, item.account, item.protocol, item.authenticationType, item.port};
  for (const InternetPassword& existing : items_)
    if (matches(existing, same)) return false;
  items_.push_back(item);
  return true;
}

std::optional<InternetPassword> MemorySecretStore::find(const InternetPasswordQuery& query) {
  std::lock_guard guard(lock_);
  // Without an account in the query the item added first wins. It is returned as a copy, which
  // stays valid after the lock is released.
  for (const InternetPassword& item : items_)
    if (matches(item, query)) return item;
  return std::nullopt;
}

std::shared_ptr<SecretServiceStore> SecretServiceStore::connect() {
  // Without a session bus libsecret would try to start one: ask only a bus
  // that is there.
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!address || !*address) return nullptr;
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (!service) {
    g_clear_error(&error);
    return nullptr;
  }
  // A service without a default collection (one that D-Bus activation
  // started without a login keyring) can keep nothing: count it as none.
  SecretCollection* collection =
      secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, &error);
  // A failed lookup and a missing default collection both end as a null collection, so the error's
  // details are not needed.
  g_clear_error(&error);
  // Both references served only to probe the service. The store keeps no state; the later password
  // calls find the service on their own.
  g_object_unref(service);
  if (!collection) return nullptr;
  g_object_unref(collection);
  return std::make_shared<SecretServiceStore>();
}

bool SecretServiceStore::add(const InternetPassword& item) {
  // The search has to come first, because libsecret replaces the secret of an item whose
  // attributes are all the same.
  if (find(InternetPasswordQuery{item.server, item.account, item.protocol, item.authenticationType, item.port}))
    return false;
  GHashTable* attributes =
      attributesOf(InternetPasswordQuery{item.server, item.account, item.protocol, item.authenticationType, item.port});
  std::string label = item.account + "@" + item.server;
  GError* error = nullptr;
  gboolean stored = secret_password_storev_sync(SECRET_SCHEMA_COMPAT_NETWORK, attributes, SECRET_COLLECTION_DEFAULT,
                                                label.c_str(), item.password.c_str(), nullptr, &error);
  g_hash_table_unref(attributes);
  g_clear_error(&error);
  return stored;
}

std::optional<InternetPassword> SecretServiceStore::find(const InternetPasswordQuery& query) {
  GHashTable* attributes = attributesOf(query);
  GError* error = nullptr;
  // Without the flag for all matches, libsecret returns one item at most. A locked item is
  // unlocked for the search, which may prompt the user. On failure the list is null, the same as
  // no match.
  GList* items = secret_password_searchv_sync(
      SECRET_SCHEMA_COMPAT_NETWORK, attributes,
      static_cast<SecretSearchFlags>(SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS), nullptr, &error);
  g_hash_table_unref(attributes);
  g_clear_error(&error);
  std::optional<InternetPassword> found;
  if (items) {
    auto* first = static_cast<SecretRetrievable*>(items->data);
    GHashTable* stored = secret_retrievable_get_attributes(first);
    SecretValue* secret = secret_retrievable_retrieve_secret_sync(first, nullptr, &error);
    g_clear_error(&error);
    // The account is read from the item, since the query may not name one. The pointer belongs to
    // the table, so it must be copied before the table is released.
    const char* user = stored ? static_cast<const char*>(g_hash_table_lookup(stored, "user")) : nullptr;
    if (secret && user) {
      gsize length = 0;
      // The length comes with the bytes, so the password is copied whole without relying on a
      // terminating zero.
      const gchar* bytes = secret_value_get(secret, &length);
      found = InternetPassword{query.server, user, std::string(bytes, length), query.protocol,
                               query.authenticationType, query.port};
    }
    if (secret) secret_value_unref(secret);
    if (stored) g_hash_table_unref(stored);
    g_list_free_full(items, g_object_unref);
  }
  return found;
}

}  // namespace security
