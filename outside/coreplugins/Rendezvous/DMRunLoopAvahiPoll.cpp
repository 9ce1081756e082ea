// Avahi's event loop interface over foundation's run loop.
#include "coreplugins/Rendezvous/DMRunLoopAvahiPoll.h"

#include <poll.h>
#include <sys/time.h>

#include <functional>

#include "foundation/run_loop_source.h"
#include "foundation/timer.h"

// Avahi's opaque types, defined by whoever provides the poll. Each is owned
// by a shared pointer that its run-loop item's callback also holds, so a
// free called from inside its own callback leaves it alive until the
// callback returns.
struct AvahiWatch {
  // Avahi holds only a raw pointer, so the watch keeps itself alive through this cycle until
  // watchFree() breaks it.
  std::shared_ptr<AvahiWatch> self;
  std::shared_ptr<foundation::RunLoopSource> source;
  AvahiWatchCallback callback = nullptr;
  void* userdata = nullptr;
  int fd = -1;
  // Set only while the callback runs; watchGetEvents() answers 0 at other times.
  AvahiWatchEvent happened = static_cast<AvahiWatchEvent>(0);
  bool freed = false;
};

struct AvahiTimeout {
  std::shared_ptr<AvahiTimeout> self;
  std::shared_ptr<foundation::Timer> timer;
  // Kept here because an update passes only the timeout, and arm() needs the loop to add a new
  // timer.
  std::shared_ptr<foundation::RunLoop> runLoop;
  AvahiTimeoutCallback callback = nullptr;
  void* userdata = nullptr;
  bool freed = false;
};

namespace {

// Only IN and OUT are passed on; a request for ERR or HUP alone becomes None.
foundation::DescriptorEvents toRunLoop(AvahiWatchEvent event) {
  foundation::DescriptorEvents events = foundation::DescriptorEvents::None;
  if (event & AVAHI_WATCH_IN) events = events | foundation::DescriptorEvents::Readable;
  if (event & AVAHI_WATCH_OUT) events = events | foundation::DescriptorEvents::Writable;
  return events;
}

// An Error from the run loop is reported as ERR; HUP is not produced.
AvahiWatchEvent toAvahi(foundation::DescriptorEvents events) {
  int event = 0;
  if (foundation::hasEvent(events, foundation::DescriptorEvents::Readable)) event |= AVAHI_WATCH_IN;
  if (foundation::hasEvent(events, foundation::DescriptorEvents::Writable)) event |= AVAHI_WATCH_OUT;
  if (foundation::hasEvent(events, foundation::DescriptorEvents::Error)) event |= AVAHI_WATCH_ERR;
  return static_cast<AvahiWatchEvent>(event);
}

foundation::RunLoop& loopOf(const AvahiPoll* api) { return *static_cast<foundation::RunLoop*>(api->userdata); }

AvahiWatch* watchNew(const AvahiPoll* api, int fd, AvahiWatchEvent event, AvahiWatchCallback callback,
                     void* userdata) {
  auto watch = std::make_shared<AvahiWatch>();
  watch->callback = callback;
  watch->userdata = userdata;
  watch->fd = fd;
  // The watch owns the source and the source owns the callback, so a strong pointer here would
  // keep all three alive for good.
  std::weak_ptr<AvahiWatch> weak = watch;
  watch->source = foundation::RunLoopSource::createForDescriptor(
      fd, toRunLoop(event), [weak](foundation::DescriptorEvents events) {
        // Holds the watch for the whole call: the callback may free it, and happened is still
        // written afterwards.
        std::shared_ptr<AvahiWatch> w = weak.lock();
        if (!w || w->freed) return;
        w->happened = toAvahi(events);
        w->callback(w.get(), w->fd, w->happened, w->userdata);
        w->happened = static_cast<AvahiWatchEvent>(0);
      });
  loopOf(api).addSource(watch->source, foundation::kDefaultRunLoopMode);
  watch->self = watch;
  return watch.get();
}

void watchUpdate(AvahiWatch* watch, AvahiWatchEvent event) { watch->source->setDescriptorEvents(toRunLoop(event)); }

AvahiWatchEvent watchGetEvents(AvahiWatch* watch) { return watch->happened; }

void watchFree(AvahiWatch* watch) {
  // The flag and the invalidation come before the release, since the watch may be destroyed when
  // this function returns.
  watch->freed = true;
  watch->source->invalidate();
  std::shared_ptr<AvahiWatch> last = std::move(watch->self);  // may be the last owner: released here
}

// Replaces any earlier timer, so at most one is pending; a null time leaves the timeout disarmed.
// A time of 100 s and 250000 µs becomes the date 100.25.
void arm(AvahiTimeout* timeout, const struct timeval* tv) {
  if (timeout->timer) timeout->timer->invalidate();
  timeout->timer.reset();
  if (!tv) return;
  // Avahi's times are wall-clock times (gettimeofday).
  foundation::Date when = foundation::Date::fromUnixTime(static_cast<double>(tv->tv_sec) + tv->tv_usec / 1e6);
  std::weak_ptr<AvahiTimeout> weak = timeout->self;
  timeout->timer = foundation::Timer::create(when, 0, false, [weak](foundation::Timer&) {
    std::shared_ptr<AvahiTimeout> t = weak.lock();
    if (!t || t->freed) return;
    // Cleared before the callback, which may update the timeout: clearing afterwards would drop
    // the timer just armed.
    t->timer.reset();  // expired: disabled until updated
    t->callback(t.get(), t->userdata);
  });
  timeout->runLoop->addTimer(timeout->timer, foundation::kDefaultRunLoopMode);
}

AvahiTimeout* timeoutNew(const AvahiPoll* api, const struct timeval* tv, AvahiTimeoutCallback callback,
                         void* userdata) {
  auto timeout = std::make_shared<AvahiTimeout>();
  timeout->callback = callback;
  timeout->userdata = userdata;
  timeout->runLoop = loopOf(api).shared_from_this();
  // Must precede arm(), which takes its weak pointer from self; otherwise the timer would find no
  // timeout and never call back.
  timeout->self = timeout;
  arm(timeout.get(), tv);
  return timeout.get();
}

void timeoutUpdate(AvahiTimeout* timeout, const struct timeval* tv) { arm(timeout, tv); }

void timeoutFree(AvahiTimeout* timeout) {
  timeout->freed = true;
  // The timer is null when the timeout was disarmed or has already expired.
  if (timeout->timer) timeout->timer->invalidate();
  std::shared_ptr<AvahiTimeout> last = std::move(timeout->self);
}

}  // namespace

DMRunLoopAvahiPoll::DMRunLoopAvahiPoll(std::shared_ptr<foundation::RunLoop> runLoop) : runLoop_(std::move(runLoop)) {
  // Taken from the member, as the parameter has been moved from. Avahi gets a raw pointer, which
  // stays valid because runLoop_ owns the loop as long as the poll exists.
  poll_.userdata = runLoop_.get();
  poll_.watch_new = watchNew;
  poll_.watch_update = watchUpdate;
  poll_.watch_get_events = watchGetEvents;
  poll_.watch_free = watchFree;
  poll_.timeout_new = timeoutNew;
  poll_.timeout_update = timeoutUpdate;
  poll_.timeout_free = timeoutFree;
}

DMRunLoopAvahiPoll::~DMRunLoopAvahiPoll() = default;
