// Authentication contexts and credentials, kept in the memory store and for
// real in the Secret Service.
#include <gtest/gtest.h>

#include "core/device/ADMAuthentication.h"
#include "core/runtime/tests/DMLogCapture.h"
#include "security/secret_store.h"
#include "testsupport/secret_service.h"

namespace {

// Checks the in-memory table of credentials per type and the keeping of a user name and password
// in a secret store. The tests share this service, whose address also tells stored items apart.
// storeAndRestore holds the store checks and works on whichever store is shared, so both store
// tests install theirs before calling it and reset it afterwards.
std::shared_ptr<ADMServiceInfo> printer() {
  return ADMServiceInfo::serviceInfoWithURI(std::string("socket://10.0.0.5/?bidi"));
}

TEST(ADMAuthenticationContext, OneCredentialPerType) {
  ADMAuthenticationContextImpl context(printer());
  context.addAuthenticationInfo(ADMAuthenticationInfo::authenticationInfoWithWPAPassPhrase(std::string("first")));
  // The same type again replaces the earlier entry, and a null one is ignored, which leaves one
  // entry holding "second".
  context.addAuthenticationInfo(ADMAuthenticationInfo::authenticationInfoWithWPAPassPhrase(std::string("second")));
  context.addAuthenticationInfo(nullptr);
  ASSERT_EQ(context.allAuthenticationInfos().size(), 1u);
  EXPECT_EQ(std::dynamic_pointer_cast<ADMWPAAuthenticationInfo>(context.authenticationInfoWithType(2))->passPhrase(),
            "second");
  // WEP keys are type 1 and the pass phrase type 2, so this one is added beside the other instead
  // of replacing it.
  context.addAuthenticationInfo(ADMAuthenticationInfo::authenticationInfoWithWEPKeys(std::vector<std::string>{"k1", "k2"}));
  EXPECT_EQ(context.allAuthenticationInfos().size(), 2u);

  auto source = std::make_shared<ADMAuthenticationContextImpl>(printer());
  for (const auto& info : context.allAuthenticationInfos()) source->addAuthenticationInfo(info);
  auto copy = std::make_shared<ADMAuthenticationContextImpl>(printer());
  // Takes over both entries of the other context, although copy started empty.
  copy->setAuthenticationContext(source);
  EXPECT_EQ(copy->allAuthenticationInfos().size(), 2u);
  context.removeAuthenticationInfoWithType(1);
  EXPECT_FALSE(context.authenticationInfoWithType(1));
  context.removeAllAuthenticationInfos();
  EXPECT_TRUE(context.allAuthenticationInfos().empty());

  // A missing password, pass phrase or key list gives no object at all rather than an empty
  // credential.
  EXPECT_FALSE(ADMAuthenticationInfo::authenticationInfoWithUsername(std::string("u"), std::nullopt, 0));
  EXPECT_FALSE(ADMAuthenticationInfo::authenticationInfoWithWPAPassPhrase(std::nullopt));
  EXPECT_FALSE(ADMAuthenticationInfo::authenticationInfoWithWEPKeys(std::nullopt));
}

// Stores, restores and refuses a duplicate through whatever store is shared.
void storeAndRestore() {
  // Capturing starts before the first store call, so the search for the password at the end covers
  // storing as well as restoring.
  DMLogCapture log("debug2");
  auto service = printer();
  // Text outside ASCII shows up any loss of encoding on the way through the store. The persistence
  // of 7 is not kept: the restored credential reports 0.
  auto credential =
      ADMAuthenticationInfo::authenticationInfoWithUsername(std::string("Jürgen Ñandú"), std::string("pässwörd ✓"), 7);
  ASSERT_TRUE(credential->storeInKeychainForServiceInfo(service));
  EXPECT_FALSE(credential->storeInKeychainForServiceInfo(service)) << "an existing item is not replaced";
  EXPECT_FALSE(credential->storeInKeychainForServiceInfo(nullptr));
  // A WPA pass phrase cannot be stored this way; the user name and password can.
  EXPECT_FALSE(ADMAuthenticationInfo::authenticationInfoWithWPAPassPhrase(std::string("x"))
                   ->storeInKeychainForServiceInfo(service));

  ADMAuthenticationContextImpl context(service);
  // The item is in the store by now, but with false the lookup stays in the context's own table,
  // which is still empty.
  EXPECT_FALSE(context.authenticationInfoWithType(3, false));
  auto restored =
      std::dynamic_pointer_cast<ADMUsernameAndPasswordAuthenticationInfo>(context.authenticationInfoWithType(3, true));
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->username(), "Jürgen Ñandú");
  EXPECT_EQ(restored->password(), "pässwörd ✓");
  EXPECT_EQ(restored->persistence(), 0);
  // Compares pointers: the lookup without a flag must return the very object that was restored,
  // not a second one read from the store.
  EXPECT_EQ(context.authenticationInfoWithType(3), restored) << "entered in the table";

  EXPECT_FALSE(context.authenticationInfoWithType(2, true));
  EXPECT_EQ(log.count("Restore not supported for type: 2"), 1u);
  // Another address finds nothing, so an item belongs to the service it was stored for.
  auto other = ADMServiceInfo::serviceInfoWithURI(std::string("socket://10.0.0.99/?bidi"));
  EXPECT_FALSE(ADMUsernameAndPasswordAuthenticationInfo::initFromKeychainForServiceInfo(other));

  // No secret in descriptions or in the log.
  for (const std::string& text : {restored->description(), credential->description(),
                                  ADMAuthenticationInfo::authenticationInfoWithWPAPassPhrase(std::string("wpa-secret"))->description(),
                                  ADMAuthenticationInfo::authenticationInfoWithWEPKeys(std::vector<std::string>{"wep-secret"})->description()}) {
    EXPECT_EQ(text.find("pässwörd"), std::string::npos) << text;
    // "secret" is part of both the WPA and the WEP sample, so one search covers the two.
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  }
  for (const std::string& line : log.messages()) EXPECT_EQ(line.find("pässwörd"), std::string::npos) << line;
}

TEST(ADMUsernameAndPasswordAuthenticationInfo, KeptInTheMemoryStore) {
  security::SecretStore::setShared(std::make_shared<security::MemorySecretStore>());
  storeAndRestore();
  security::SecretStore::setShared(nullptr);
}

TEST(ADMUsernameAndPasswordAuthenticationInfo, KeptInTheSecretService) {
  testsupport::SecretServiceDaemon daemon;
  ASSERT_TRUE(daemon.ok());
  // Drops any store chosen earlier, so that the next shared() call chooses with the daemon
  // running. The name check then makes sure that storeAndRestore really runs on the Secret
  // Service.
  security::SecretStore::setShared(nullptr);
  ASSERT_EQ(security::SecretStore::shared()->name(), "secret-service");
  storeAndRestore();
  // Reset while the daemon still exists; it goes away at the end of this scope.
  security::SecretStore::setShared(nullptr);
}

}  // namespace
