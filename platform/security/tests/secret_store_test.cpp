// The secret stores: the memory store, and the Secret Service for real, on a
// private bus with gnome-keyring-daemon.
#include <gtest/gtest.h>

#include <filesystem>

#include "security/secret_store.h"
#include "testsupport/secret_service.h"

namespace {

// The account and the password hold characters outside ASCII, so a store that changed the encoding
// would fail the comparisons.
const security::InternetPassword kItem{"socket://10.0.0.5/?bidi", "Jürgen", "pässwörd ✓", "http", "basic", 0};

// Both backends must pass the same rules. The store has to start empty, as the first line expects
// to find nothing, and it is left holding two items for one server.
void expectStoreRules(security::SecretStore& store) {
  EXPECT_FALSE(store.find({kItem.server}));
  ASSERT_TRUE(store.add(kItem));
  auto found = store.find({kItem.server});
  ASSERT_TRUE(found);
  EXPECT_EQ(found->account, kItem.account);
  EXPECT_EQ(found->password, kItem.password);
  EXPECT_EQ(store.find({kItem.server, std::string("Jürgen")})->password, kItem.password);
  EXPECT_FALSE(store.find({kItem.server, std::string("someone else")}));
  // The server is compared as a whole string, so one changed digit makes it another server.
  EXPECT_FALSE(store.find({"socket://10.0.0.6/?bidi"}));

  // Only the password differs, and that is no part of an item's identity, so add() must refuse and
  // the first password must remain.
  security::InternetPassword duplicate = kItem;
  duplicate.password = "other";
  EXPECT_FALSE(store.add(duplicate)) << "an existing item is not replaced";
  EXPECT_EQ(store.find({kItem.server})->password, kItem.password);
  security::InternetPassword second = kItem;
  // Another account on the same server is another item, so this one is accepted.
  second.account = "Ana";
  EXPECT_TRUE(store.add(second));
}

TEST(MemorySecretStore, AddsFindsAndRefusesDuplicates) {
  security::MemorySecretStore store;
  expectStoreRules(store);
}

TEST(SecretServiceStore, KeepsPasswordsInTheSecretService) {
  testsupport::SecretServiceDaemon daemon;
  ASSERT_TRUE(daemon.ok()) << testsupport::readFile(daemon.home() + "/keyring.err");
  // Asks for the backend directly. shared() would fall back to memory, and the test could then
  // pass without any service.
  auto store = security::SecretServiceStore::connect();
  ASSERT_TRUE(store);
  expectStoreRules(*store);

  // The item carries the network-password attributes (secret-tool writes
  // them to its standard error).
  const std::string attributes = daemon.home() + "/attributes";
  // A separate program looks the item up, which shows that it really reached the service with
  // attributes others can search by.
  testsupport::RunResult r =
      testsupport::run({"secret-tool", "search", "--all", "server", kItem.server, "user", kItem.account},
                       testsupport::ChildProcess::Options{.environment = {{"LANG", "C.UTF-8"}}, .stderrPath = attributes});
  EXPECT_EQ(r.exitCode, 0);
  r.output += testsupport::readFile(attributes);
  for (const char* attribute :
       {"attribute.server = socket://10.0.0.5/?bidi", "attribute.user = Jürgen", "attribute.protocol = http",
        "attribute.authtype = basic", "attribute.port = 0"})
    EXPECT_NE(r.output.find(attribute), std::string::npos) << attribute << "\n" << r.output;

  // Drops any store chosen earlier, so that shared() chooses again while the private bus is
  // running.
  security::SecretStore::setShared(nullptr);
  EXPECT_EQ(security::SecretStore::shared()->name(), "secret-service");
  // The daemon ends with this test, so a store that depends on it must not be left for the tests
  // that follow.
  security::SecretStore::setShared(nullptr);
}

TEST(SecretStore, WithoutASessionBusTheMemoryStoreServesAndNothingIsWritten) {
  testsupport::TempDir home{"qx-home"};
  testsupport::ScopedEnv homeEnv("HOME", home.path());
  testsupport::ScopedEnv data("XDG_DATA_HOME", home.path() + "/data");
  testsupport::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", std::nullopt);
  // Must come after the environment is changed: the next call of shared() reads the bus address at
  // that moment.
  security::SecretStore::setShared(nullptr);
  auto store = security::SecretStore::shared();
  EXPECT_EQ(store->name(), "memory");
  EXPECT_TRUE(store->add(kItem));
  EXPECT_TRUE(std::filesystem::is_empty(home.path())) << "nothing under HOME";
  security::SecretStore::setShared(nullptr);
}

}  // namespace
