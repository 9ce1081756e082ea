// Deliveries to other programs (status reports, files shown in the file
// manager) run one after another off the main thread, so that a program that
// is slow to answer never holds up Tolvane; before it quits, Tolvane waits a
// little for the last ones.
#pragma once

#include <chrono>
#include <functional>

class SHDeliveryQueue {
 public:
  static void async(std::function<void()> delivery);
  // True when every delivery queued so far has ended within the limit.
  static bool waitUntilIdle(std::chrono::milliseconds limit);
};
