// The at-exit wait for USB channels.
#include "legacyshortcuts/Harrowel/TVKUSBChannelsWait.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "core/device/ADMConnectionProvider.h"
#include "core/device/ADMDataChannelFactory.h"
#include "foundation/key_value.h"
#include "foundation/operation_queue.h"
#include "foundation/strings.h"
#include "foundation/user_defaults.h"
#include "legacyshortcuts/KWBLog.h"

namespace {

std::shared_ptr<IDMChannelsTracker>& usbTracker() {
  // Allocated once and never deleted, so the pointer is still valid in the at-exit handler,
  // whatever static objects have been destroyed by then.
  static auto* tracker = new std::shared_ptr<IDMChannelsTracker>;
  return *tracker;
}

}  // namespace

double TVKTimeLimitSetting(const char* key, double fallback) {
  const foundation::Value given = foundation::UserDefaults::standard().objectForKey(key);
  const double seconds = given.isNull() ? 0 : given.doubleValue(0);
  // A missing, zero, negative or non-numeric setting gives the fallback, as does a million or
  // more: "5" gives 5, while -1 gives the fallback.
  return seconds > 0 && seconds < 1e6 ? seconds : fallback;
}

// True means the count reached 0; false means the time ran out or the tracker cannot be observed,
// in which case there is no wait at all.
bool TVKWaitForChannelsToClose(const std::shared_ptr<IDMChannelsTracker>& tracker, double limit) {
  if (!tracker || tracker->numberOfOpenedChannels() == 0) return true;
  auto observed = std::dynamic_pointer_cast<ADMChannelsTrackerImp>(tracker);
  if (!observed || !observed->helper()) return false;
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    bool closed = false;
  };
  // Shared with the observer's closure, so the lock and flag live as long as either side needs
  // them.
  auto state = std::make_shared<State>();
  foundation::KeyValueObservation observation;
  // Observations of the count live on the tracker's queue, as its changes do.
  auto onTrackerQueue = [&](std::function<void()> fn) {
    auto operation = foundation::Operation::block(std::move(fn));
    observed->helper()->queue().addOperation(operation);
    // Waiting here lets the blocks refer to this function's local variables, and makes sure the
    // observation is in place before the wait starts.
    operation->waitUntilFinished();
  };
  onTrackerQueue([&] {
    // The initial report covers a channel that closes between the check at the top and this point;
    // with changes alone that close would be missed.
    observation = observed->observe("numberOfOpenedChannels",
                                    foundation::ObservingOptions::New | foundation::ObservingOptions::Initial,
                                    [state](const foundation::KeyValueChange& change) {
                                      // The default of -1 keeps a value that is not an integer
                                      // from passing for a count of 0.
                                      if (change.newValue.integerValue(-1) != 0) return;
                                      std::lock_guard guard(state->mutex);
                                      state->closed = true;
                                      state->changed.notify_all();
                                    });
  });
  bool closed;
  {
    std::unique_lock lock(state->mutex);
    // The flag is tested before sleeping and after each wake-up, so an early close or a spurious
    // wake-up does no harm. A negative limit counts as 0.
    closed = state->changed.wait_for(lock, std::chrono::duration<double>(limit > 0 ? limit : 0),
                                     [&] { return state->closed; });
  }
  // Removed on the same queue before returning, also after a timeout.
  onTrackerQueue([&] { observation.reset(); });
  return closed;
}

void waitForUSBChannelsToClose() {
  const auto& tracker = usbTracker();
  if (!tracker || tracker->numberOfOpenedChannels() == 0) return;
  const double limit = TVKTimeLimitSetting(kTVKUSBChannelsCloseTimeLimitKey, kTVKDefaultUSBChannelsCloseTimeLimit);
  if (!TVKWaitForChannelsToClose(tracker, limit))
    KWBLog(4, foundation::format("%llu USB channels were still open when the process ended.",
                                 static_cast<unsigned long long>(tracker->numberOfOpenedChannels())));
}

void TVKRegisterUSBChannelsWait() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    usbTracker() = ADMDataChannelFactory::channelsTrackerWithChannelType(kDMChannelTypeUSB);
    // Everything the wait uses comes to life before the handler is
    // registered, so it is torn down only after the handler has run.
    if (auto tracker = std::dynamic_pointer_cast<ADMChannelsTrackerImp>(usbTracker()); tracker && tracker->helper()) {
      // The empty operation makes the queue do its first work now, ahead of the registration
      // below.
      auto operation = foundation::Operation::block([] {});
      tracker->helper()->queue().addOperation(operation);
      operation->waitUntilFinished();
    }
    // At exit, handlers and static destructors run in reverse order of registration, so what was
    // set up above outlasts this handler. call_once keeps the wait from being registered twice.
    std::atexit(waitForUSBChannelsToClose);
  });
}
