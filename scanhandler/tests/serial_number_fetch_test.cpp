// The "QXSN" fetch against fake scanners: replies read up to their first
// zero byte, session errors, a scanner that vanishes, and one that never
// answers (timed on a manual clock).
#include <gtest/gtest.h>

#include "foundation/clock.h"
#include "imagecapture/errors.h"
#include "imagecapture/fake_scanner.h"
#include "imagecapture/tests/spin.h"
#include "log_recorder.h"
#include "scanhandler/SHErrorAdditions.h"
#include "scanhandler/SHPSerialNumberFetchOperation.h"
#include "testsupport/testsupport.h"

using namespace imagecapture;
using imagecapture_test::spinUntil;

namespace {

struct FetchRecorder : SHPSerialNumberFetchOperationDelegate {
  int calls = 0;
  std::optional<std::string> serial;
  std::optional<foundation::Error> error;
  void operation(SHPSerialNumberFetchOperation&, const std::optional<std::string>& s,
                 const std::shared_ptr<Device>&, const foundation::Error* e) override {
    ++calls;
    serial = s;
    error = e ? std::optional<foundation::Error>(*e) : std::nullopt;
  }
};

foundation::Data reply(const std::string& text, std::size_t size = 128) {
  foundation::Data data(text.begin(), text.end());
  data.resize(std::max(size, data.size()), 0);
  return data;
}

class SerialNumberFetchTest : public ::testing::Test {
 protected:
  void TearDown() override {
    FakeScanners::removeAll();
    foundation::setCurrentClock(nullptr);
  }
  std::shared_ptr<SHPSerialNumberFetchOperation> fetch(const FakeScannerSpec& spec) {
    device = FakeScanners::add(spec);
    auto op = SHPSerialNumberFetchOperation::initWithDevice(device);
    op->setDelegate(recorder);
    op->executeOperation();
    EXPECT_TRUE(op->isRunning());
    return op;
  }
  testsupport::ScopedEnv noSane{"QX_IMAGECAPTURE_SANE", "0"};
  std::shared_ptr<ScannerDevice> device;
  std::shared_ptr<FetchRecorder> recorder = std::make_shared<FetchRecorder>();
};

TEST(SerialNumberReply, TextUpToTheFirstZeroByte) {
  struct Case {
    foundation::Data data;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {reply("A1B2C3"), "A1B2C3"},
      {reply("ABCDEFGH", 0), "ABCDEFGH"},  // no zero byte: every byte
      {reply(""), ""},
      {foundation::Data{'X', 0, 'Y'}, "X"},
      {foundation::Data{0xC3, 0x28}, std::nullopt},  // no UTF-8
      {foundation::Data{0xC3, 0xA9, 0}, "\xC3\xA9"},
  };
  for (const Case& c : cases) EXPECT_EQ(SHPSerialNumberFetchOperation::serialNumberFromReply(c.data), c.expected);
  EXPECT_EQ(kSHPSerialNumberMessageCode, fourCharCode("QXSN"));
  EXPECT_FALSE(SHPSerialNumberFetchOperation::initWithDevice(nullptr));
}

TEST_F(SerialNumberFetchTest, OpensAsksAndClosesTheSession) {
  FakeScannerSpec spec;
  spec.messageReplies[kSHPSerialNumberMessageCode] = reply("QX123456");
  auto op = fetch(spec);
  ASSERT_TRUE(spinUntil([&] { return recorder->calls > 0; }));
  EXPECT_EQ(recorder->serial, "QX123456");
  EXPECT_FALSE(recorder->error);
  EXPECT_FALSE(op->isRunning());
  EXPECT_FALSE(device->hasOpenSession());
  EXPECT_EQ(FakeScanners::messagesReceived(device), 1);
  EXPECT_TRUE(shtest::logged(7, "SerialNumberFetchOperation: Did retrieve serial number: QX123456 with error: (null)"));

  // With a session already open it asks at once, and still closes it after.
  device->requestOpenSession();
  ASSERT_TRUE(spinUntil([&] { return device->hasOpenSession(); }));
  op->executeOperation();
  ASSERT_TRUE(spinUntil([&] { return recorder->calls == 2; }));
  EXPECT_EQ(recorder->serial, "QX123456");
  EXPECT_FALSE(device->hasOpenSession());
  imagecapture_test::spinFor(std::chrono::milliseconds(20));
  EXPECT_EQ(recorder->calls, 2);
}

TEST_F(SerialNumberFetchTest, ErrorsEndTheFetchWithoutASerialNumber) {
  FakeScannerSpec refusing;
  refusing.openSessionError = kErrorFailedToOpenSession;
  auto first = fetch(refusing);
  ASSERT_TRUE(spinUntil([&] { return recorder->calls > 0; }));
  EXPECT_FALSE(recorder->serial);
  ASSERT_TRUE(recorder->error);
  EXPECT_EQ(recorder->error->code(), kErrorFailedToOpenSession);

  FakeScanners::removeAll();
  recorder = std::make_shared<FetchRecorder>();
  FakeScannerSpec unsupported;  // answers any other message with an error
  auto second = fetch(unsupported);
  ASSERT_TRUE(spinUntil([&] { return recorder->calls > 0; }));
  EXPECT_FALSE(recorder->serial);
  EXPECT_EQ(recorder->error->code(), kErrorUnsupported);
}

TEST_F(SerialNumberFetchTest, ASilentScannerEndsTheFetchAtTheTimeLimit) {
  auto clock = std::make_shared<foundation::ManualClock>(foundation::Date(1000));
  foundation::setCurrentClock(clock);
  FakeScannerSpec spec;
  spec.silentMessages.insert(kSHPSerialNumberMessageCode);
  auto op = fetch(spec);
  EXPECT_EQ(op->timeLimit(), 10.0);
  ASSERT_TRUE(spinUntil([&] { return FakeScanners::messagesReceived(device) == 1; }));
  clock->advance(9.5);
  imagecapture_test::spinFor(std::chrono::milliseconds(30));
  EXPECT_EQ(recorder->calls, 0);
  clock->advance(1);
  ASSERT_TRUE(spinUntil([&] { return recorder->calls > 0; }));
  EXPECT_FALSE(recorder->serial);
  EXPECT_EQ(recorder->error->code(), kErrorCommunicationTimedOut);
  EXPECT_FALSE(op->isRunning());
  // The device's own time-out later is not told again.
  clock->advance(60);
  imagecapture_test::spinFor(std::chrono::milliseconds(30));
  EXPECT_EQ(recorder->calls, 1);
}

TEST_F(SerialNumberFetchTest, RemovalEndsTheFetchWithOffline) {
  FakeScannerSpec spec;
  spec.silentMessages.insert(kSHPSerialNumberMessageCode);
  auto op = fetch(spec);
  ASSERT_TRUE(spinUntil([&] { return FakeScanners::messagesReceived(device) == 1; }));
  FakeScanners::remove(device);
  ASSERT_TRUE(spinUntil([&] { return recorder->calls > 0; }));
  ASSERT_TRUE(recorder->error);
  EXPECT_TRUE(sd_isEqualToErrorWithDomain(*recorder->error, kSHErrorDomain, kSHErrorScannerOffline));
  EXPECT_EQ(recorder->error->localizedDescription(), "An error occurred while communicating with the device.");
  op.reset();
  EXPECT_FALSE(device->delegate());
}

}  // namespace
