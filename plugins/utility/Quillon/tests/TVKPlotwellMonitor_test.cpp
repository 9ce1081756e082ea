// The large-format variant on a controllable clock: the first refresh at
// start, then one every "TimerInterval" seconds (60 without it); an offline
// device is reported unreachable at every refresh; "HideDeviceName" folds the
// rows; starting or stopping twice changes nothing. And against the printer
// emulator, whose make and model it shows.
#include "devicemodel/QXDeviceModel.h"
#include "foundation/clock.h"
#include "foundation/notification_center.h"
#include "foundation/run_loop.h"
#include "plugins/utility/Quillon/TVKPlotwellMonitor.h"
#include "quillon_fixture.h"
#include "testsupport/ipp_peers.h"
#include "utilityhost/TVKNotifications.h"

using namespace quillon_test;

namespace {

// Drives the large-format monitor on a manual clock, so that intervals of up to a minute pass
// without waiting. The fixture installs the clock before a monitor exists, pass moves time and
// runs the main loop, and countReports tallies unreachable notifications in reports. The last test
// uses neither fixture nor manual clock: it talks to an emulated printer and forces its refresh by
// restarting the monitor.
class PlotwellMonitor : public QuillonTest {
 protected:
  void SetUp() override {
    QuillonTest::SetUp();
    clock = std::make_shared<foundation::ManualClock>(foundation::Date::now());
    foundation::setCurrentClock(clock);
  }
  void TearDown() override {
    // The observer's callback captures this fixture, so it must be gone before the fixture is.
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    foundation::setCurrentClock(nullptr);
  }

  // Counts the unreachable reports of the window.
  void countReports(const std::shared_ptr<TVKDeviceWindowController>& controller) {
    // Filtering by the controller counts only the reports posted for this window.
    foundation::NotificationCenter::defaultCenter().addObserver(
        this, [this](const foundation::Notification&) { ++reports; }, TVKDeviceIsUnreachableNotification,
        controller.get());
  }
  // Virtual time passes; what is due on the main run loop runs.
  void pass(double seconds) {
    // Time moves first, so the timer is already due when the loop runs. The loop's limit is the
    // current moment, so the passes don't wait for events.
    clock->advance(seconds);
    for (int i = 0; i < 5; ++i)
      foundation::RunLoop::main()->runMode(foundation::kDefaultRunLoopMode, foundation::Date::now(), false);
  }

  std::shared_ptr<foundation::ManualClock> clock;
  int reports = 0;
};

}  // namespace

TEST_F(PlotwellMonitor, RefreshesAtStartThenEveryIntervalAndReportsAnOfflineDevice) {
  struct Case {
    std::string model;
    double interval;
  };
  // The first model is expected to refresh every 5 seconds, the second every 60, which equals
  // kDefaultTimeInterval.
  for (const Case& c : {Case{"QX Plotwell T500", 5}, Case{"QX Plotwell T200", 60}}) {
    SCOPED_TRACE(c.model);
    // Both cases share one fixture, so the count starts over for each.
    reports = 0;
    // Offline, the device tells no model: the description names it.
    auto connection = simulated("plotter", c.model, false, true);
    auto monitor = std::dynamic_pointer_cast<TVKPlotwellMonitor>(host.makeMonitor("TVKUniversalMonitor", connection));
    ASSERT_TRUE(monitor);
    EXPECT_EQ(monitor->timeInterval(), c.interval);
    auto controller = TVKDeviceWindowController::create(connection, std::make_shared<TVKDevice>("qxsim://plotter", std::nullopt));
    controller->setMonitor(monitor);
    // Must come before showWindow: the first refresh happens inside start, and its report would be
    // missed.
    countReports(controller);
    controller->showWindow();  // starts the monitor
    EXPECT_EQ(reports, 1) << "the first refresh at start";
    EXPECT_FALSE(connection->isOnline()) << "the host takes the connection offline";
    monitor->start();
    EXPECT_EQ(reports, 1) << "started twice: no second timer, no refresh";
    // For the 5 second case this reaches 4.5, just short of the first firing. The next step
    // reaches 5.1 and gives the second report, the one after it 10.1 and the third. With 60
    // seconds the marks are 59.5, 60.1 and 120.1.
    pass(c.interval - 0.5);
    EXPECT_EQ(reports, 1);
    pass(0.6);
    EXPECT_EQ(reports, 2);
    pass(c.interval);
    EXPECT_EQ(reports, 3);
    monitor->stop();
    // The second stop finds no timer and returns.
    monitor->stop();
    EXPECT_FALSE(monitor->isStarted());
    // Three more intervals would add three reports if the timer were still alive.
    pass(c.interval * 3);
    EXPECT_EQ(reports, 3) << "no refresh once stopped";
    // The next case may get a controller at the same address, and a leftover observer would then
    // count its reports twice.
    foundation::NotificationCenter::defaultCenter().removeObserver(this);
    controller->window()->close();
  }
}

TEST_F(PlotwellMonitor, ShowsNameAndModelOrOneRowWhenTheNameIsHidden) {
  struct Case {
    std::string model;
    std::size_t labels;
  };
  // Four labels are two captions with their fields; two are the model's caption and field alone.
  for (const Case& c : {Case{"QX Plotwell T500", 4}, Case{"QX Plotwell T200", 2}}) {
    SCOPED_TRACE(c.model);
    auto connection = simulated("plotter", c.model);
    auto monitor = host.makeMonitor("TVKUniversalMonitor", connection);
    auto controller = host.openWindow(connection, monitor, "Plot Room");
    // Checked for both models: hiding the name row leaves the device name in the title.
    EXPECT_EQ(controller->window()->title(), "Lindvik - Plot Room");
    const auto lines = parseDump(TVKTestHost::dumpViewTree(*monitor->view()));
    EXPECT_EQ(linesOfClass(lines, "TVKShadowLabel"), c.labels);
    const DumpLine modelCaption = lineWithText(lines, "Model:");
    const DumpLine model = lineWithText(lines, c.model);
    EXPECT_DOUBLE_EQ(model.x, modelCaption.x + modelCaption.width + 8);
    if (c.labels == 4) {
      const DumpLine nameCaption = lineWithText(lines, "Printer Name:");
      const DumpLine name = lineWithText(lines, "Plot Room");
      // Both captions take one width, so the fields start at the same x.
      EXPECT_EQ(nameCaption.width, modelCaption.width);
      EXPECT_NE(nameCaption.rest.find("align=right"), std::string::npos);
      EXPECT_DOUBLE_EQ(name.x, nameCaption.x + nameCaption.width + 8);
      // The field fills what is left after the caption, a gap of 8 and a right margin of 23. In a
      // view 400 wide with a caption at 100 that is 90 wide, it starts at 198 and is 179 wide.
      EXPECT_DOUBLE_EQ(name.width, lines[0].width - nameCaption.x - nameCaption.width - 8 - 23);
      EXPECT_DOUBLE_EQ(model.width, name.width);
    } else {
      EXPECT_DOUBLE_EQ(modelCaption.y, 44) << "folded into the upper row";
      EXPECT_DOUBLE_EQ(model.maxX(), lines[0].width - 15) << "the field's right edge stays";
    }
    EXPECT_EQ(lineWithText(lines, c.model).className, "TVKShadowLabel");
    controller->window()->close();
  }
}

TEST(PlotwellMonitorAgainstTheEmulator, ShowsTheModelThePrinterReports) {
  testsupport::ScopedEnv limit(kDMStatusTimeLimitVariable, "3");
  testsupport::IppEvePrinter::Options options;
  // The first attribute supplies the model name expected below, the SN part of the device id the
  // serial number.
  options.attributes = {R"(ATTR text printer-make-and-model "QX Plotwell T700")",
                        R"(ATTR text printer-device-id "MFG:QX;MDL:Plotwell T700;SN:PW700001;")",
                        "ATTR mimeMediaType document-format-supported application/pdf"};
  testsupport::IppEvePrinter emulator(options);
  ASSERT_TRUE(emulator.ok());
  TVKTestHost host;
  host.useHostBundle(QX_UTILITY_HOST_BUNDLE);
  ASSERT_TRUE(host.loadPlugIn(QX_QUILLON_TEST_BUNDLE));
  auto connection = TVKTestHost::connectionForSpec(foundation::Dictionary{
      {kConnectionTypeProp, kIPPConnectionType},
      {kParamsProp, foundation::Dictionary{{kHostNameParam, "127.0.0.1"}, {kIPPortParam, emulator.port()},
                                           {kIPPResourcePathParam, "ipp/print"}}}});
  EXPECT_EQ(connection->modelName(), "QX Plotwell T700") << "told by the printer";
  EXPECT_EQ(connection->serialNumber(), "PW700001");
  auto monitor = host.makeMonitor("TVKUniversalMonitor", connection);
  // The connection was described without a model, so this class follows from the name the printer
  // reported.
  ASSERT_TRUE(std::dynamic_pointer_cast<TVKPlotwellMonitor>(monitor));
  auto controller = host.openWindow(connection, monitor, "Plot Room");
  int reports = 0;
  // Added once the window is open, so the count covers only what follows. The address of reports
  // serves as the observer's key.
  foundation::NotificationCenter::defaultCenter().addObserver(
      &reports, [&](const foundation::Notification&) { ++reports; }, TVKDeviceIsUnreachableNotification,
      controller.get());
  const auto lines = parseDump(TVKTestHost::dumpViewTree(*monitor->view()));
  EXPECT_EQ(lineWithText(lines, "QX Plotwell T700").className, "TVKShadowLabel");
  EXPECT_EQ(reports, 0);
  // Stopped, the printer no longer answers: the next refresh reports it.
  emulator.stop();
  // A start on a running monitor does nothing. Stopping first makes the next start refresh at
  // once, without waiting out the interval.
  monitor->stop();
  monitor->start();
  EXPECT_EQ(reports, 1);
  // The callback refers to the local reports, so it has to go before that variable does.
  foundation::NotificationCenter::defaultCenter().removeObserver(&reports);
}
