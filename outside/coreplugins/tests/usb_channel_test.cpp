// Channels of the "USB" stand-in plug-in, made by the factory for a device
// of a fake sysfs tree, against a stand-in printer on the far side of the
// bulk pipes; and the printer interfaces the registry reads from sysfs.
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#include "core/device/ADMChannelsTracker.h"
#include "core/device/ADMDataChannelFactory.h"
#include "core/device/ADMServiceInfo.h"
#include "core/device/tests/DMScriptedChannel.h"
#include "foundation/clock.h"
#include "testsupport/fake_usb.h"
#include "testsupport/main_loop.h"
#include "usb/registry.h"

using foundation::Data;
using foundation::Date;
using foundation::Dictionary;

namespace {

Data bytesOf(const std::string& text) { return Data(text.begin(), text.end()); }

// A USB printer behind its bulk pipes: what the host wrote to it, what it
// has for the host, how much more it takes before it stops accepting, and
// whether it is still plugged in. Its waits go through foundation's clock.
struct StandInPrinter {
  std::mutex lock;
  // Signalled when bytes arrive for the host and when the device is unplugged, the events a
  // waiting pipe has to notice.
  std::condition_variable changed;
  std::string written;
  std::string pending;  // for the host's reads
  // SIZE_MAX stands for no limit and is never counted down. Any other value is the number of bytes
  // still taken before writes stall.
  std::size_t accepts = SIZE_MAX;
  bool unplugged = false;
  bool bidirectional = true;
  int claimed = 0;  // pipes open now
  std::string endpoints;  // the endpoints of the last claimed interface, "out 01 in 82"

  void send(const std::string& bytes) {
    std::lock_guard guard(lock);
    pending += bytes;
    changed.notify_all();
  }
  void unplug() {
    std::lock_guard guard(lock);
    unplugged = true;
    changed.notify_all();
  }
  std::string receivedBytes() {
    std::lock_guard guard(lock);
    return written;
  }
  int claims() {
    std::lock_guard guard(lock);
    return claimed;
  }
};

// A pipe's lifetime stands for the claim on the interface: the constructor counts it and the
// destructor gives it back. That lets the tests see from claims() whether a channel has really let
// go.
class StandInPipe final : public usb::PrinterPipe {
 public:
  explicit StandInPipe(std::shared_ptr<StandInPrinter> printer) : printer_(std::move(printer)) {
    std::lock_guard guard(printer_->lock);
    ++printer_->claimed;
  }
  ~StandInPipe() override {
    std::lock_guard guard(printer_->lock);
    --printer_->claimed;
  }
  bool canRead() const override { return printer_->bidirectional; }
  // Waits only while the printer takes nothing at all, then takes what fits. With 4 bytes accepted
  // and 10 offered it returns 4 with ETIMEDOUT, and the next write waits out its whole time and
  // returns 0.
  usb::BulkTransfer write(const std::uint8_t* bytes, std::size_t length, unsigned milliseconds) override {
    std::unique_lock guard(printer_->lock);
    // Taken from the replaceable clock, so under a manual clock the wait runs in that clock's
    // time.
    Date deadline = foundation::currentClock().now().addingTimeInterval(milliseconds / 1000.0);
    while (!printer_->unplugged && printer_->accepts == 0)
      if (!foundation::currentClock().waitUntil(printer_->changed, guard, deadline)) return {0, ETIMEDOUT};
    // Checked again after the wait, because unplugging is one of the things that end it.
    if (printer_->unplugged) return {0, ENODEV};
    std::size_t n = std::min(length, printer_->accepts);
    if (printer_->accepts != SIZE_MAX) printer_->accepts -= n;
    printer_->written.append(reinterpret_cast<const char*>(bytes), n);
    // A short write is reported as a timeout along with its count, so the caller knows how much
    // got through.
    return {n, n < length ? ETIMEDOUT : 0};
  }
  // Returns as soon as there is anything, without filling the buffer: "abc" pending and 10 asked
  // for gives 3 bytes and no error. Bytes beyond the length stay for the next read.
  usb::BulkTransfer read(std::uint8_t* buffer, std::size_t length, unsigned milliseconds) override {
    std::unique_lock guard(printer_->lock);
    Date deadline = foundation::currentClock().now().addingTimeInterval(milliseconds / 1000.0);
    while (!printer_->unplugged && printer_->pending.empty())
      if (!foundation::currentClock().waitUntil(printer_->changed, guard, deadline)) return {0, ETIMEDOUT};
    // Unplugging wins over pending bytes, so data not yet fetched is lost with the device.
    if (printer_->unplugged) return {0, ENODEV};
    std::size_t n = std::min(length, printer_->pending.size());
    std::memcpy(buffer, printer_->pending.data(), n);
    printer_->pending.erase(0, n);
    return {n, 0};
  }

 private:
  std::shared_ptr<StandInPrinter> printer_;
};

// The fake sysfs tree's registry, whose printer interfaces lead to the
// stand-in printer.
class StandInRegistry final : public usb::Registry {
 public:
  // The usbfs path can lead nowhere because makePrinterPipe below opens no device node.
  StandInRegistry(std::string root, std::shared_ptr<StandInPrinter> printer)
      : Registry(std::move(root), "/nowhere"), printer_(std::move(printer)) {}

 protected:
  // Replaces only the last step. Finding the device and choosing its interface remain the work of
  // the real registry, and the text kept here shows which interface it chose.
  std::unique_ptr<usb::PrinterPipe> makePrinterPipe(const usb::PrinterInterface& interface,
                                                    const std::string&) const override {
    char text[32];
    // The number is decimal and the endpoints are two hex digits, so interface 2 with 0x03 and
    // 0x84 gives "2 out 03 in 84". A missing endpoint prints as 00.
    std::snprintf(text, sizeof text, "%u out %02x in %02x", interface.number, interface.bulkOut.value_or(0),
                  interface.bulkIn.value_or(0));
    {
      // The lock must be released before the pipe is made, since the pipe's constructor takes the
      // same mutex, which is not recursive, and would hang.
      std::lock_guard guard(printer_->lock);
      printer_->endpoints = text;
    }
    return std::make_unique<StandInPipe>(printer_);
  }

 private:
  std::shared_ptr<StandInPrinter> printer_;
};

class USBChannel : public ::testing::Test {
 protected:
  void SetUp() override {
    sysfs.add({.name = "1-4", .bus = 1, .device = 5, .portPath = "4", .vendorID = 0x0a5f, .productID = 0x00d1,
               .manufacturer = "QX", .product = "Office 100", .serial = "CN1"});
    sysfs.addInterface("1-4:1.0");                        // a scanner interface
    sysfs.addPrinterInterface("1-4:1.1", 1, 0x02, 0x00);  // one-way
    sysfs.addPrinterInterface("1-4:1.2", 2, 0x03, 0x84);  // bidirectional: the one taken
    // This device gets no interfaces and serves as the one that cannot be opened.
    sysfs.add({.name = "1-5", .bus = 1, .device = 6, .portPath = "5", .vendorID = 0x0a5f, .productID = 0x00d2});
    usb::Registry::setShared(std::make_shared<StandInRegistry>(sysfs.root(), printer));
  }
  void TearDown() override {
    // One test installs a manual clock. Left in place, it would govern the waits of the tests that
    // follow.
    foundation::setCurrentClock(nullptr);
    usb::Registry::setShared(nullptr);
  }

  // Returns the channel unopened, so each test decides when the interface is claimed. Delegate
  // calls are delivered on the main run loop, so tests must run that loop to see them.
  std::shared_ptr<IDMDuplexDataChannelBase> channelAt(std::int64_t location, const std::string& name = "Print") {
    auto info = ADMServiceInfo::serviceInfoWithSpec(
        Dictionary{{kConnectionTypeProp, "USB"}, {kParamsProp, Dictionary{{"USBLocationID", location}}}});
    auto channel = factory->newDuplexDataChannelWithServiceInfo(info, name);
    if (channel) {
      channel->setDelegate(delegate);
      channel->scheduleInRunLoop(foundation::RunLoop::main(), foundation::kDefaultRunLoopMode);
    }
    return channel;
  }

  testsupport::FakeUSBSysfs sysfs;
  std::shared_ptr<StandInPrinter> printer = std::make_shared<StandInPrinter>();
  std::shared_ptr<ADMDataChannelFactory> factory = ADMDataChannelFactory::create();
  std::shared_ptr<DMRecordingChannelDelegate> delegate = std::make_shared<DMRecordingChannelDelegate>();
};

TEST_F(USBChannel, OpensOnThePrinterInterfaceAndIsCountedAsUSB) {
  auto tracker = ADMDataChannelFactory::channelsTrackerWithChannelType(kDMChannelTypeUSB);
  // The tracker belongs to the channel type and not to this test, so the checks compare against
  // the count at the start.
  const std::uint64_t before = tracker->numberOfOpenedChannels();
  auto channel = channelAt(0x01400000);
  ASSERT_TRUE(channel);
  EXPECT_EQ(printer->claims(), 0);  // made unopened
  ASSERT_TRUE(channel->open());
  EXPECT_EQ(printer->claims(), 1);
  // The bidirectional interface is chosen over the one-way interface 1 that comes before it.
  EXPECT_EQ(printer->endpoints, "2 out 03 in 84");
  EXPECT_EQ(channel->maxWritePacketSize(), 16384u);
  // The count changes by way of the main loop, so it has to be awaited and cannot be checked right
  // after open.
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return tracker->numberOfOpenedChannels() == before + 1; }));

  Data hello = bytesOf("hello");
  Dictionary error;
  ASSERT_TRUE(channel->writeData(&hello, 5, &error));
  EXPECT_EQ(printer->receivedBytes(), "hello");
  printer->send("world");
  Data answer;
  ASSERT_TRUE(channel->readDataOfLength(&answer, 5, 5, &error));
  EXPECT_EQ(answer, bytesOf("world"));
  channel->close();
  EXPECT_EQ(printer->claims(), 0);  // the interface is let go
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return tracker->numberOfOpenedChannels() == before; }));

  // Opened again, the same channel claims the interface again.
  ASSERT_TRUE(channel->open());
  EXPECT_EQ(printer->claims(), 1);
  channel->close();
}

TEST_F(USBChannel, OpenFailures) {
  // No printer interface, no device at the location, a channel name the
  // printer interface does not carry.
  for (auto [location, name] : {std::pair<std::int64_t, const char*>{0x01500000, "Print"},
                                {0x01900000, "Print"},
                                {0x01400000, "Scan"}}) {
    auto channel = channelAt(location, name);
    ASSERT_TRUE(channel) << location;
    // The factory makes a channel in all three cases, and the failure only shows when it is
    // opened.
    EXPECT_FALSE(channel->open()) << location << " " << name;
    EXPECT_FALSE(channel->isOpened());
  }
  EXPECT_EQ(printer->claims(), 0);
}

TEST_F(USBChannel, AStalledDeviceEndsTransfersAtTheirLimit) {
  auto channel = channelAt(0x01400000);
  ASSERT_TRUE(channel && channel->open());
  // Nothing in the test moves this clock, yet 5 seconds pass on it below: it advances by itself
  // when something waits. The limits are therefore tested without spending the real time.
  auto clock = std::make_shared<foundation::ManualClock>(Date::now(), true);
  foundation::setCurrentClock(clock);
  printer->send("abc");
  Data data;
  Dictionary error;
  // Up to 10 bytes means that 3 are enough, so this succeeds with what is there.
  EXPECT_TRUE(channel->readDataUpToLength(&data, 10, 5, &error));
  EXPECT_EQ(data, bytesOf("abc"));
  printer->send("def");
  data.clear();
  Date before = clock->now();
  // Here all 10 bytes are required. The 3 that came are kept in the buffer, but the read runs to
  // its limit and fails.
  EXPECT_FALSE(channel->readDataOfLength(&data, 10, 5, &error));
  EXPECT_GE(clock->now().timeIntervalSince(before), 5.0);
  EXPECT_EQ(data, bytesOf("def"));
  // Code 1 is the time limit, with 3 bytes processed. The state is 1 for the failed reads in these
  // tests and 2 for the failed write below.
  EXPECT_EQ(error, (Dictionary{{kDMErrorCode, 1}, {kDMDataChannelProcessedDataLength, 3}, {kDMDataChannelState, 1}}));

  // A device that takes 4 bytes and then no more.
  {
    std::lock_guard guard(printer->lock);
    // Set under the lock because the pipe reads and lowers it under the same lock.
    printer->accepts = 4;
  }
  Data out = bytesOf("0123456789");
  EXPECT_FALSE(channel->writeData(&out, 2.5, &error));
  // The 4 bytes taken before the stall are counted, so a caller can tell where to resume.
  EXPECT_EQ(error, (Dictionary{{kDMErrorCode, 1}, {kDMDataChannelProcessedDataLength, 4}, {kDMDataChannelState, 2}}));
  // Running into a limit does not close the channel.
  EXPECT_TRUE(channel->isOpened());
  channel->close();
}

TEST_F(USBChannel, ScheduledTransfersDeliverBlocksInOrder) {
  // Three full packets of 16384 bytes plus 5 make 49157, so the last block is a short one.
  const std::size_t size = 3 * 16384 + 5;
  auto channel = channelAt(0x01400000);
  ASSERT_TRUE(channel && channel->open());
  // Scheduled before the write and with nothing to read yet, so the two transfers overlap.
  ASSERT_TRUE(channel->scheduleReadDataOfLength(size, 10));
  std::string out(size, '\0');
  // 251 does not divide 16384, so the blocks start at different values (0, 69, 138, 207) and a
  // swapped pair would show in the comparison.
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>(i % 251);
  ASSERT_TRUE(channel->scheduleWriteData(std::make_shared<const Data>(bytesOf(out)), 10));
  // The first read cannot have finished, as the printer has sent nothing. The second one is
  // refused, and the delegate also hears of it, with code 4.
  EXPECT_FALSE(channel->scheduleReadDataOfLength(1, 10));  // while both run
  EXPECT_TRUE(delegate->has("fail 4/1"));
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return delegate->has("finish write"); }));
  printer->send(out);  // the device answers what it got
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return delegate->has("finish read"); }));
  EXPECT_EQ(printer->receivedBytes(), out);
  EXPECT_EQ(std::string(delegate->bytes.begin(), delegate->bytes.end()), out);
  std::uint64_t written = 0;
  // Each "wrote" call carries the size of one piece after its six-character prefix. The pieces
  // have to add up to the whole, with none reported twice.
  for (const std::string& call : delegate->calls())
    if (call.rfind("wrote ", 0) == 0) written += std::stoull(call.substr(6));
  EXPECT_EQ(written, size);

  // A synchronous read goes to the running worker and waits for it.
  printer->send("xyz");
  Data data;
  Dictionary error;
  EXPECT_TRUE(channel->readDataUpToLength(&data, 10, 5, &error));
  EXPECT_EQ(data, bytesOf("xyz"));
  channel->close();
}

TEST_F(USBChannel, UnpluggingAndClosingEndTransfers) {
  {
    // Unplugged mid-read: the connection is gone (code 3).
    auto channel = channelAt(0x01400000);
    ASSERT_TRUE(channel && channel->open());
    printer->send("ab");
    std::thread unplug([&] {
      // Gives the read time to take "ab" and start waiting. Unplugged earlier, the pipe would
      // return ENODEV before handing over those bytes, and the processed length would be 0.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      printer->unplug();
    });
    Data data;
    Dictionary error;
    EXPECT_FALSE(channel->readDataOfLength(&data, 10, 5, &error));
    unplug.join();
    EXPECT_EQ(error, (Dictionary{{kDMErrorCode, 3}, {kDMDataChannelProcessedDataLength, 2}, {kDMDataChannelState, 1}}));
    channel->close();
  }
  {
    std::lock_guard guard(printer->lock);
    // The printer is shared by the whole test, so it is plugged in again for the second part.
    printer->unplugged = false;
  }
  {
    // Closed from another thread: a synchronous read on the calling thread
    // and a scheduled read on the worker both end with code 3.
    auto channel = channelAt(0x01400000);
    auto other = channelAt(0x01400000);
    ASSERT_TRUE(channel && channel->open());
    ASSERT_TRUE(other && other->open());
    // The limits of 1000 seconds are far longer than the test should run, so only closing can end
    // these two reads.
    ASSERT_TRUE(other->scheduleReadDataWithTimeout(1000));
    Dictionary error;
    bool answered = true;
    std::thread reader([&] {
      Data data;
      // The result and the error are written on this thread and looked at only after the join.
      answered = channel->readDataOfLength(&data, 10, 1000, &error);
    });
    // Lets both reads get under way, so that closing interrupts waits that have already begun.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    channel->close();
    other->close();
    reader.join();
    EXPECT_FALSE(answered);
    EXPECT_EQ(error.get(kDMErrorCode).integerValue(), 3);
    // The recording delegate is shared, and this failure is that of the scheduled read on the
    // second channel.
    ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return delegate->has("fail 3/1"); }));
    // Both channels gave up their claims, although each was closed in the middle of a read.
    EXPECT_EQ(printer->claims(), 0);
  }
}

TEST_F(USBChannel, AOneWayPrinterTakesDataAndHasNothingToRead) {
  // Set before opening, so the channel finds a pipe that cannot be read.
  printer->bidirectional = false;
  auto channel = channelAt(0x01400000);
  ASSERT_TRUE(channel && channel->open());
  Data data;
  Dictionary error;
  EXPECT_FALSE(channel->readDataUpToLength(&data, 10, 1, &error));
  // A code of its own, so a caller can tell a printer without a back channel from one that is
  // merely silent (1) or gone (3).
  EXPECT_EQ(error.get(kDMErrorCode).integerValue(), 7);
  EXPECT_TRUE(channel->isOpened());  // the provider stays open
  Data out = bytesOf("job");
  EXPECT_TRUE(channel->writeData(&out, 1, &error));
  EXPECT_EQ(printer->receivedBytes(), "job");
  channel->close();
}

TEST(USBPrinterInterface, TakenFromSysfs) {
  testsupport::FakeUSBSysfs sysfs;
  sysfs.add({.name = "1-4", .bus = 1, .device = 5, .portPath = "4"});
  // The arguments after the name are the interface number, the out endpoint and the in endpoint,
  // with 0 for an endpoint that does not exist.
  sysfs.addPrinterInterface("1-4:1.0", 0, 0x01, 0);     // one-way
  sysfs.addPrinterInterface("1-4:1.1", 1, 0x02, 0x81);  // bidirectional
  // Its address also marks an in endpoint, so only the type file keeps it from being taken instead
  // of 0x81.
  testsupport::makeDirectories(sysfs.root() + "/1-4:1.1/ep_83");
  testsupport::writeFile(sysfs.root() + "/1-4:1.1/ep_83/type", "Interrupt\n");  // not a bulk endpoint
  testsupport::writeFile(sysfs.root() + "/1-4:1.1/ep_83/bEndpointAddress", "83\n");
  sysfs.add({.name = "1-5", .bus = 1, .device = 6, .portPath = "5"});
  // With no bidirectional interface to prefer, the one-way one is expected.
  sysfs.addPrinterInterface("1-5:1.0", 0, 0x01, 0);
  sysfs.add({.name = "1-6", .bus = 1, .device = 7, .portPath = "6"});
  sysfs.addPrinterInterface("1-6:1.0", 0, 0, 0x81);  // nothing to write to
  // Has no interface at all, which matches the empty last case.
  sysfs.add({.name = "1-7", .bus = 1, .device = 8, .portPath = "7"});

  testsupport::TempDir usbfs;  // no device nodes: nothing can be claimed
  usb::Registry registry(sysfs.root(), usbfs.path());
  auto nodes = registry.devices();
  // The cases below are matched by index, so they rely on the devices being listed in name order,
  // from 1-4 to 1-7.
  ASSERT_TRUE(nodes && nodes->size() == 4);
  struct Case {
    std::optional<std::uint8_t> number, out, in;
  };
  // On the first device interface 1 wins over the one-way interface 0. The third is still found
  // without an out endpoint, and an empty number means that no interface is expected.
  const Case cases[] = {{1, 0x02, 0x81}, {0, 0x01, std::nullopt}, {0, std::nullopt, 0x81}, {}};
  for (std::size_t i = 0; i < 4; ++i) {
    auto found = registry.printerInterface((*nodes)[i]);
    EXPECT_EQ(found.has_value(), cases[i].number.has_value()) << i;
    if (!found) continue;
    EXPECT_EQ(found->number, cases[i].number) << i;
    EXPECT_EQ(found->bulkOut, cases[i].out) << i;
    EXPECT_EQ(found->bulkIn, cases[i].in) << i;
    // Finding an interface only reads sysfs, while opening a pipe needs a device node, so it fails
    // even for the complete interfaces.
    EXPECT_FALSE(registry.openPrinterPipe((*nodes)[i])) << i;
  }
}

}  // namespace
