// Pages prepared side by side and handed on strictly in page order: the
// writers compress, render or recognise several pages at once on the imaging
// layer's threads, while the document takes them one at a time, first page
// first. At most `threads` pages are prepared or waiting at once, so memory
// stays bounded by that many pages.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>

#include "imaging/detail/thread_pool.h"

namespace scanoutput_detail {

// prepare(i) runs for each page (stop() asked before each); commit(i, value)
// runs one page at a time, in page order, once page i is prepared. A
// prepare that answers nothing, a commit that answers false or a stop ends
// the run: no page after it is prepared or committed. True when every page
// was committed.
template <class T>
bool forEachPageInOrder(std::size_t count, unsigned threads, const std::function<bool()>& stop,
                        const std::function<std::optional<T>(std::size_t)>& prepare,
                        const std::function<bool(std::size_t, T&)>& commit) {
  std::mutex mutex;
  std::condition_variable turn;
  std::size_t next = 0;
  bool ended = false;
  auto hasEnded = [&] {
    std::lock_guard lock(mutex);
    return ended;
  };
  // Indexes are claimed in increasing order, so every page before one that
  // waits for its turn is being worked on: the turns always come.
  imaging::detail::parallelFor(count, threads, [&](std::size_t i) {
    std::optional<T> value;
    if (!hasEnded() && !(stop && stop())) value = prepare(i);
    std::unique_lock lock(mutex);
    turn.wait(lock, [&] { return next == i; });
    if (!ended && (!value || !commit(i, *value))) ended = true;
    ++next;
    lock.unlock();
    turn.notify_all();
  });
  return !ended;
}

}  // namespace scanoutput_detail
