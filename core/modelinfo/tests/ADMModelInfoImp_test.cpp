// Per-model information over a core table written by the writer.
#include "core/modelinfo/ADMModelInfoImp.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/modelinfo/ADMFunctionalInfo.h"
#include "core/modelinfo/ADMTransportInfo.h"
#include "core/modelinfo/tests/DMModelInfoTables.h"
#include "core/runtime/tests/DMLogCapture.h"
#include "foundation/strings.h"

namespace {

using dmtest::plist;
using dmtest::xml;
using foundation::Dictionary;
using foundation::Value;

// Writes small core and side tables, asks for models by device name and checks which record
// answers and what the objects built from it report. The fixture installs a full model record, a
// family record and a default; the name given to a model decides which of them it reads. Services,
// protocols and transport channels are then reached from that model. Tests that need other tables
// install or register them before they ask a model for information, and log captures open just
// before the calls whose lines they compare.
const char* kModel5000 = R"(<Model>
  <Information><VendorName>QX</VendorName><Family>ossa</Family><IconPath>/icons/5000.png</IconPath>
    <UtilityName>Utility</UtilityName><UtilitySignature>QXUT</UtilitySignature><ModelCodeName>Heron</ModelCodeName>
    <ModelId>5000</ModelId></Information>
  <SupportedDeviceClasses><com.qx.scanner/><com.qx.printer/></SupportedDeviceClasses>
  <DeviceClass name="com.qx.scanner">
    <FunctionalInterface name="status">
      <SpecificInfo><Poll>2</Poll></SpecificInfo>
      <ServiceList>
        <Service name="snmp"><ClassName>ADMSNMPStatus</ClassName><SpecificInfo><ProtocolsList>
          <Protocol name="snmp"><ImplementorClass>ADMSNMPProtocol</ImplementorClass><FeaturesList>
            <Feature name="alerts">yes</Feature>
            <Feature name="supplies"><Property name="colors">4</Property><Property name="kind">toner</Property></Feature>
            <Feature name="empty"/>
          </FeaturesList></Protocol>
        </ProtocolsList></SpecificInfo></Service>
        <Service name="ledm"><ClassName>ADMLEDMStatus</ClassName></Service>
      </ServiceList>
      <ConnectionList>
        <Connection type="usb"><Service name="ledm"/><Service name="snmp"/><Service name="gone"/></Connection>
        <Connection type="ip"><Service name="snmp"/></Connection>
      </ConnectionList>
      <ProtocolSpecificConnectionList>
        <Connection type="usb"><Protocol name="snmp"><Service name="snmp"/></Protocol></Connection>
      </ProtocolSpecificConnectionList>
    </FunctionalInterface>
    <FunctionalInterface name="information"><ServiceList><Service name="info"/></ServiceList></FunctionalInterface>
  </DeviceClass>
  <DeviceClass name="com.qx.printer">
    <FunctionalInterface name="status"><ServiceList><Service name="ipp"/></ServiceList></FunctionalInterface>
  </DeviceClass>
  <Transport>
    <IOChannel name="USB">
      <Entry class="7" subclass="1" protocol="2" alternate="1" port="9100" profile="4353" port-override="always"
             verifiable="false" ignored="true" channel="print"><IANAService>pdl</IANAService><DNS-SD>_pdl._tcp</DNS-SD></Entry>
      <Entry/>
    </IOChannel>
    <IOChannel name="IP"><Entry port="70000" class="300"/></IOChannel>
    <IOChannel><Entry/></IOChannel>
    <IOChannel name="Late"/>
    <Dot4Locations><Location>1</Location><Location>2</Location></Dot4Locations>
  </Transport>
</Model>)";

class ModelInfo : public dmtest::ModelInfoTables {
 protected:
  void SetUp() override {
    // Record names are written in lower case, while the tests ask with mixed case. The three
    // records have different vendor names, so the vendor alone tells which record was chosen.
    installCore({
        {"familyname", "ossa", xml("<Model><Information><VendorName>Ossa family</VendorName></Information></Model>")},
        {"modelname", "model 5000", xml(kModel5000)},
        {"modelname", "default", xml("<Model><Information><VendorName>Default</VendorName></Information></Model>")},
    });
  }
};

TEST_F(ModelInfo, CoreCandidatesModelThenFamilyThenDefault) {
  // The first two names reduce to "Model 5000" once the "QX" prefix, the "(USB)" part or the "_BT"
  // suffix is gone. "QX OSSA 12" has no record of its own but belongs to the family ossa, and
  // "Tabor 1" matches neither a model nor a family, so it gets the default.
  struct Row {
    const char* model;
    const char* vendor;
  } rows[] = {
      {"QX Model 5000 (USB)", "QX"},
      {"model 5000_BT", "QX"},
      {"QX OSSA 12", "Ossa family"},
      {"Tabor 1", "Default"},
  };
  for (const Row& row : rows) {
    auto model = ADMModelInfoImp::modelInfoWithModelName(row.model);
    // modelName keeps the name as it was passed in; the shortened form is used for the lookup
    // only.
    EXPECT_EQ(model->modelName(), row.model);
    EXPECT_EQ(model->vendorName(), row.vendor) << row.model;
  }
  // The order shows in the misses the manager reports.
  DMLogCapture log("errors");
  // Fresh model objects are made because the lookup is what produces the log lines. Each name logs
  // just its model miss: the first then finds the ossa record and the second the default, and no
  // line tells of a family for "Tabor 1".
  ADMModelInfoImp::modelInfoWithModelName("Ossa 12")->information();
  ADMModelInfoImp::modelInfoWithModelName("Tabor 1")->information();
  EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                "ModelInfo: cannot get an info file handler for file 'ModelName/Ossa 12' in 'DMF' table",
                                "ModelInfo: cannot get an info file handler for file 'ModelName/Tabor 1' in 'DMF' table",
                            }));
}

TEST_F(ModelInfo, AMissingRecordLogsOneLineAndAnswersNothing) {
  // This replaces the fixture's core with one that has neither a matching record nor a default, so
  // every candidate fails.
  installCore({{"modelname", "other", xml("<Model/>")}});
  auto model = ADMModelInfoImp::modelInfoWithModelName("Plenar 2");
  DMLogCapture log("errors");
  EXPECT_EQ(model->infoFromTable(kDMFTableName), nullptr);
  EXPECT_EQ(log.count("ModelInfo: not found DMF model info for device 'Plenar 2'"), 1u);
  // The full list fixes the order: one line for each failed candidate, then the summary. No family
  // candidate shows up, as this core holds no family record.
  EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                "ModelInfo: cannot get an info file handler for file 'ModelName/Plenar 2' in 'DMF' table",
                                "ModelInfo: cannot get an info file handler for file 'ModelName/Default' in 'DMF' table",
                                "ModelInfo: not found DMF model info for device 'Plenar 2'",
                            }));
  // Without a record the accessors give their empty answers, which are no value, a null pointer or
  // an empty list, so callers have to check before they go on.
  EXPECT_EQ(model->vendorName(), std::nullopt);
  EXPECT_EQ(model->modelId(), std::nullopt);
  EXPECT_EQ(model->functionalInfo("com.qx.scanner.status", "usb"), nullptr);
  EXPECT_EQ(model->transportInfo(), nullptr);
  EXPECT_EQ(model->availableProtocolsForFunctionalInterface("status"), std::nullopt);
  EXPECT_TRUE(model->infoForPath("Information", kDMFTableName).empty());
}

TEST_F(ModelInfo, OtherTablesTryNameDefaultThenModelNameRecords) {
  // The candidates are the bare name, the bare default, the record under modelname and the default
  // under modelname. Here the bare name is absent, so the main default must win even though a
  // modelname record for this very model exists.
  writeFolder({{"main", "default", xml("<R><From>main default</From></R>")},
               {"modelname", "model 9", xml("<R><From>model record</From></R>")}},
              dir / "tables/two");
  // There are no bare records in this table, so the search has to go on to modelname, where the
  // model's own record comes before the default.
  writeFolder({{"modelname", "model 9", xml("<R><From>model record</From></R>")},
               {"modelname", "default", xml("<R><From>model default</From></R>")}},
              dir / "tables/three");
  // With both bare records present, the one named after the model must win over the default.
  writeFolder({{"main", "model 9", xml("<R><From>bare name</From></R>")}, {"main", "default", xml("<R/>")}},
              dir / "tables/one");
  writeFolder({{"main", "default", plist("<dict><key>Information</key><dict><key>VendorName</key>"
                                         "<string>plist vendor</string></dict></dict>")}},
              dir / "tables/plists");
  // registerTable gets the parent folder and the table name, which is why each table was written
  // to a folder of its own name under tables.
  for (const char* table : {"one", "two", "three", "plists"}) ASSERT_TRUE(manager()->registerTable(table, dir / "tables"));
  auto model = ADMModelInfoImp::modelInfoWithModelName("QX Model 9");
  EXPECT_EQ(DMInfoStringValue(model->infoFromTable("one")->infoNamed("From")), "bare name");
  EXPECT_EQ(DMInfoStringValue(model->infoFromTable("two")->infoNamed("From")), "main default");
  EXPECT_EQ(DMInfoStringValue(model->infoFromTable("three")->infoNamed("From")), "model record");
  EXPECT_EQ(model->valueForInfoPath("Information/VendorName", "plists"), Value("plist vendor"));
  // A path that leads nowhere gives an empty value, not an error.
  EXPECT_EQ(model->valueForInfoPath("Information/Missing", "plists"), Value());
  // XML trees answer no paths.
  EXPECT_TRUE(model->infoForPath("From", "three").empty());

  auto other = ADMModelInfoImp::modelInfoWithModelName("Model 7");
  DMLogCapture log("errors");
  // No record exists for "Model 7", so the search passes three candidates and ends at the last
  // one, the default under modelname. The three misses listed below are those earlier candidates
  // in the order they were tried.
  EXPECT_EQ(other->infoFromTable("three")->infoNamed("From")->stringValue(), "model default");
  EXPECT_EQ(log.messages(), (std::vector<std::string>{
                                "ModelInfo: cannot get an info file handler for file 'Model 7' in 'three' table",
                                "ModelInfo: cannot get an info file handler for file 'Default' in 'three' table",
                                "ModelInfo: cannot get an info file handler for file 'ModelName/Model 7' in 'three' table",
                            }));
  EXPECT_EQ(other->infoFromTable(kDMFKey), nullptr);
  EXPECT_EQ(other->infoFromTable(std::nullopt), nullptr);
  // This name is not registered by the test and still yields a tree, unlike the two calls before
  // it.
  EXPECT_TRUE(other->infoFromTable(std::string("DMF") + "Private"));
}

// Record names of any script, written by the writer tool from record files
// and in an enciphered folder, are found whatever the case of the name a
// device reports and whether its accents come composed or not.
TEST_F(ModelInfo, ModelsAndFamiliesOfAnyScriptAreFound) {
  const std::string records = dir / "records";
  auto record = [](const std::string& vendor) {
    return "<?xml version=\"1.0\"?><Model><Information><VendorName>" + vendor + "</VendorName></Information></Model>";
  };
  // The file names mix upper and lower case and use composed accents, so a lookup that compared
  // raw bytes would miss most of the spellings listed below.
  testsupport::writeFile(records + "/ModelName/Modèle É-10.xml", record("Modèle record"));
  testsupport::writeFile(records + "/FamilyName/STRÖM.xml", record("Ström family"));
  testsupport::writeFile(records + "/ModelName/Default.xml", record("Default"));
  testsupport::makeDirectories(dir / "core");
  // A single run writes the stored core and the enciphered folder, so both must name the same
  // records in the same way.
  auto wrote = testsupport::run({QX_DMI_WRITER, records, "--stored", dir / "core/core.dmi", "--folder", dir / "tables/script"});
  ASSERT_EQ(wrote.exitCode, 0) << wrote.output;
  // The order matters: the new core path is set first, then the manager is reset so that the next
  // one picks it up, and only then is the table registered with that manager.
  DMSetCoreInfoDataPathForTesting(dir / "core/core.dmi");
  DMResetModelInfoManagerForTesting();
  ASSERT_TRUE(manager()->registerTable("script", dir / "tables"));

  // The escapes \xcc\x80, \xcc\x81 and \xcc\x88 are combining grave, acute and diaeresis marks
  // that follow a plain letter. They must match the composed letters in the file names. The last
  // row has no mark at all and falls back to the default, so accents are compared and not dropped.
  struct Row {
    const char* model;
    const char* vendor;
  } rows[] = {
      {"Modèle É-10", "Modèle record"},
      {"MODÈLE É-10", "Modèle record"},
      {"modèle é-10", "Modèle record"},
      {"Mode\xcc\x80le E\xcc\x81-10", "Modèle record"},  // decomposed accents
      {"QX MODE\xcc\x80LE E\xcc\x81-10", "Modèle record"},
      {"Ström 200", "Ström family"},
      {"STRÖM 9", "Ström family"},
      {"Stro\xcc\x88m 3", "Ström family"},
      {"Strom 3", "Default"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.model);
    auto model = ADMModelInfoImp::modelInfoWithModelName(row.model);
    EXPECT_EQ(model->vendorName(), row.vendor);
    // The enciphered folder names its files the same way.
    if (std::string(row.vendor) == "Modèle record") {
      // Only the model record is looked up in the folder table as well; the rows that end at a
      // family or the default are checked through the core alone.
      auto tree = model->infoFromTable("script");
      ASSERT_TRUE(tree);
      EXPECT_EQ(DMInfoStringValue(tree->infoNamed("Information")->infoNamed("VendorName")), "Modèle record");
    }
  }
  // The family is reported in lower case with a composed accent, whatever spelling the device name
  // used.
  EXPECT_EQ(manager()->familyNameForModel("Stro\xcc\x88m 200"), "ström");
}

TEST(ADMModelInfoImpNames, Normalisation) {
  // The word "QX" is removed once, in any case and at any position, but only as a separate word:
  // "QXModel" stays whole and "QX qx Twice" keeps its second one. Parenthesised parts go, also
  // when there are two, and so does a "_bt" suffix, even if it only comes to the end once the
  // parentheses are gone.
  const std::pair<const char*, const char*> rows[] = {
      {"qx Model 5000 (USB)", "Model 5000"},
      {"Model 5000_bt", "Model 5000"},
      {"Model 5000_BT (Bluetooth)", "Model 5000"},
      {"Office QX Pro 9", "Office Pro 9"},
      {"QXModel", "QXModel"},
      {"Model (a) (b)", "Model"},
      {"QX qx Twice", "qx Twice"},
      {"", ""},
  };
  for (auto [in, out] : rows) EXPECT_EQ(ADMModelInfoImp::normalizeModelName(in), out) << in;
  EXPECT_EQ(ADMModelInfoImp::genericModelInfo()->modelName(), "Common");
  // A missing name gives no model, whereas the generic model is an ordinary one named "Common".
  EXPECT_EQ(ADMModelInfoImp::modelInfoWithModelName(std::nullopt), nullptr);
}

TEST_F(ModelInfo, IdentityStringsOfTheInformationNode) {
  auto model = ADMModelInfoImp::modelInfoWithModelName("Model 5000");
  EXPECT_EQ(model->vendorName(), "QX");
  EXPECT_EQ(model->familyName(), "ossa");
  EXPECT_EQ(model->pathToIcon(), "/icons/5000.png");
  EXPECT_EQ(model->utilityName(), "Utility");
  EXPECT_EQ(model->utilitySignature(), "QXUT");
  EXPECT_EQ(model->modelCodeName(), "Heron");
  // The id is compared as text; it is not converted to a number.
  EXPECT_EQ(model->modelId(), "5000");
}

TEST_F(ModelInfo, FunctionalInterfacesServicesAndProtocols) {
  auto model = ADMModelInfoImp::modelInfoWithModelName("QX Model 5000");
  // The class name matches without regard to case, and the interfaces come in the order of the
  // record.
  EXPECT_EQ(model->availableFunctionalInterfacesForServiceName("COM.QX.Scanner"),
            (std::vector<std::string>{"status", "information"}));
  // No device class is given here, so the services of both status interfaces are gathered: snmp
  // and ledm from the scanner, ipp from the printer. The service "info" is missing because it
  // belongs to another interface.
  EXPECT_EQ(model->availableProtocolsForFunctionalInterface("Status"),
            (std::vector<std::string>{"snmp", "ledm", "ipp"}));
  EXPECT_EQ(model->availableFunctionalInterfacesForServiceName("com.qx.fax"), std::nullopt);

  auto status = model->functionalInfo("com.qx.Scanner.STATUS", "USB");
  ASSERT_TRUE(status);
  // Asking again with the same arguments returns the same object, so a caller may compare these
  // pointers.
  EXPECT_EQ(status, model->functionalInfo("com.qx.Scanner.STATUS", "USB"));  // kept
  // The connection type is reported in lower case although "USB" was asked for.
  EXPECT_EQ(status->connectionType(), "usb");
  EXPECT_EQ(DMInfoStringValue(status->specificInfo()->infoNamed("Poll")), "2");
  ADMCommunicationInfoList services = status->communicationInfoList();
  ASSERT_EQ(services.size(), 2u);  // "gone" names no service
  // The order is that of the connection, ledm before snmp, and not that of the service list, which
  // has snmp first.
  EXPECT_EQ(services[0]->implementorClassName(), "ADMLEDMStatus");
  EXPECT_EQ(services[1]->implementorClassName(), "ADMSNMPStatus");
  EXPECT_EQ(services[1], status->communicationInfoNamed("snmp"));
  ADMCommunicationInfoList preferred = status->prefferedCommunicationInfosForProtocolName("snmp");
  // The record has a separate list for snmp over usb with one service in it, and that list
  // replaces the two services of the plain usb connection.
  ASSERT_EQ(preferred.size(), 1u);
  EXPECT_EQ(preferred[0]->implementorClassName(), "ADMSNMPStatus");
  // No list of its own: the connection's list.
  EXPECT_EQ(status->prefferedCommunicationInfosForProtocolName("ipp"), services);
  // The ip connection has no list for the protocol either, so this falls back to its own list,
  // which holds the single service snmp.
  EXPECT_EQ(model->functionalInfo("com.qx.scanner.status", "ip")->prefferedCommunicationInfosForProtocolName("snmp").size(), 1u);

  auto protocol = services[1]->protocolInfoNamed("snmp");
  ASSERT_TRUE(protocol);
  EXPECT_EQ(protocol, services[1]->protocolInfoNamed("snmp"));
  EXPECT_EQ(protocol->implementorClassName(), "ADMSNMPProtocol");
  // A feature with properties but no text is listed with an empty string, while the one with
  // neither is left out. A caller therefore has to ask for the properties to learn more about
  // "supplies".
  EXPECT_EQ(protocol->supportedFeatures(), (Dictionary{{"alerts", "yes"}, {"supplies", ""}}));
  EXPECT_EQ(protocol->supportedPropertiesForFeature("supplies"), (Dictionary{{"colors", "4"}, {"kind", "toner"}}));
  // A feature that has only text gives no value here, not an empty dictionary.
  EXPECT_EQ(protocol->supportedPropertiesForFeature("alerts"), std::nullopt);
  EXPECT_EQ(services[1]->protocolInfoNamed("ipp"), nullptr);
  EXPECT_EQ(services[0]->specificInfo(), nullptr);
}

TEST_F(ModelInfo, InterfaceNamesNeedADeviceClassAndAnInterface) {
  auto model = ADMModelInfoImp::modelInfoWithModelName("Model 5000");
  DMLogCapture log("debug");
  // The cases are a name without a dot, one with an empty device class, one with an empty
  // interface, and a well-formed name whose interface the record lacks.
  for (const char* name : {"status", ".status", "com.qx.scanner.", "com.qx.scanner.fax"}) {
    EXPECT_EQ(model->functionalInfo(name, "usb"), nullptr) << name;
    // The log stays open through the loop, yet a count of 1 holds for each name, because the
    // message carries the name between quotes and so differs every time.
    EXPECT_EQ(log.count(foundation::format("ModelInfo: the model info file of device 'Model 5000' doesn't contain the "
                                           "functional info '%@' for 'usb' connection", name)),
              1u)
        << name;
  }
  EXPECT_EQ(model->functionalInfo(std::nullopt, "usb"), nullptr);
  EXPECT_EQ(model->functionalInfo("com.qx.scanner.status", std::nullopt), nullptr);
  // A device class may itself hold dots.
  EXPECT_TRUE(model->functionalInterfaceInfoWithName("com.qx.printer.status"));
}

TEST_F(ModelInfo, TransportChannelsAndTheirEntries) {
  auto transport = ADMModelInfoImp::modelInfoWithModelName("Model 5000")->transportInfo();
  ASSERT_TRUE(transport);
  // The record has four channels. The one without a name and "Late", which has no entries, are not
  // reported.
  EXPECT_EQ(transport->availableIOChannelNames(), (std::vector<std::string>{"USB", "IP"}));
  EXPECT_EQ(transport->dot4Locations().size(), 2u);
  ADMInfoList usb = transport->ioChannelInfos("USB");
  // The entry without attributes counts as well, and it serves below to check the defaults.
  ASSERT_EQ(usb.size(), 2u);
  EXPECT_EQ(ADMTransportInfo::usbClass(usb[0]), 7);
  EXPECT_EQ(ADMTransportInfo::usbSubclass(usb[0]), 1);
  EXPECT_EQ(ADMTransportInfo::usbProtocol(usb[0]), 2);
  EXPECT_EQ(ADMTransportInfo::usbAlternate(usb[0]), 1);
  EXPECT_EQ(ADMTransportInfo::port(usb[0]), 9100);
  EXPECT_EQ(ADMTransportInfo::profileUUID(usb[0]), 4353);
  EXPECT_EQ(ADMTransportInfo::portOverride(usb[0]), "always");
  EXPECT_EQ(ADMTransportInfo::verifiable(usb[0]), "false");
  EXPECT_EQ(ADMTransportInfo::ignored(usb[0]), "true");
  // This is the same attribute that usbProtocol returned as the number 2, here as its text.
  EXPECT_EQ(ADMTransportInfo::protocol(usb[0]), "2");
  EXPECT_EQ(ADMTransportInfo::channel(usb[0]), "print");
  EXPECT_EQ(ADMTransportInfo::ianaService(usb[0]), "pdl");
  EXPECT_EQ(ADMTransportInfo::dnssdService(usb[0]), "_pdl._tcp");
  // An entry without attributes: the defaults.
  EXPECT_EQ(ADMTransportInfo::usbClass(usb[1]), 0);
  // The default is -1 and not 0, so an alternate setting of 0 can be told from one that was not
  // given.
  EXPECT_EQ(ADMTransportInfo::usbAlternate(usb[1]), -1);
  EXPECT_EQ(ADMTransportInfo::port(usb[1]), 0);
  EXPECT_EQ(ADMTransportInfo::portOverride(usb[1]), "never");
  EXPECT_EQ(ADMTransportInfo::verifiable(usb[1]), "true");
  EXPECT_EQ(ADMTransportInfo::ignored(usb[1]), "false");
  EXPECT_EQ(ADMTransportInfo::protocol(usb[1]), std::nullopt);
  EXPECT_EQ(ADMTransportInfo::ianaService(usb[1]), std::nullopt);
  // Integers are cut to the width of the answer.
  ADMInfoList ip = transport->ioChannelInfos("IP");
  // 70000 - 65536 leaves 4464 for the 16-bit port, and 300 - 256 leaves 44 for the 8-bit class.
  // Out-of-range numbers in a record thus wrap round instead of being refused.
  EXPECT_EQ(ADMTransportInfo::port(ip[0]), static_cast<std::uint16_t>(70000));
  EXPECT_EQ(ADMTransportInfo::usbClass(ip[0]), static_cast<std::uint8_t>(300));
  // An unknown channel name gives an empty list, so a caller can loop over the result without a
  // check.
  EXPECT_TRUE(transport->ioChannelInfos("Bluetooth").empty());
}

TEST_F(ModelInfo, ManyThreadsShareModelsAndTrees) {
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  // One model is created before the threads start, so that they use the same object at once while
  // also creating models of their own.
  auto shared = ADMModelInfoImp::modelInfoWithModelName("Model 5000");
  for (int t = 0; t < 6; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 30; ++i) {
        auto own = ADMModelInfoImp::modelInfoWithModelName(i % 2 ? "QX Model 5000" : "Ossa 3");
        // Each thread takes the shared model in 20 of its 30 rounds and its own in the other 10.
        // The offset t shifts those rounds, so at the same step some threads use the shared object
        // and others a new one.
        auto model = (i + t) % 3 ? shared : own;
        auto status = model->functionalInfo("com.qx.scanner.status", "usb");
        // Only the shared model is sure to have this interface: an own model may be "Ossa 3",
        // whose family record holds nothing but a vendor name. For the same reason the transport
        // is checked only if there is one.
        if (model == shared && (!status || status->communicationInfoList().size() != 2)) ++wrong;
        if (!model->vendorName()) ++wrong;
        if (model->transportInfo() && model->transportInfo()->availableIOChannelNames().size() != 2) ++wrong;
      }
    });
  // The threads hold references to the counter and the shared model, so they must be joined before
  // the count is read and these go out of scope.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
