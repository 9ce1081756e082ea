// The rule of the controllers that change what they observe: while they
// make a change themselves, the notices of one key path are dropped.
#pragma once

#include <functional>
#include <optional>
#include <string>

// Runs the block with `ignored` set to the key path, then puts back what it
// held before (so such runs nest); nothing without a block.
inline void SCRunIgnoringKeyPath(std::optional<std::string>& ignored, const std::string& keyPath,
                                 const std::function<void()>& block) {
  if (!block) return;
  auto previous = ignored;
  ignored = keyPath;
  block();
  ignored = previous;
}
