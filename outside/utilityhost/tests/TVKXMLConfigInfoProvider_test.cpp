// Configuration databases: written from XML (and by the writer program),
// read back as node trees, chosen by model and connection type with the
// default for other devices, and refused with an error record when the file
// is missing or no database.
#include <gtest/gtest.h>

#include "core/device/DMServiceKeys.h"
#include "foundation/property_list.h"
#include "testsupport/testsupport.h"
#include "utilityhost/TVKXMLConfigInfoProvider.h"

namespace {

// The tests turn XML into database bytes, put them in a file and look configurations up again
// through its path. Most share this source, which holds a default and two device entries that
// differ in their models and in whether they name a connection type. Database does the compiling
// and writing, and its temporary folder must outlive the lookups. The remaining tests make their
// own input: files that cannot be read as a database, sources that must be refused, and a source
// given to the writer program as a separate process.
const char* kSource = R"(<?xml version="1.0" encoding="UTF-8"?>
<ConfigDatabase>
  <Default>
    <ShowAlerts/>
    <ReachabilityChecker Timeout="30" Mode="ping">
      <Probe>serial</Probe>
      <Probe>model</Probe>
    </ReachabilityChecker>
  </Default>
  <Device>
    <Model>QX Plotwell T500</Model>
    <Model>QX Plotwell T700</Model>
    <ConnectionType>2</ConnectionType>
    <Config>
      <TimerInterval> 30 </TimerInterval>
      <HideDeviceName/>
    </Config>
  </Device>
  <Device>
    <Model>QX Ossa 5000</Model>
    <Config><MonitorClassName>TVKPlenarMonitorImp</MonitorClassName></Config>
  </Device>
</ConfigDatabase>
)";

struct Database {
  testsupport::TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  std::string path = dir / "test.cdb";
  explicit Database(const std::string& xml = kSource) {
    auto bytes = TVKXMLConfigInfoProvider::databaseFromXML(xml);
    // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor. When compiling fails, no file is written and the lookups that follow
    // fail too.
    EXPECT_TRUE(bytes);
    if (bytes) testsupport::writeFile(path, std::string(bytes->begin(), bytes->end()));
  }
  std::shared_ptr<TVKInfo> config(const std::optional<std::string>& model, int type,
                                  foundation::PropertyDictionary* error = nullptr) const {
    return TVKXMLConfigInfoProvider::configForDataBasePath(path, model, type, error);
  }
};

}  // namespace

TEST(TVKXMLConfigInfoProvider, ChoosesTheEntryOfTheModelAndConnectionType) {
  Database database;
  struct Case {
    std::optional<std::string> model;
    int type;
    // Tells which configuration was chosen: in kSource each of the three begins with a different
    // child.
    std::string expectedFirstChild;
  };
  // The entry for the two Plotwell models asks for connection type 2, so type 1 falls back to the
  // default. The Ossa entry names no type and matches both 1 and 3. The lower-case "qx plotwell
  // t700" shows that letter case does not count and that an entry may list several models. An
  // unknown model and no model at all both get the default.
  for (const Case& c : {Case{"QX Plotwell T500", 2, "TimerInterval"}, Case{"qx plotwell t700", 2, "TimerInterval"},
                        Case{"QX Plotwell T500", 1, "ShowAlerts"}, Case{"QX Ossa 5000", 1, "MonitorClassName"},
                        Case{"QX Ossa 5000", 3, "MonitorClassName"}, Case{"Other", 2, "ShowAlerts"},
                        Case{std::nullopt, 2, "ShowAlerts"}}) {
    SCOPED_TRACE(c.model.value_or("(no model)") + " " + std::to_string(c.type));
    foundation::PropertyDictionary error;
    auto config = database.config(c.model, c.type, &error);
    ASSERT_TRUE(config);
    EXPECT_TRUE(error.empty());
    // The default is stored under the element Default in the source, yet it too is handed out as a
    // node named "Config".
    EXPECT_EQ(config->name(), "Config");
    ASSERT_FALSE(config->allInfos().empty());
    EXPECT_EQ(config->allInfos().front()->name(), c.expectedFirstChild);
  }
}

TEST(TVKXMLConfigInfoProvider, NodesKeepTheirValuesPropertiesAndChildren) {
  Database database;
  auto plotwell = database.config("QX Plotwell T500", 2);
  ASSERT_TRUE(plotwell);
  // The source has " 30 " with spaces around it; the text comes back trimmed, and the same node
  // can be read as a number.
  EXPECT_EQ(plotwell->infoNamed("TimerInterval")->stringValue(), "30");
  EXPECT_EQ(plotwell->infoNamed("TimerInterval")->numberValue(), 30);
  ASSERT_TRUE(plotwell->infoNamed("HideDeviceName"));
  // An empty element is a flag: the node exists, but it has neither text nor number.
  EXPECT_FALSE(plotwell->infoNamed("HideDeviceName")->stringValue());
  EXPECT_FALSE(plotwell->infoNamed("HideDeviceName")->numberValue());
  EXPECT_FALSE(plotwell->infoNamed("ShowAlerts")) << "an entry replaces the default; nothing is merged";

  auto fallback = database.config("Other", 2);
  auto checker = fallback->infoNamed("ReachabilityChecker");
  ASSERT_TRUE(checker);
  // Attributes become properties and stay text, so Timeout is "30" and not a number.
  EXPECT_EQ(checker->properties(), (foundation::Dictionary{{"Timeout", "30"}, {"Mode", "ping"}}));
  ASSERT_EQ(checker->allInfos().size(), 2u);
  EXPECT_EQ(checker->allInfos()[1]->stringValue(), "model");
  EXPECT_FALSE(checker->stringValue()) << "a node with children has no text of its own";
  // Of several children with one name, infoNamed gives the first; the others are reached through
  // allInfos, which keeps the order of the source.
  EXPECT_EQ(checker->infoNamed("Probe")->stringValue(), "serial");

  // The stored form round-trips.
  auto again = TVKInfo::infoWithPropertyList(fallback->propertyList());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->propertyList(), fallback->propertyList());
}

TEST(TVKXMLConfigInfoProvider, WithoutDefaultAnUnknownDeviceHasNoConfiguration) {
  Database database(R"(<ConfigDatabase><Device><Model>A</Model><Config><X>1</X></Config></Device></ConfigDatabase>)");
  foundation::PropertyDictionary error;
  // A null result with an empty record means that nothing matched. With an unreadable file the
  // record is filled, which is how a caller tells the two apart.
  EXPECT_FALSE(database.config("B", 2, &error));
  EXPECT_TRUE(error.empty()) << "no configuration is no error";
  EXPECT_TRUE(database.config("A", 2));
}

TEST(TVKXMLConfigInfoProvider, UnreadableDatabasesFillTheErrorRecord) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "garbage.cdb", "not a property list");
  // A well-formed property list whose Format is another one.
  foundation::writePropertyListFile(dir / "other.cdb", foundation::Dictionary{{"Format", "Something"}},
                                    foundation::PropertyListFormat::Binary);
  // The right Format with Version 2, which is refused as well.
  foundation::writePropertyListFile(dir / "future.cdb",
                                    foundation::Dictionary{{"Format", kTVKConfigDatabaseFormat}, {"Version", 2}},
                                    foundation::PropertyListFormat::Binary);
  // The file missing.cdb is never written, so it stands for a path without a file.
  for (const char* name : {"missing.cdb", "garbage.cdb", "other.cdb", "future.cdb"}) {
    SCOPED_TRACE(name);
    foundation::PropertyDictionary error;
    EXPECT_FALSE(TVKXMLConfigInfoProvider::configForDataBasePath(dir / name, "A", 2, &error));
    EXPECT_TRUE(error.get(kDMErrorObject).objectAs<foundation::Error>()) << "the record holds the error";
    // The error record is optional: without one the result is the same null.
    EXPECT_FALSE(TVKXMLConfigInfoProvider::configForDataBasePath(dir / name, "A", 2, nullptr));
  }
}

TEST(TVKXMLConfigInfoProvider, RefusesSourcesOfAnotherForm) {
  // In order: another root, no XML, two defaults, a device without a model, a device without a
  // configuration, a connection type that is no number, and an unknown element.
  for (const char* source :
       {"<Other/>", "not xml", "<ConfigDatabase><Default/><Default/></ConfigDatabase>",
        "<ConfigDatabase><Device><Config/></Device></ConfigDatabase>",
        "<ConfigDatabase><Device><Model>A</Model></Device></ConfigDatabase>",
        "<ConfigDatabase><Device><Model>A</Model><ConnectionType>two</ConnectionType><Config/></Device></ConfigDatabase>",
        "<ConfigDatabase><Printer/></ConfigDatabase>"}) {
    SCOPED_TRACE(source);
    foundation::Error error;
    EXPECT_FALSE(TVKXMLConfigInfoProvider::databaseFromXML(source, &error));
    EXPECT_FALSE(error.domain().empty());
  }
}

TEST(TVKXMLConfigInfoProvider, TheWriterProgramWritesTheDatabase) {
  testsupport::TempDir dir;
  testsupport::writeFile(dir / "source.xml", kSource);
  EXPECT_EQ(testsupport::run({QX_TVK_CDB_WRITER, dir / "source.xml", dir / "out.cdb"}).exitCode, 0);
  auto config = TVKXMLConfigInfoProvider::configForDataBasePath(dir / "out.cdb", "QX Ossa 5000", 1, nullptr);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->infoNamed("MonitorClassName")->stringValue(), "TVKPlenarMonitorImp");
  testsupport::writeFile(dir / "bad.xml", "<Other/>");
  EXPECT_EQ(testsupport::run({QX_TVK_CDB_WRITER, dir / "bad.xml", dir / "bad.cdb"}).exitCode, 1);
  // The program compiles the source before it opens the output, so a refused source leaves no file
  // behind.
  EXPECT_FALSE(testsupport::fileExists(dir / "bad.cdb"));
  EXPECT_EQ(testsupport::run({QX_TVK_CDB_WRITER}).exitCode, 2);
}
