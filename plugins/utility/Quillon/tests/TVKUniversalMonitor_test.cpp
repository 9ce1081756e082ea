// Quillon through the test host: the front chooses the monitor class, the
// universal monitor's view shows the localized captions, the fields beside
// them and the device's picture, and the window title names the device.
#include "foundation/class_registry.h"
#include "plugins/utility/Quillon/TVKUniversalMonitorImp.h"
#include "quillon_fixture.h"
#include "utilityhost/TVKXMLConfigInfoProvider.h"

using namespace quillon_test;

namespace {

// Drives Quillon's universal monitor through the test host and compares what it shows and which
// class serves it with fixed expectations. Each test writes a simulated device as a property list,
// opens a connection to it and has the plug-in make a monitor, whose class is then read by its
// registered name. Views are checked through their text dump, parsed into lines, so captions,
// fields and pictures are found by what they show. The host, plug-in and device folder come from
// the fixture and are built anew for each test.
std::string classOf(const std::shared_ptr<TVKMonitor>& monitor) {
  if (!monitor) return "(none)";
  auto cls = foundation::ClassRegistry::classOf(*monitor);
  return cls ? cls->name() : "(unregistered)";
}

class UniversalMonitor : public QuillonTest {};

}  // namespace

TEST_F(UniversalMonitor, ShowsCaptionsFieldsPictureAndTitle) {
  struct Case {
    std::string model;
    std::optional<std::string> windowDevice;
    std::string picture, title;
  };
  // The first case has a window device name and a picture of its own model. The second has
  // neither, so the title falls back to the model and the picture to the generic one.
  for (const Case& c : {Case{"QX Ossa 5000", "Front Desk", "DeviceImage:QX Ossa 5000", "Lindvik - Front Desk"},
                        Case{"QX Office 100", std::nullopt, "DeviceImage:Generic", "Lindvik - QX Office 100"}}) {
    SCOPED_TRACE(c.model);
    auto connection = simulated("device", c.model);
    auto monitor = host.makeMonitor("TVKUniversalMonitor", connection);
    ASSERT_EQ(classOf(monitor), "TVKUniversalMonitorImp");
    auto controller = host.openWindow(connection, monitor, c.windowDevice);
    EXPECT_TRUE(monitor->isStarted());
    EXPECT_EQ(controller->window()->title(), c.title) << "the window's device name first, else the printer name";

    const auto lines = parseDump(TVKTestHost::dumpViewTree(*monitor->view()));
    ASSERT_FALSE(lines.empty());
    // The first parsed line is the root view, and its width is the reference for the right edge
    // below.
    EXPECT_EQ(lines[0].className, "TVKGradientView");
    const DumpLine deviceCaption = lineWithText(lines, "Printer Status:");
    const DumpLine suppliesCaption = lineWithText(lines, "Supplies:");
    EXPECT_NE(deviceCaption.rest.find("align=right"), std::string::npos);
    EXPECT_NE(deviceCaption.rest.find("value=\"Printer Status:\""), std::string::npos);
    EXPECT_EQ(deviceCaption.width, suppliesCaption.width) << "the narrower caption takes the wider's width";
    EXPECT_EQ(deviceCaption.x, suppliesCaption.x);
    // Equal widths alone would also hold for two collapsed captions, so a minimum rules that out.
    EXPECT_GT(deviceCaption.width, 20);
    // Both fields show "Unknown" beside their captions, 15 points short of the right edge.
    std::vector<DumpLine> fields;
    for (const auto& l : lines)
      if (l.text == "Unknown") fields.push_back(l);
    // This must be fatal, because both fields are indexed below.
    ASSERT_EQ(fields.size(), 2u);
    for (const DumpLine& field : fields) {
      // With a caption at x 20, width 100, in a root 400 wide, the field starts at 128 and is 257
      // wide, so it ends at 385, 15 short of the edge.
      EXPECT_DOUBLE_EQ(field.x, deviceCaption.x + deviceCaption.width + 8);
      EXPECT_DOUBLE_EQ(field.width, lines[0].width - deviceCaption.x - deviceCaption.width - 8 - 15);
    }
    EXPECT_NE(fields[0].rest.find("roleDescription=\"Device State\""), std::string::npos) << fields[0].rest;
    EXPECT_NE(fields[0].rest.find("cell.description=\"Printer Status:\""), std::string::npos);
    EXPECT_NE(fields[1].rest.find("roleDescription=\"Supplies State\""), std::string::npos);
    std::optional<std::string> picture;
    for (const auto& l : lines)
      if (l.image) picture = l.image;
    EXPECT_EQ(picture, c.picture);
    // Closing the window is what stops the monitor, so the stopped state can only be checked after
    // it.
    controller->window()->close();
    EXPECT_FALSE(monitor->isStarted());
  }
}

TEST_F(UniversalMonitor, TheConfigurationAndTheModelChooseTheMonitorClass) {
  struct Case {
    std::string model;
    std::string className;
  };
  // "reflash" and "Reflash" differ only in case yet give different classes, so the match on this
  // name is case-sensitive.
  for (const Case& c : {Case{"QX Plenar Test", "TVKPlenarMonitorImp"}, Case{"reflash", "TVKPlotwellMonitor"},
                        Case{"Reflash", "TVKUniversalMonitorImp"}, Case{"QX Plotwell T900", "TVKPlotwellMonitor"},
                        Case{"QX Office 100", "TVKUniversalMonitorImp"}, Case{"QX Unknown Class Test", "(none)"},
                        Case{"QX Not A Monitor Test", "(none)"}, Case{"QX Front Test", "(none)"}}) {
    SCOPED_TRACE(c.model);
    // The count is taken afresh for each case, so lines logged by earlier cases do not matter:
    // from 3 lines, a refused model must leave 4 and a served one 3.
    const std::size_t before = host.logLines().size();
    auto monitor = plugIn->newMonitorWithPrinterConnection(simulated("choice", c.model));
    EXPECT_EQ(classOf(monitor), c.className);
    EXPECT_EQ(host.logLines().size(), before + (monitor ? 0 : 1)) << "no monitor: one log line";
  }
}

TEST_F(UniversalMonitor, TheScannerVariantShowsTheModelRowAndNamesTheModelInTheTitle) {
  auto connection = simulated("scanner", "QX Plenar Test");
  auto monitor = host.makeMonitor("TVKUniversalMonitor", connection);
  ASSERT_EQ(classOf(monitor), "TVKPlenarMonitorImp");
  auto imp = std::dynamic_pointer_cast<TVKUniversalMonitorImp>(monitor);
  EXPECT_FALSE(imp->monitorImplementor()) << "no polling monitor";
  auto controller = host.openWindow(connection, monitor);
  EXPECT_EQ(controller->window()->title(), "Lindvik - QX Plenar Test");
  const auto lines = parseDump(TVKTestHost::dumpViewTree(*monitor->view()));
  EXPECT_EQ(linesOfClass(lines, "TVKShadowLabel"), 2u) << "one row: a caption and a field";
  const DumpLine caption = lineWithText(lines, "Model:");
  const DumpLine field = lineWithText(lines, "QX Plenar Test");
  EXPECT_DOUBLE_EQ(field.x, caption.x + caption.width + 8);
  // The right edge is checked rather than the width, since the caption's width moves the field's
  // left edge.
  EXPECT_DOUBLE_EQ(field.maxX(), lines[0].width - 15) << "the field's right edge stays";
  EXPECT_DOUBLE_EQ(caption.y, 44) << "the upper row stays";
  EXPECT_TRUE(monitor->isStarted());
}

TEST_F(UniversalMonitor, TheProductsDatabaseIsWritten) {
  // This reads the product's own bundle, not the tests' copy that the fixture loads. The same
  // model therefore gives the Plenar class here and the universal class in the first test.
  auto config = TVKXMLConfigInfoProvider::configForDataBasePath(
      std::string(QX_QUILLON_BUNDLE) + "/Contents/Resources/Config/QXPU_Universal.cdb", "QX Ossa 5000", 1, nullptr);
  ASSERT_TRUE(config);
  EXPECT_EQ(config->infoNamed("MonitorClassName")->stringValue(), "TVKPlenarMonitorImp");
}
