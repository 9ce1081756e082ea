// Channel trackers: per connection-provider channel type, the number of open
// connections (counted from the connection notifications), blocking of new
// opens, and a wait until all have closed. One tracker per type, process-wide.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/key_value.h"
#include "foundation/notification_center.h"
#include "foundation/operation_queue.h"

class IDMChannelsTracker {
 public:
  virtual ~IDMChannelsTracker();
  // Answers YES once the count is 0 (at least 1.0 s after it was last seen
  // at 0), at once when it is 0 or another thread waits.
  virtual bool waitForAllChannelsClosed() = 0;
  // Takes the tracker out of the registry; the next request makes a new one.
  virtual void invalidate() = 0;
  virtual bool shouldBlockChannelsOpening() const = 0;
  virtual void setShouldBlockChannelsOpening(bool block) = 0;
  virtual const std::string& channelType() const = 0;
  virtual std::uint64_t numberOfOpenedChannels() const = 0;
};

class ADMChannelsTrackerImp;

// Observes the connection notifications for its tracker; the blocks run on
// an operation queue of its own, one at a time.
class ADMChannelsTrackerHelper {
 public:
  explicit ADMChannelsTrackerHelper(std::weak_ptr<ADMChannelsTrackerImp> tracker);
  ~ADMChannelsTrackerHelper();
  ADMChannelsTrackerHelper(const ADMChannelsTrackerHelper&) = delete;
  ADMChannelsTrackerHelper& operator=(const ADMChannelsTrackerHelper&) = delete;

  foundation::OperationQueue& queue() { return queue_; }
  // Removes both observers and forgets the tracker.
  void detach();

 private:
  std::weak_ptr<ADMChannelsTrackerImp> tracker_;
  foundation::ObserverToken openObserver_;
  foundation::ObserverToken closeObserver_;
  foundation::OperationQueue queue_;
};

// Contract.
// - The count changes only on the helper's queue, through its observable
//   setter ("numberOfOpenedChannels"), so observers of the key are notified
//   on that queue's thread. Observations of the key are added and removed
//   there too.
// - The registry's lock is safe from any thread; every provider open asks it.
class ADMChannelsTrackerImp final : public foundation::Object,
                                    public IDMChannelsTracker,
                                    public foundation::KeyValueObserver {
 public:
  // The tracker of the type, made and registered on first request; none for
  // an empty type.
  static std::shared_ptr<ADMChannelsTrackerImp> channelsTrackerWithChannelType(const std::string& type);
  // Whether the registered tracker of the type blocks opens (NO without one).
  static bool shouldBlockOpenChannelWithType(const std::string& type);
  // None for an empty type; not registered (channelsTrackerWithChannelType does that).
  static std::shared_ptr<ADMChannelsTrackerImp> initWithChannelType(const std::string& type);

  ADMChannelsTrackerImp() = default;
  ~ADMChannelsTrackerImp() override;

  const foundation::KeyValueClass& keyValueClass() const override;

  bool waitForAllChannelsClosed() override;
  void invalidate() override;
  bool shouldBlockChannelsOpening() const override { return shouldBlock_.load(); }
  void setShouldBlockChannelsOpening(bool block) override { shouldBlock_.store(block); }
  const std::string& channelType() const override { return channelType_; }
  std::uint64_t numberOfOpenedChannels() const override { return count_.load(); }
  void setNumberOfOpenedChannels(std::uint64_t count);
  bool waitingForClose() const { return waitingForClose_.load(); }

  void observeValueForKeyPath(const std::string& keyPath, foundation::Object* object,
                              const foundation::KeyValueChange& change,
                              const foundation::ObservationContext& context) override;

  ADMChannelsTrackerHelper* helper() const { return helper_.get(); }

 private:
  void onQueue(std::function<void()> fn);

  std::string channelType_;
  std::unique_ptr<ADMChannelsTrackerHelper> helper_;
  std::mutex closeLock_;
  std::condition_variable closeCondition_;
  std::atomic<std::uint64_t> count_{0};
  std::atomic<bool> shouldBlock_{false};
  std::atomic<bool> waitingForClose_{false};
};
