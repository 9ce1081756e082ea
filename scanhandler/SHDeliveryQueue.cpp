// The queue of deliveries to other programs.
#include "scanhandler/SHDeliveryQueue.h"

#include <condition_variable>
#include <memory>
#include <mutex>

#include "foundation/dispatch.h"

namespace {

struct Deliveries {
  std::mutex mutex;
  std::condition_variable idle;
  int pending = 0;
  std::shared_ptr<foundation::DispatchQueue> queue = foundation::DispatchQueue::createSerial("com.qx.tolvane.deliveries");
};

Deliveries& deliveries() {
  static auto* d = new Deliveries;  // outlives every delivery of the process
  return *d;
}

}  // namespace

void SHDeliveryQueue::async(std::function<void()> delivery) {
  auto& d = deliveries();
  {
    std::lock_guard lock(d.mutex);
    ++d.pending;
  }
  d.queue->async([delivery = std::move(delivery)] {
    delivery();
    auto& d = deliveries();
    std::lock_guard lock(d.mutex);
    if (--d.pending == 0) d.idle.notify_all();
  });
}

bool SHDeliveryQueue::waitUntilIdle(std::chrono::milliseconds limit) {
  auto& d = deliveries();
  std::unique_lock lock(d.mutex);
  return d.idle.wait_for(lock, limit, [&] { return d.pending == 0; });
}
