// What the on-screen tests share: a private X server, a program started on
// it whose standard output the test reads, screenshots read as bitmaps, and
// the place of a window on the screen.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/geometry.h"
#include "imaging/image_file.h"
#include "testsupport/testsupport.h"

namespace lumiro::screen {

using std::chrono::seconds;

// A pixel's colour channels, 0-255.
struct RGB {
  unsigned r = 0, g = 0, b = 0;
  bool operator==(const RGB&) const = default;
};

// Grey pictures (a screen of greys may be written as one) give r = g = b.
inline RGB pixel(const imaging::Bitmap& bitmap, int x, int y) {
  if (bitmap.componentCount() < 3) return {bitmap.sample(x, y, 0), bitmap.sample(x, y, 0), bitmap.sample(x, y, 0)};
  return {bitmap.sample(x, y, 0), bitmap.sample(x, y, 1), bitmap.sample(x, y, 2)};
}

inline std::optional<imaging::Bitmap> readPNG(const std::string& path) {
  auto image = imaging::readImage(path);
  if (!image) return std::nullopt;
  return std::move(image->bitmap);
}

// The environment of the programs the tests start: in the sanitizer build
// the leak checker passes over fontconfig's caches (with whole stacks, so
// that every leak is seen with its library).
inline std::map<std::string, std::string> programEnvironment() {
  return {{"LSAN_OPTIONS", std::string("fast_unwind_on_malloc=0:suppressions=") + QX_SCREEN_LEAK_SUPPRESSIONS}};
}

// Where a menu lies in the area: the smallest rectangle holding the rows
// that are mostly white (light text on the dark window is not one, nor the
// light grey face of a sheet).
inline foundation::Rect menuExtent(const imaging::Bitmap& shot, const foundation::Rect& area) {
  int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
  for (int y = std::max(0, int(area.minY())); y < std::min(shot.height(), int(area.maxY())); ++y) {
    int first = -1, last = -1, n = 0;
    for (int x = std::max(0, int(area.minX())); x < std::min(shot.width(), int(area.maxX())); ++x) {
      const RGB p = pixel(shot, x, y);
      if (p.r < 250 || p.g < 250 || p.b < 250) continue;
      if (first < 0) first = x;
      last = x, ++n;
    }
    if (n < 80) continue;
    minX = std::min(minX, first), maxX = std::max(maxX, last), minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  return maxX < 0 ? foundation::Rect() : foundation::Rect(minX, minY, maxX - minX + 1, maxY - minY + 1);
}

// The bands of rows holding dark text ink inside the area, top to bottom,
// as (first row, row after the last).
inline std::vector<std::pair<int, int>> textRows(const imaging::Bitmap& shot, const foundation::Rect& area) {
  std::vector<std::pair<int, int>> bands;
  bool inBand = false;
  for (int y = int(area.minY()); y < int(area.maxY()); ++y) {
    bool ink = false;
    for (int x = int(area.minX()); x < int(area.maxX()) && !ink; ++x) {
      const RGB p = pixel(shot, x, y);
      ink = p.r < 120 && p.g < 120 && p.b < 120;
    }
    if (ink && !inBand) bands.push_back({y, y + 1});
    if (ink) bands.back().second = y + 1;
    inBand = ink;
  }
  return bands;
}

class ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x.ok()) GTEST_SKIP() << "no Xvfb on this machine";
  }

  // Starts the program on the X server, its output in the test's folder.
  testsupport::ChildProcess start(const std::vector<std::string>& argv,
                                  std::map<std::string, std::string> environment = {}) {
    testsupport::ChildProcess::Options options;
    options.environment = x.environment();
    for (auto& [key, value] : programEnvironment()) options.environment[key] = value;
    for (auto& [key, value] : environment) options.environment[key] = value;
    options.stdoutPath = dir / "out.txt";
    options.stderrPath = dir / "err.txt";
    return testsupport::ChildProcess(argv, options);
  }
  std::string output() const {
    return testsupport::fileExists(dir / "out.txt") ? testsupport::readFile(dir / "out.txt") : std::string();
  }
  bool waitForOutput(const std::string& text, std::chrono::milliseconds timeout = seconds(20)) const {
    return testsupport::waitUntil([&] { return output().find(text) != std::string::npos; }, timeout);
  }
  // How often the line occurs in the output.
  int lines(const std::string& line) const {
    std::istringstream in(output());
    int n = 0;
    for (std::string l; std::getline(in, l);) n += l == line;
    return n;
  }

  // The place of the button with this title in its window's content, from
  // the program's last line "button TITLE X Y WIDTH HEIGHT" about it.
  foundation::Rect reportedButton(const std::string& title) const {
    foundation::Rect place;
    std::istringstream in(output());
    for (std::string line; std::getline(in, line);) {
      const std::string prefix = "button " + title + " ";
      if (line.rfind(prefix, 0) != 0) continue;
      std::istringstream numbers(line.substr(prefix.size()));
      double x = 0, y = 0, w = 0, h = 0;
      numbers >> x >> y >> w >> h;
      place = foundation::Rect(x, y, w, h);
    }
    return place;
  }

  // The window's place on the screen, from the X server.
  foundation::Rect windowFrame(const std::string& id) const {
    auto shell = x.run({"xdotool", "getwindowgeometry", "--shell", id}).output;
    std::map<std::string, double> v;
    std::istringstream in(shell);
    for (std::string l; std::getline(in, l);)
      if (auto eq = l.find('='); eq != std::string::npos) v[l.substr(0, eq)] = std::atof(l.c_str() + eq + 1);
    return foundation::Rect(v["X"], v["Y"], v["WIDTH"], v["HEIGHT"]);
  }

  // Keeps a copy of a screenshot in QX_SCREENSHOT_DIR when that is set, to
  // look at.
  static void keepScreenshot(const imaging::Bitmap& shot, const std::string& name) {
    if (const char* keep = std::getenv("QX_SCREENSHOT_DIR"))
      imaging::writeImage(std::string(keep) + "/" + name, imaging::Image{shot, {}});
  }

  // The mapped window that has the keyboard, by xdotool.
  std::string focusedWindow() const {
    std::string id = x.run({"xdotool", "getwindowfocus"}).output;
    while (!id.empty() && (id.back() == '\n' || id.back() == ' ')) id.pop_back();
    return id;
  }

  // A tool tip's window on the screen (a mapped window of some size that is
  // not the program's window titled `windowTitle`), or none yet.
  // `accept` may pick among several such windows (by their place).
  std::optional<foundation::Rect> toolTipWindow(const std::string& windowTitle,
                                                const std::function<bool(const foundation::Rect&)>& accept = {}) const {
    std::istringstream children(x.run({"xwininfo", "-root", "-children"}).output);
    for (std::string line; std::getline(children, line);) {
      std::istringstream words(line);
      std::string id;
      words >> id;
      if (id.rfind("0x", 0) != 0 || line.find("\"" + windowTitle + "\"") != std::string::npos) continue;
      int w = 0, h = 0, left = 0, top = 0;
      const auto geometry = line.rfind(')');
      if (geometry == std::string::npos ||
          std::sscanf(line.c_str() + geometry + 1, " %dx%d+%d+%d", &w, &h, &left, &top) != 4 || w < 20 || h < 10)
        continue;
      if (accept && !accept(foundation::Rect(left, top, w, h))) continue;
      if (x.run({"xwininfo", "-id", id}).output.find("IsViewable") == std::string::npos) continue;
      return foundation::Rect(left, top, w, h);
    }
    return std::nullopt;
  }

  // GTK's menus are windows of their own visual, which xwd leaves out of a
  // picture of the root window; imagemagick's import takes them.
  std::optional<imaging::Bitmap> screenshotWithMenus(const std::string& name) const {
    if (x.run({"import", "-window", "root", dir / name}).exitCode != 0) return std::nullopt;
    return readPNG(dir / name);
  }

  std::optional<imaging::Bitmap> screenshot(const std::string& name = "screen.png") const {
    if (!x.screenshot(dir / name)) return std::nullopt;
    return readPNG(dir / name);
  }

  // Screenshots until the window at `frame` shows the rendering: fewer than
  // one pixel in a hundred differ (text may be hinted differently), or the
  // time is up. The last screenshot and its count of differing pixels.
  struct ScreenMatch {
    std::optional<imaging::Bitmap> shot;
    long differing = -1;
    long all = 0;
  };
  ScreenMatch waitForScreenShowing(const imaging::Bitmap& render, const foundation::Rect& frame) const {
    ScreenMatch m;
    m.all = long(render.width()) * render.height();
    testsupport::waitUntil(
        [&] {
          m.shot = screenshot();
          if (!m.shot) return false;
          m.differing = 0;
          for (int y = 0; y < render.height(); ++y)
            for (int x0 = 0; x0 < render.width(); ++x0)
              m.differing += !(pixel(*m.shot, int(frame.minX()) + x0, int(frame.minY()) + y) == pixel(render, x0, y));
          return m.differing < m.all / 100;
        },
        seconds(10), std::chrono::milliseconds(100));
    return m;
  }

  // Moves the pointer to a point of the screen and clicks there (or presses
  // there and releases at `releaseAt`).
  void click(foundation::Point at) const {
    x.run({"xdotool", "mousemove", std::to_string(int(at.x)), std::to_string(int(at.y)), "click", "1"});
  }
  void drag(foundation::Point from, foundation::Point to) const {
    x.run({"xdotool", "mousemove", std::to_string(int(from.x)), std::to_string(int(from.y)), "mousedown", "1",
           "mousemove", std::to_string(int(to.x)), std::to_string(int(to.y)), "mouseup", "1"});
  }

  testsupport::XServer x;
  testsupport::TempDir dir{"qx-screen"};
};

}  // namespace lumiro::screen
