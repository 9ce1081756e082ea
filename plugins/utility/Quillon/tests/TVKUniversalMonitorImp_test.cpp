// The universal monitor's host operations and reachability reports: while
// paused, states, change notifications and the alert window are left alone;
// continuing restarts the polling monitor; an unreachable report stops the
// monitor and tells the host. A picture answered after its monitor went away
// reaches no one.
#include <filesystem>

#include "foundation/notification_center.h"
#include "plugins/utility/Quillon/TVKUniversalMonitorImp.h"
#include "quillon_fixture.h"
#include "utilityhost/TVKDeviceImageTool.h"
#include "utilityhost/TVKNotifications.h"

using namespace quillon_test;

namespace {

class RecordingPoller final : public TVKMonitorProtocol {
 public:
  int starts = 0, stops = 0;
  bool started = false;
  void start() override { ++starts, started = true; }
  void stop() override { ++stops, started = false; }
  bool isStarted() const override { return started; }
};

class RecordingMonitor final : public TVKUniversalMonitorImp {
 public:
  // Created with the object, so it is there when initialization asks for the polling monitor, and
  // the test keeps access to its counts.
  std::shared_ptr<RecordingPoller> poller = std::make_shared<RecordingPoller>();
  std::shared_ptr<TVKMonitorProtocol> newMonitorImplementor() override { return poller; }
};

class UniversalMonitorHost : public QuillonTest {
 protected:
  // The callbacks write into this fixture and must not outlive it.
  void TearDown() override { foundation::NotificationCenter::defaultCenter().removeObserver(this); }
  void observe(const char* name, const std::shared_ptr<TVKDeviceWindowController>& controller) {
    foundation::NotificationCenter::defaultCenter().addObserver(
        this,
        [this](const foundation::Notification& n) {
          // Names are kept in order of arrival, so a test can check both how many came and which
          // was last.
          posted.push_back(n.name());
          lastUserInfo = n.userInfo();
        },
        name, controller.get());
  }
  std::vector<std::string> posted;
  foundation::PropertyDictionary lastUserInfo;
};

std::string fieldText(TVKUniversalMonitorImp& monitor, bool device) {
  auto& o = monitor.monitorViewOutlets();
  auto field = device ? o.deviceStateField.lock() : o.suppliesStateField.lock();
  // A missing field yields a text that fails the comparison instead of a null access.
  return field ? field->stringValue() : "(none)";
}

}  // namespace

TEST_F(UniversalMonitorHost, WhilePausedNothingIsShownOrPosted) {
  auto connection = simulated("office", "QX Office 100");
  // Built directly, since this class is not registered for creation by name; the initialization
  // the host would run is therefore called by hand.
  auto monitor = std::make_shared<RecordingMonitor>();
  ASSERT_TRUE(monitor->initWithPrinterConnection(connection));
  EXPECT_FALSE(monitor->isStarted());
  auto controller = host.openWindow(connection, monitor, "Office");
  observe(kTVKDeviceStatusDidChangeNotification, controller);
  observe(TVKDeviceIsUnreachableNotification, controller);
  // Opening the window has started the monitor.
  EXPECT_TRUE(monitor->isStarted());
  EXPECT_EQ(monitor->poller->starts, 1);
  monitor->start();
  EXPECT_EQ(monitor->poller->starts, 1) << "started twice changes nothing";

  monitor->setDeviceState("Ready");
  monitor->setSuppliesState("OK");
  monitor->postDeviceStatusDidChangeNotificationWithUserInfo({{"state", std::string("ready")}});
  EXPECT_EQ(fieldText(*monitor, true), "Ready");
  EXPECT_EQ(fieldText(*monitor, false), "OK");
  // Both notifications are observed, so this also shows that no unreachable report has been posted
  // so far.
  EXPECT_EQ(posted, std::vector<std::string>{kTVKDeviceStatusDidChangeNotification});
  EXPECT_EQ(lastUserInfo.get("state").stringValue(), "ready");
  EXPECT_FALSE(monitor->alertWindowController()) << "no alerts configured";

  monitor->notifyAboutPauseUpdatingUI();
  EXPECT_TRUE(monitor->isUIUpdatingStopped());
  EXPECT_EQ(monitor->poller->stops, 1) << "pausing stops the polling monitor";
  EXPECT_TRUE(monitor->isStarted()) << "but not the monitor";
  // These three calls must leave no trace: the lines keep "Ready" and "OK", and the posted count
  // stays at 1.
  monitor->setDeviceState("Paper jam");
  monitor->setSuppliesState("Low");
  monitor->postDeviceStatusDidChangeNotificationWithUserInfo({});
  EXPECT_FALSE(monitor->alertWindowController());
  EXPECT_EQ(fieldText(*monitor, true), "Ready");
  EXPECT_EQ(fieldText(*monitor, false), "OK");
  EXPECT_EQ(posted.size(), 1u);

  monitor->notifyAboutContinueUpdatingUI();
  EXPECT_EQ(monitor->poller->starts, 2) << "the polling monitor starts again";
  // The state sent during the pause was dropped, so it has to be sent again to appear.
  monitor->setDeviceState("Paper jam");
  EXPECT_EQ(fieldText(*monitor, true), "Paper jam");

  monitor->notifyAboutDeviceIsNotReachable();
  EXPECT_FALSE(monitor->isStarted());
  // One stop came from the pause, the second from the unreachable report.
  EXPECT_EQ(monitor->poller->stops, 2);
  EXPECT_EQ(posted.back(), TVKDeviceIsUnreachableNotification);
  // The host reacts to the notification by taking the connection offline.
  EXPECT_FALSE(connection->isOnline());
  monitor->stop();
  // The monitor's state is already 0, so the call never reaches the poller.
  EXPECT_EQ(monitor->poller->stops, 2) << "stopped twice changes nothing";
}

TEST_F(UniversalMonitorHost, APictureAnsweredAfterItsMonitorWentAwayReachesNoOne) {
  testsupport::TempDir fetched;
  testsupport::ScopedEnv folder(kTVKDeviceImagesPathVariable, fetched.path());
  // Copies an existing picture under the model's name, so that the image tool has something to
  // fetch for it.
  std::filesystem::copy_file(TVKDeviceImageTool::localImagesFolder() + "/QX Ossa 5000.png",
                             fetched / "QX Fetched 7.png");
  auto tool = TVKDeviceImageTool::sharedTool();

  // Alive: the generic picture first, the fetched one once it is answered.
  auto connection = simulated("fetched", "QX Fetched 7");
  auto monitor = host.makeMonitor("TVKUniversalMonitor", connection);
  auto imp = std::dynamic_pointer_cast<TVKUniversalMonitorImp>(monitor);
  ASSERT_TRUE(imp);
  // Loading the view is what requests the picture.
  imp->view();
  auto picture = imp->monitorViewOutlets().deviceImageView.lock();
  ASSERT_TRUE(picture);
  // The fetched picture has not been delivered yet at this point, as the answer comes later
  // through the run loop.
  EXPECT_EQ(picture->image()->name(), "DeviceImage:Generic");
  ASSERT_TRUE(TVKTestHost::runUntil([&] { return picture->image()->name() == "DeviceImage:QX Fetched 7"; }));

  // Gone before the answer: nothing is touched (the sanitizer build checks).
  for (int i = 0; i < 3; ++i) {
    // The local pointer is the test's only hold on the monitor, so each pass ends with its
    // destruction while the request is still pending.
    auto doomed = host.makeMonitor("TVKUniversalMonitor", simulated("doomed", "QX Fetched 7"));
    ASSERT_TRUE(doomed);
    doomed->view();
    EXPECT_GE(tool->pendingRequestCount(), 1u);
  }
  EXPECT_EQ(tool->pendingRequestCount(), 0u) << "cancelled as each monitor went away";
  // The condition never holds, so the loop runs its full 0.2 and gives a late answer the chance to
  // arrive.
  TVKTestHost::runUntil([] { return false; }, 0.2);
}
