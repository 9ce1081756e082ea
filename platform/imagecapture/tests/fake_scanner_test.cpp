// The fake scanners: vendor messages answered, unanswered (timed on a manual
// clock) and to a vanished device; removal; scripted faults; feeder pages.
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/clock.h"
#include "imagecapture/device_browser.h"
#include "imagecapture/fake_scanner.h"
#include "imaging/image_file.h"
#include "recorder.h"
#include "spin.h"
#include "testsupport/testsupport.h"

using namespace imagecapture;
using imagecapture_test::Recorder;
using imagecapture_test::spinUntil;

namespace {

// Adds simulated scanners through FakeScanners, drives them with the ordinary browser and device
// calls, and checks what a shared Recorder collected. Requests report their outcome later through
// callbacks, so a test makes a request, spins until a flag or count changes, and then asserts. The
// fixture starts the browser, openFake adds a device and opens its session, and scan runs one scan
// to completion. Tests about timeouts and delays install a manual clock, which TearDown clears
// again.
constexpr std::uint32_t kSerialMessage = fourCharCode("QXSN");

class FakeScannerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    browser = DeviceBrowser::create();
    browser->setDelegate(recorder);
    browser->start();
    // Waiting for the first enumeration here keeps it from mixing with the callbacks that a test
    // goes on to count.
    ASSERT_TRUE(spinUntil([&] { return recorder->enumerated; }));
  }
  void TearDown() override {
    // The fakes are registered outside the fixture, so they would otherwise still be there for the
    // next test. They go while the browser is still running.
    FakeScanners::removeAll();
    browser->stop();
    // The clock is set globally. Left in place, a manual clock would stand still for the tests
    // that follow.
    foundation::setCurrentClock(nullptr);
  }

  // Returns the device whether the session opened or failed; the wait ends on either outcome. A
  // caller that needs a session has to check for it.
  std::shared_ptr<ScannerDevice> openFake(const FakeScannerSpec& spec) {
    auto device = FakeScanners::add(spec);
    device->setDelegate(recorder);
    device->setDownloadsDirectory(folder.path());
    // A test may open a second device with the same recorder. Without the reset, the first
    // device's ready flag would end the wait at once.
    recorder->ready = false;
    device->requestOpenSession();
    EXPECT_TRUE(spinUntil([&] { return recorder->ready || recorder->openError; }));
    return device;
  }

  // Clears the previous result before asking, because a completed flag left from an earlier scan
  // would end the wait before the new scan had run.
  void scan(const std::shared_ptr<ScannerDevice>& device) {
    recorder->resetScan();
    device->requestScan();
    ASSERT_TRUE(spinUntil([&] { return recorder->completed; }));
  }

  // Members are constructed before SetUp runs, so the variable is in place by the time the browser
  // is created.
  testsupport::ScopedEnv noSane{"QX_IMAGECAPTURE_SANE", "0"};
  testsupport::TempDir folder{"qx-fake-scan"};
  std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
  std::shared_ptr<DeviceBrowser> browser;
};

TEST(FourCharCode, FirstCharacterInTheHighByte) {
  EXPECT_EQ(fourCharCode("QXSN"), 0x5158534Eu);
  // Short codes are filled with spaces at the low end: 'a' is 0x61, 'b' is 0x62, and two 0x20
  // bytes follow.
  EXPECT_EQ(fourCharCode("ab"), 0x61622020u);
}

TEST_F(FakeScannerTest, BrowserReportsAddedAndVanishedDevices) {
  FakeScannerSpec spec;
  spec.name = "Net Scanner";
  spec.transport = TransportType::TCPIP;
  spec.bonjourServiceName = "Net Scanner";
  spec.bonjourServiceType = "_uscan._tcp.";
  auto device = FakeScanners::add(spec);
  ASSERT_TRUE(spinUntil([&] { return recorder->added.size() == 1; }));
  EXPECT_EQ(recorder->added[0], device);
  EXPECT_EQ(*device->bonjourServiceType(), "_uscan._tcp.");

  // A browser that asks for local devices only does not see it.
  auto local = DeviceBrowser::create();
  auto r2 = std::make_shared<Recorder>();
  local->setDelegate(r2);
  // The mask combines a kind of device with a location. The fake is a scanner but has TCP/IP
  // transport, so it matches the first part and not the second.
  local->setBrowsedDeviceTypeMask(kDeviceTypeMaskScanner | kDeviceLocationTypeMaskLocal);
  local->start();
  // An empty list proves something only after enumeration has finished; before that it would be
  // empty for this browser in any case.
  ASSERT_TRUE(spinUntil([&] { return r2->enumerated; }));
  EXPECT_TRUE(r2->added.empty());

  // Removal is reported twice, by the browser and by the device itself. The device needs its own
  // delegate for the "device removed" event checked below.
  device->setDelegate(recorder);
  FakeScanners::remove(device);
  ASSERT_TRUE(spinUntil([&] { return recorder->removed.size() == 1; }));
  EXPECT_TRUE(device->isRemoved());
  EXPECT_TRUE(browser->devices().empty());
  EXPECT_NE(std::find(recorder->events.begin(), recorder->events.end(), "device removed"), recorder->events.end());
}

TEST_F(FakeScannerTest, SerialNumberMessageIsAnswered) {
  FakeScannerSpec spec;
  spec.serialNumber = "";
  // Six characters in a zero-filled block of 128 bytes leave 122 zeros behind them. The string
  // comparison below relies on those zeros, since it reads the answer up to the first one.
  foundation::Data reply(128, 0);
  std::memcpy(reply.data(), "A1B2C3", 6);
  spec.messageReplies[kSerialMessage] = reply;
  auto device = openFake(spec);
  ASSERT_TRUE(device->hasOpenSession());

  std::optional<foundation::Data> answer;
  std::optional<foundation::Error> error;
  int calls = 0;
  // The callback writes to locals by reference, so the test must not leave this scope before the
  // callback has run.
  device->requestSendMessage(kSerialMessage, foundation::Data(128, 0), 128,
                             [&](const foundation::Data& data, const foundation::Error* e) {
                               ++calls;
                               answer = data;
                               if (e) error = *e;
                             });
  ASSERT_TRUE(spinUntil([&] { return calls > 0; }));
  EXPECT_FALSE(error);
  ASSERT_EQ(answer->size(), 128u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer->data())), "A1B2C3");

  // An unknown message is refused; a message without a session fails at once.
  calls = 0;
  device->requestSendMessage(fourCharCode("ZZZZ"), {}, 16, [&](const foundation::Data&, const foundation::Error* e) {
    ++calls;
    if (e) error = *e;
  });
  ASSERT_TRUE(spinUntil([&] { return calls > 0; }));
  EXPECT_EQ(error->code(), kErrorUnsupported);
}

TEST_F(FakeScannerTest, SilentDeviceTimesOutOnTheClock) {
  // Installed before the session is opened, so that the timeout is measured on this clock from the
  // start.
  auto clock = std::make_shared<foundation::ManualClock>(foundation::Date(1000));
  foundation::setCurrentClock(clock);
  FakeScannerSpec spec;
  spec.silentMessages.insert(kSerialMessage);
  auto device = openFake(spec);
  device->setMessageTimeout(30);
  int calls = 0;
  std::optional<foundation::Error> error;
  device->requestSendMessage(kSerialMessage, foundation::Data(128, 0), 128,
                             [&](const foundation::Data&, const foundation::Error* e) {
                               ++calls;
                               if (e) error = *e;
                             });
  // This is real time, which does not move the manual clock. The device has received the message,
  // yet no timeout may be reported.
  imagecapture_test::spinFor(std::chrono::milliseconds(50));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(FakeScanners::messagesReceived(device), 1);
  // With a limit of 30 seconds, 29 must not trigger the timeout. The further 2 below make 31,
  // which must.
  clock->advance(29);
  imagecapture_test::spinFor(std::chrono::milliseconds(20));
  EXPECT_EQ(calls, 0);
  clock->advance(2);
  ASSERT_TRUE(spinUntil([&] { return calls > 0; }));
  EXPECT_EQ(error->domain(), kErrorDomain);
  EXPECT_EQ(error->code(), kErrorCommunicationTimedOut);
  // Keeps spinning after the timeout to show that the callback is not called a second time.
  imagecapture_test::spinFor(std::chrono::milliseconds(20));
  EXPECT_EQ(calls, 1);
}

TEST_F(FakeScannerTest, FeederScansBothSidesAndFailsWhenEmpty) {
  FakeScannerSpec spec;
  spec.feeder = true;
  spec.duplex = true;
  spec.feederSheets = 2;
  // 25.4 by 50.8 mm is 1 by 2 inches, so at 100 dpi a page measures 100 by 200 pixels.
  spec.widthMM = 25.4;
  spec.heightMM = 50.8;
  auto device = openFake(spec);
  device->requestSelectFunctionalUnit(FunctionalUnitType::DocumentFeeder);
  // The selection takes effect later. Asking for the unit before that would give the one selected
  // earlier, and the settings below would go to it.
  ASSERT_TRUE(spinUntil([&] { return device->selectedFunctionalUnit()->type() == FunctionalUnitType::DocumentFeeder; }));
  auto unit = device->selectedFunctionalUnit();
  EXPECT_TRUE(unit->supportsDuplexScanning());
  unit->setDuplexScanningEnabled(true);
  unit->setResolution(100);
  device->setDocumentUTI(kDocumentUTIPNG);
  scan(device);
  EXPECT_FALSE(recorder->completeError);
  // Two sheets with two sides each make four pages; the last of them is read back from its file
  // below.
  ASSERT_EQ(recorder->pages.size(), 4u);
  auto props = imaging::readImageProperties(recorder->pages[3]);
  ASSERT_TRUE(props);
  EXPECT_EQ(props->format, imaging::ImageFormat::PNG);
  EXPECT_EQ(props->pixelWidth, 100);
  EXPECT_EQ(props->pixelHeight, 200);
  EXPECT_NEAR(props->dpiWidth, 100, 0.01);

  // The first scan used up both sheets and nothing refills the feeder. A scan that finds no sheet
  // at all is an error, whereas running out after some pages was not.
  scan(device);  // the feeder is now empty
  ASSERT_TRUE(recorder->completeError);
  EXPECT_EQ(recorder->completeError->code(), kErrorNoDocuments);
}

TEST_F(FakeScannerTest, ScriptedFaultsAndVanishingEndTheScan) {
  FakeScannerSpec spec;
  spec.feeder = true;
  // One page is delivered before the jam, and it stays recorded although the scan ends with an
  // error.
  spec.faultAfterPages = 1;
  spec.widthMM = spec.heightMM = 10;
  auto device = openFake(spec);
  device->requestSelectFunctionalUnit(FunctionalUnitType::DocumentFeeder);
  spinUntil([&] { return device->selectedFunctionalUnit()->type() == FunctionalUnitType::DocumentFeeder; });
  scan(device);
  EXPECT_EQ(recorder->pages.size(), 1u);
  ASSERT_TRUE(recorder->completeError);
  EXPECT_EQ(recorder->completeError->code(), kErrorPaperJam);

  FakeScannerSpec slow;
  // The page is due after 60 seconds on a clock that nobody advances, so the scan cannot finish by
  // itself and removal has to end it.
  slow.pageDelaySeconds = 60;
  auto clock = std::make_shared<foundation::ManualClock>(foundation::Date(0));
  foundation::setCurrentClock(clock);
  auto gone = openFake(slow);
  // The fixture's scan() would wait for completion, but here the device must be removed while the
  // scan is still pending.
  recorder->resetScan();
  gone->requestScan();
  imagecapture_test::spinFor(std::chrono::milliseconds(30));
  FakeScanners::remove(gone);
  ASSERT_TRUE(spinUntil([&] { return recorder->completed; }));
  EXPECT_EQ(recorder->completeError->code(), kErrorDeviceNotFound);
  EXPECT_FALSE(gone->hasOpenSession());
}

TEST_F(FakeScannerTest, OpenSessionErrorsAreReported) {
  FakeScannerSpec spec;
  spec.openSessionError = kErrorScannerInUseByRemoteUser;
  auto device = FakeScanners::add(spec);
  device->setDelegate(recorder);
  device->requestOpenSession();
  // Waits for opened and not for ready, because didOpenSession is also the callback that brings
  // the error.
  ASSERT_TRUE(spinUntil([&] { return recorder->opened; }));
  ASSERT_TRUE(recorder->openError);
  EXPECT_EQ(recorder->openError->code(), kErrorScannerInUseByRemoteUser);
  EXPECT_FALSE(device->hasOpenSession());
}

}  // namespace
