// An AvahiPoll over a run loop: Avahi's watches become descriptor sources
// and its timeouts timers of the run loop of the thread that makes the poll.
#pragma once

#include <avahi-common/watch.h>

#include <memory>

#include "foundation/run_loop.h"

// Contract: made, used and destroyed on the run loop's own thread, as the
// Avahi client that uses it; destroy the client first (it frees its watches
// and timeouts). Callbacks run from that run loop in the default mode.
class DMRunLoopAvahiPoll {
 public:
  explicit DMRunLoopAvahiPoll(std::shared_ptr<foundation::RunLoop> runLoop);
  ~DMRunLoopAvahiPoll();
  DMRunLoopAvahiPoll(const DMRunLoopAvahiPoll&) = delete;
  DMRunLoopAvahiPoll& operator=(const DMRunLoopAvahiPoll&) = delete;

  const AvahiPoll* poll() const { return &poll_; }

 private:
  AvahiPoll poll_{};
  std::shared_ptr<foundation::RunLoop> runLoop_;
};
