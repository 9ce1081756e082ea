// The connections' service thread: started once, joined at exit.
#include "ipc/detail/service_thread.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "foundation/run_loop.h"
#include "foundation/thread.h"
#include "foundation/timer.h"
#include "ipc/frame.h"

namespace ipc::detail {

namespace {

class ServiceThread {
 public:
  std::shared_ptr<foundation::RunLoop> runLoop(foundation::Error* error) {
    std::unique_lock guard(mutex_);
    if (loop_) return loop_;
    if (thread_.joinable()) {  // another caller is starting it
      started_.wait(guard, [this] { return loop_ != nullptr; });
      return loop_;
    }
    try {
      thread_ = std::thread([this] { body(); });
    } catch (const std::system_error& e) {
      if (error)
        *error = foundation::Error(kIPCErrorDomain, kIPCNoThread,
                                   {{foundation::kLocalizedDescriptionKey,
                                     std::string("The connections' thread cannot be started: ") + e.what()}});
      return nullptr;
    }
    started_.wait(guard, [this] { return loop_ != nullptr; });
    return loop_;
  }

  // At exit: the loop stops, its connections are let go with it, and the
  // thread is joined, unless exit was called on that very thread.
  ~ServiceThread() {
    std::shared_ptr<foundation::RunLoop> loop;
    {
      std::lock_guard guard(mutex_);
      if (!thread_.joinable()) return;
      stopping_ = true;
      loop = loop_;
    }
    loop->stop();
    if (thread_.get_id() == std::this_thread::get_id())
      thread_.detach();
    else
      thread_.join();
  }

 private:
  void body() {
    foundation::setCurrentThreadName("ipc.connections");
    auto loop = foundation::RunLoop::current();
    // Keeps the default mode from running dry while no connection is served.
    auto keepAlive = foundation::Timer::create(foundation::Date::distantFuture(), 0, false, [](foundation::Timer&) {});
    loop->addTimer(keepAlive, foundation::kDefaultRunLoopMode);
    {
      std::lock_guard guard(mutex_);
      loop_ = loop;
      started_.notify_all();
    }
    while (!stopping_) loop->runMode(foundation::kDefaultRunLoopMode, foundation::Date::distantFuture());
    keepAlive->invalidate();
  }

  std::mutex mutex_;
  std::condition_variable started_;
  std::thread thread_;
  std::shared_ptr<foundation::RunLoop> loop_;
  std::atomic<bool> stopping_{false};
};

ServiceThread& serviceThread() {
  static ServiceThread thread;
  return thread;
}

}  // namespace

std::shared_ptr<foundation::RunLoop> serviceRunLoop(foundation::Error* error) {
  return serviceThread().runLoop(error);
}

namespace {
struct OpenConnections {
  std::mutex lock;
  std::map<const void*, std::shared_ptr<void>> open;
};
// Never destroyed: connections still open at exit are not torn down while
// the process ends.
OpenConnections& openConnections() {
  static OpenConnections* connections = new OpenConnections;
  return *connections;
}
}  // namespace

void keepWhileOpen(const std::shared_ptr<void>& connection) {
  auto& all = openConnections();
  std::lock_guard guard(all.lock);
  all.open[connection.get()] = connection;
}

void letGo(const void* connection) {
  std::shared_ptr<void> last;  // may be the last reference: let go outside the lock
  auto& all = openConnections();
  std::lock_guard guard(all.lock);
  if (auto it = all.open.find(connection); it != all.open.end()) {
    last = std::move(it->second);
    all.open.erase(it);
  }
}

}  // namespace ipc::detail
