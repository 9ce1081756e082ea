// Settings proxies against the agent stand-in: pending layers and what they
// hide, commits of only the newest layer, discards, the defaults of the
// typed readers, the fax archive's URL without its password, and the pool.
#include "devicemonitor/DMMDeviceMonitorSettingsProxy.h"

#include "security/secret_store.h"
#include "velmont_test_support.h"

using foundation::Array;
using foundation::Dictionary;
using foundation::Value;
using velmont_test::VelmontTest;
using namespace std::chrono_literals;

namespace {

constexpr const char* kSettingsQuestion = "settingsForFeature:forDeviceWithSerialNumber:";
constexpr const char* kSetSettings = "setSettings:forFeature:forDeviceWithSerialNumber:";

class SettingsProxy : public VelmontTest {
 protected:
  void SetUp() override {
    VelmontTest::SetUp();
    startAgent();
  }
};

TEST_F(SettingsProxy, PendingLayersComeFirstAndNullMarkersHideWhatIsOlder) {
  auto proxy = manager->settingsProxyForDevice("SN1");
  proxy->setDisplaysAlerts(true);
  proxy->setAlertCategoryToDisplay("error");
  EXPECT_TRUE(proxy->displaysAlerts());
  EXPECT_EQ(proxy->alertCategoryToDisplay(), "error");
  EXPECT_EQ(messagesLogged(kSettingsQuestion), 0);  // from layer 0, no message

  const Array recipients{Value(Dictionary{{"address", "a@example.com"}})};
  setAgentSettings(Dictionary{{"emailAlertRecipients", recipients}}, "emailAlertSettings", "SN1");
  EXPECT_EQ(proxy->emailAlertRecipients(), recipients);
  // Nothing as recipients is the null marker: it hides the agent's value.
  proxy->setEmailAlertRecipients(std::nullopt);
  EXPECT_FALSE(proxy->emailAlertRecipients());
  // ... and an older, committed layer.
  proxy->setEmailAlertRecipients(Array{Value(Dictionary{{"address", "b@example.com"}})});
  ASSERT_TRUE(proxy->commitEmailAlertSettingsChangesWithError());
  proxy->setEmailAlertRecipients(std::nullopt);
  EXPECT_FALSE(proxy->emailAlertRecipients());
  // Writing nothing through the generic write lets the older value show.
  proxy->setSetting(std::nullopt, "emailAlertRecipients", "emailAlertSettings");
  EXPECT_EQ(proxy->emailAlertRecipients(), (Array{Value(Dictionary{{"address", "b@example.com"}})}));
  // A category of nothing removes the pending value: the default shows.
  proxy->setAlertCategoryToDisplay(std::nullopt);
  EXPECT_EQ(proxy->alertCategoryToDisplay(), "all");
}

TEST_F(SettingsProxy, ACommitSendsOnlyWhatWasWrittenSinceTheLastAndADiscardOnlyTheNewLayer) {
  auto proxy = manager->settingsProxyForDevice("SN2");
  EXPECT_TRUE(proxy->commitAlertSettingsChangesWithError());  // nothing written: nothing sent
  EXPECT_EQ(messagesLogged(kSetSettings), 0);
  proxy->setDisplaysAlerts(true);
  proxy->setAutodismissalTimeInterval(7.5);
  foundation::Error error;
  ASSERT_TRUE(proxy->commitAlertSettingsChangesWithError(&error));
  settleVelmont();
  EXPECT_EQ(agentSettings("alertSettings", "SN2"), (Dictionary{{"displaysAlerts", true}, {"autodismissalTimeInterval", 7.5}}));
  // Changed at the agent meanwhile: the next commit does not send it again.
  setAgentSettings(Dictionary{{"displaysAlerts", false}}, "alertSettings", "SN2");
  proxy->setAutodismissesAlerts(true);
  int sets = messagesLogged(kSetSettings, "alertSettings SN2");
  ASSERT_TRUE(proxy->commitAlertSettingsChangesWithError());
  settleVelmont();
  EXPECT_EQ(agentSettings("alertSettings", "SN2"),
            (Dictionary{{"displaysAlerts", false}, {"autodismissalTimeInterval", 7.5}, {"autodismissesAlerts", true}}));
  EXPECT_EQ(messagesLogged(kSetSettings, "alertSettings SN2"), sets + 1);
  // A discard after a commit drops only what came after it.
  int questions = messagesLogged(kSettingsQuestion);
  proxy->setAutodismissalTimeInterval(9.0);
  proxy->discardAlertSettingsChanges();
  EXPECT_EQ(proxy->autodismissalTimeInterval(), 7.5);
  EXPECT_EQ(messagesLogged(kSettingsQuestion), questions);
}

TEST_F(SettingsProxy, TypedReadersGiveTheirDefaultsAndKeysTheAgentLacksReadAsNothing) {
  auto proxy = manager->settingsProxyForDevice("SN3");
  EXPECT_TRUE(proxy->notifiesOfArchivedFaxes());
  EXPECT_FALSE(proxy->archivesFaxes());
  EXPECT_FALSE(proxy->addsMetadataToArchivedFaxes());
  EXPECT_EQ(proxy->faxArchiveDestinationRetryTimeInterval(), 120.0);
  EXPECT_EQ(proxy->autodismissalTimeInterval(), 5.0);
  EXPECT_EQ(proxy->alertCategoryToAutodismiss(), "information");
  EXPECT_FALSE(proxy->hasScanToComputerSettings());
  EXPECT_FALSE(proxy->modelName());
  // The agent answered (an empty dictionary): its lack is nothing, not the
  // default, from the agent and from the cache alike.
  for (int i = 0; i < 2; ++i)
    EXPECT_FALSE(proxy->settingForKey("missing", "alertSettings", Value("default"))) << i;
  setAgentSettings(Dictionary{{"modelName", "QX Ossa"}, {"x", Value(nullptr)}},
                                        "deviceInformation", "SN3");
  manager->invalidateCaches();
  EXPECT_EQ(proxy->modelName(), "QX Ossa");
  EXPECT_EQ(kDMMDeviceAlertSupplyTypeKey, std::string("supplyType "));
}

TEST_F(SettingsProxy, ActionParametersMergePerActionAndCommittedValuesOutliveTheAgent) {
  auto proxy = manager->settingsProxyForDevice("SN4");
  proxy->setParameters(Dictionary{{"folder", "/a"}}, "act.one");
  proxy->setParameters(Dictionary{{"folder", "/b"}}, "act.two");
  proxy->setScansToComputer(true);
  ASSERT_TRUE(proxy->commitScanToComputerSettingsChangesWithError());
  proxy->setParameters(std::nullopt, "act.one");
  EXPECT_FALSE(proxy->parametersForScanToComputerAction("act.one"));
  EXPECT_EQ(proxy->parametersForScanToComputerAction("act.two"), (Dictionary{{"folder", "/b"}}));
  ASSERT_TRUE(proxy->commitScanToComputerSettingsChangesWithError());
  proxy.reset();
  settleVelmont();

  agent.kill(SIGTERM);
  ASSERT_EQ(agent.wait(10s), 0);
  startAgent();
  manager->invalidateCaches();
  auto fresh = manager->settingsProxyForDevice("SN4");
  EXPECT_TRUE(fresh->hasScanToComputerSettings());
  EXPECT_TRUE(fresh->scansToComputer());
  EXPECT_FALSE(fresh->parametersForScanToComputerAction("act.one"));
  EXPECT_EQ(fresh->parametersForScanToComputerAction("act.two"), (Dictionary{{"folder", "/b"}}));
}

TEST_F(SettingsProxy, TheFaxArchivesPasswordGoesToTheKeyringNotTheAgent) {
  auto keyring = std::make_shared<security::MemorySecretStore>();
  security::SecretStore::setShared(keyring);
  auto proxy = manager->settingsProxyForDevice("SN5");
  proxy->setFaxArchiveDestinationURL(foundation::Url::fromString("smb://fax:s3cret@files.local:445/Fax%20Archive"));
  ASSERT_TRUE(proxy->commitDigitalFaxArchiveSettingsChangesWithError());
  settleVelmont();
  Dictionary held = agentSettings("digitalFaxArchiveSettings", "SN5");
  EXPECT_EQ(held["faxArchiveDestinationURL"], Value("smb://fax@files.local:445/Fax Archive"));
  std::string identifier = held["faxArchiveDestinationPasswordUUID"].stringValue();
  ASSERT_FALSE(identifier.empty());
  EXPECT_EQ(testsupport::readFile(home.dataHome() + "/com.qx.devicemonitor/DeviceSettings.plist").find("s3cret"),
            std::string::npos);
  auto item = keyring->find({.server = "files.local", .account = "fax", .protocol = "smb",
                             .authenticationType = identifier, .port = 445});
  ASSERT_TRUE(item);
  EXPECT_EQ(item->password, "s3cret");
  // Read back, the URL is escaped again.
  EXPECT_EQ(proxy->faxArchiveDestinationURL()->absoluteString(), "smb://fax@files.local:445/Fax%20Archive");
  proxy->setFaxArchiveDestinationURL(std::nullopt);
  EXPECT_FALSE(proxy->faxArchiveDestinationURL());
  security::SecretStore::setShared(nullptr);
}

TEST_F(SettingsProxy, AReleasedProxyDropsItsChangesAndComesBackEmpty) {
  auto proxy = manager->settingsProxyForDevice("SN6");
  proxy->setArchivesFaxes(true);
  DMMDeviceMonitorSettingsProxy* first = proxy.get();
  proxy.reset();
  auto again = manager->settingsProxyForDevice("SN7");
  EXPECT_EQ(again.get(), first);  // the pooled one
  EXPECT_EQ(again->serialNumber(), "SN7");
  EXPECT_FALSE(again->modifiedSettings());
  EXPECT_FALSE(again->archivesFaxes());
  EXPECT_EQ(messagesLogged(kSetSettings), 0);
  // A second proxy while the first is out is another object.
  auto other = manager->settingsProxyForDevice("SN7");
  EXPECT_NE(other.get(), again.get());
}

}  // namespace
