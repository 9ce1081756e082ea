// Per-thread release pools.
#include "foundation/release_pool.h"

#include <deque>
#include <utility>
#include <variant>

namespace foundation {

namespace detail {
struct ReleasePoolEntries {
  std::deque<std::variant<std::shared_ptr<const void>, std::function<void()>>> items;

  void releaseAll() {
    // What is released here may autorelease more into this same pool; the
    // loop takes that too.
    while (!items.empty()) {
      auto item = std::move(items.front());
      items.pop_front();
      if (auto* action = std::get_if<std::function<void()>>(&item); action && *action) (*action)();
    }
  }
};
}  // namespace detail

namespace {

thread_local ReleasePool* tlsInnermost = nullptr;

// What is autoreleased on a thread without a pool; released when the thread ends.
struct LastResortPool {
  detail::ReleasePoolEntries* entries = nullptr;
  ~LastResortPool() {
    if (!entries) return;
    entries->releaseAll();
    delete entries;
    entries = nullptr;
  }
};
thread_local LastResortPool tlsLastResort;

}  // namespace

// The entries are made on first use: most pools (one per run-loop pass)
// never hold anything.
ReleasePool::ReleasePool() : outer_(tlsInnermost) { tlsInnermost = this; }

ReleasePool::~ReleasePool() {
  drain();
  tlsInnermost = outer_;
}

void ReleasePool::drain() {
  if (entries_) entries_->releaseAll();
}

bool ReleasePool::isEmpty() const { return !entries_ || entries_->items.empty(); }

std::size_t ReleasePool::count() const { return entries_ ? entries_->items.size() : 0; }

bool ReleasePool::hasCurrentPool() { return tlsInnermost != nullptr; }

detail::ReleasePoolEntries& ReleasePool::innermostEntries() {
  if (ReleasePool* pool = tlsInnermost) {
    if (!pool->entries_) pool->entries_ = std::make_unique<detail::ReleasePoolEntries>();
    return *pool->entries_;
  }
  if (!tlsLastResort.entries) tlsLastResort.entries = new detail::ReleasePoolEntries;
  return *tlsLastResort.entries;
}

void ReleasePool::autorelease(std::shared_ptr<const void> object) {
  if (object) innermostEntries().items.emplace_back(std::move(object));
}

void ReleasePool::autoreleaseAction(std::function<void()> action) {
  if (action) innermostEntries().items.emplace_back(std::move(action));
}

}  // namespace foundation
