// A desktop notification service of the tests' own: it takes the name
// org.freedesktop.Notifications on a (private) session bus and records every
// notification it is sent, so that a test can see what a program told the
// user through the desktop.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class NotificationService {
 public:
  struct Notification {
    std::string application;
    std::string summary;
    std::string body;
    std::int32_t urgency = -1;  // the "urgency" hint, -1 when not given
  };

  // Serves on the bus at `address` (a private bus's, say DBusBus::address())
  // until destroyed; ok() once it holds the name.
  explicit NotificationService(const std::string& address);
  ~NotificationService();
  NotificationService(const NotificationService&) = delete;
  NotificationService& operator=(const NotificationService&) = delete;

  bool ok() const { return ok_; }
  std::vector<Notification> notifications() const;
  // Waits (bounded) until at least `count` notifications came.
  bool waitForCount(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

 private:
  void serve(const std::string& address);

  mutable std::mutex mutex_;
  std::vector<Notification> received_;
  std::atomic<bool> ok_{false};
  std::atomic<bool> stop_{false};
  std::atomic<bool> ready_{false};
  std::thread thread_;
};

}  // namespace testsupport
