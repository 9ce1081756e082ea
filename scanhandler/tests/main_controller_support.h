// What the main-controller and scripting tests share: a main controller as
// the application's delegate, launched, with the real resolver and task
// model over fake scanners of the maker on a manual clock, and the
// notifications it posts on a private bus.
#pragma once

#include "desktop/distributed_notifications.h"
#include "job_support.h"
#include "scanhandler/SHPMainController.h"

namespace shtest {

using imagecapture::FakeScanners;

inline const foundation::Url kDevice = *foundation::Url::fromString("dnssd://QX%20Fake._uscan._tcp.local./?bidi");

class MainControllerTest : public ScanFixture {
 protected:
  void SetUp() override {
    ScanFixture::SetUp();
    ASSERT_TRUE(bus.ok());
    testsupport::makeDirectories(desktop.home().home() + "/Pictures");  // the tasks' default folder
    foundation::setCurrentClock(clock);
    auto& center = desktop::DistributedNotificationCenter::defaultCenter();
    for (const char* name : {kQXScanTaskDidSucceedNotification, kQXScanTaskDidFailNotification})
      tokens.push_back(center.addObserver(name, std::string(kSHTolvaneBundleIdentifier),
                                          [this](const desktop::DistributedNotification& n) { posted.push_back(n.name); }));
    main = SHPMainController::create();
    appkit::Application::shared()->setDelegate(main);
    main->applicationWillFinishLaunching(foundation::Notification("launch"));
  }
  void TearDown() override {
    for (auto token : tokens) desktop::DistributedNotificationCenter::defaultCenter().removeObserver(token);
    main.reset();
    appkit::Application::shared()->resetForTesting();
    ScanFixture::TearDown();
  }
  imagecapture::FakeScannerSpec networkScanner() const {
    auto spec = makerScanner();
    spec.name = "QX Fake";
    spec.transport = imagecapture::TransportType::TCPIP;
    spec.bonjourServiceName = "QX Fake";
    spec.bonjourServiceType = "_uscan._tcp.";
    spec.widthMM = spec.heightMM = 20;
    return spec;
  }
  void request(const std::string& action, foundation::Dictionary parameters = {}, const foundation::Url& url = kDevice) {
    main->executeAction(action, url, parameters);
  }
  // The count is back to 0 and the quit is due 15.0 s from now.
  void expectQuitScheduled() {
    EXPECT_EQ(main->activeTasksCount(), 0u);
    ASSERT_EQ(main->timeoutQueue()->scheduledBlocksCount(), 1u);
    EXPECT_DOUBLE_EQ(main->timeoutQueue()->nextTimerFireDate().timeIntervalSince(clock->now()), 15.0);
  }
  std::size_t postedCount(const std::string& name) const { return std::count(posted.begin(), posted.end(), name); }
  bool waitForPosted(const std::string& name, std::size_t n = 1) {
    return spinUntil([&] { return postedCount(name) >= n; }, std::chrono::seconds(30));
  }

  testsupport::SessionBus bus;
  std::shared_ptr<foundation::ManualClock> clock = std::make_shared<foundation::ManualClock>(foundation::Date(10000));
  std::vector<desktop::DistributedNotificationCenter::Token> tokens;
  std::vector<std::string> posted;
  std::shared_ptr<SHPMainController> main;
};

}  // namespace shtest
