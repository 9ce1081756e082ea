// The worker threads that renders share: one pool per process, made on first
// use with a thread per core beside the caller's own.
#pragma once

#include <cstddef>
#include <functional>

namespace imaging::detail {

// The machine's cores (at least 1).
unsigned hardwareThreads();

// Runs body(i) for every i in [0, count) on at most `threads` threads, the
// calling thread included (0: all cores), and returns when all have run. Which
// thread runs which i is not fixed, so bodies must not depend on it. The first
// exception a body throws is rethrown here (indexes not yet begun may not run).
// Calls may nest: a caller always works through its own indexes itself.
void parallelFor(std::size_t count, unsigned threads, const std::function<void(std::size_t)>& body);

}  // namespace imaging::detail
