// What the page model's tests share: a temporary home, the application's
// string tables as the main bundle, debug logging into a recorder the tests
// read, and small image helpers.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "imaging/bitmap.h"

namespace editing_test {

// The log lines written since the last call (flushed first).
std::vector<std::string> takeLogLines();
// True when one of the lines holds `text`.
bool logged(const std::vector<std::string>& lines, const std::string& text);

// Runs the block as one user event: one pass of the current thread's run
// loop, at whose end the undo manager closes the event's undo group.
void runAsOneEvent(std::function<void()> block);

// A bitmap whose every pixel differs: each sample a function of (x, y, c).
imaging::Bitmap numbered(int width, int height, imaging::PixelFormat format, int bits = 8);

}  // namespace editing_test
