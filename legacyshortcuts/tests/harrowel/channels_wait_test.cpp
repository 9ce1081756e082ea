// Harrowel's wait for USB channels at its end, driven by the connection
// notifications that Core's providers post: it returns once the count is
// back at 0, and at its deadline while a channel stays open.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "core/device/ADMConnectionProvider.h"
#include "core/device/ADMDataChannelFactory.h"
#include "foundation/notification_center.h"
#include "legacyshortcuts/Harrowel/TVKUSBChannelsWait.h"
#include "testsupport/testsupport.h"

using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// Posts USB open and close notifications by hand, so the tracker's count moves without a device.
// The test waits for the count after opening channels, before it relies on it, and closes whatever
// it opened, ending at 0 as it began.
void post(const char* name) {
  foundation::NotificationCenter::defaultCenter().postNotificationName(
      name, nullptr, foundation::PropertyDictionary{{kDMChannelTypeKey, kDMChannelTypeUSB}});
}

TEST(HarrowelChannelsWait, ReturnsWhenTheLastChannelClosesAndAtTheDeadlineOtherwise) {
  auto tracker = ADMDataChannelFactory::channelsTrackerWithChannelType(kDMChannelTypeUSB);
  ASSERT_TRUE(tracker);
  ASSERT_EQ(tracker->numberOfOpenedChannels(), 0u);
  EXPECT_TRUE(TVKWaitForChannelsToClose(tracker, 30)) << "nothing open: at once";

  post(kDMConnectionDidOpenNotification);
  post(kDMConnectionDidOpenNotification);
  // The count has to be 2 before the wait starts; at 0 the wait would return at once.
  ASSERT_TRUE(testsupport::waitUntil([&] { return tracker->numberOfOpenedChannels() == 2; }, seconds(10)));
  // The 60 second deadline lies well beyond the 10 seconds allowed below, so a ready future means
  // that the channels closed.
  auto waiting = std::async(std::launch::async, [&] { return TVKWaitForChannelsToClose(tracker, 60); });
  post(kDMConnectionDidCloseNotification);
  EXPECT_EQ(waiting.wait_for(milliseconds(200)), std::future_status::timeout) << "one channel is still open";
  post(kDMConnectionDidCloseNotification);
  ASSERT_EQ(waiting.wait_for(seconds(10)), std::future_status::ready);
  EXPECT_TRUE(waiting.get());

  post(kDMConnectionDidOpenNotification);
  ASSERT_TRUE(testsupport::waitUntil([&] { return tracker->numberOfOpenedChannels() == 1; }, seconds(10)));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(TVKWaitForChannelsToClose(tracker, 0.3));
  // The deadline is 0.3 seconds, or 300 ms; the check grants 10 ms for timer rounding.
  EXPECT_GE(std::chrono::steady_clock::now() - started, milliseconds(290));
  post(kDMConnectionDidCloseNotification);
  ASSERT_TRUE(testsupport::waitUntil([&] { return tracker->numberOfOpenedChannels() == 0; }, seconds(10)));
}

}  // namespace
