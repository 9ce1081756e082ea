// The test environment of the page model: set up once before any test.
#include "editing_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <utility>

#include "foundation/bundle.h"
#include "foundation/run_loop.h"
#include "foundation/system_log.h"
#include "foundation/user_defaults.h"
#include "lumiro/pages/SSLog.h"
#include "testsupport/testsupport.h"

namespace editing_test {

namespace {

// Captures the process's log lines for the tests and supplies small helpers for events and
// bitmaps. The sink installed by SetUp appends to one shared recorder under its mutex, and
// takeLogLines drains that recorder under the same mutex. Registration happens during static
// initialisation, so the environment is in place before the first test body runs.
struct Recorder {
  std::mutex mutex;
  std::vector<std::string> lines;
};
// Lives to the end of the process: the logging exit handler still writes.
Recorder& recorder() {
  static auto* r = new Recorder;
  return *r;
}

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<testsupport::TempHome>();
    foundation::Bundle::setMainBundleForTesting(foundation::Bundle::bundleWithPath(QX_PAGES_TEST_APP));
    foundation::UserDefaults::standard().registerDefaults({{"log-level", "debug"}});
    foundation::SystemLog::setSinkForTesting([](int, const std::string& message) {
      std::lock_guard<std::mutex> g(recorder().mutex);
      recorder().lines.push_back(message);
    });
  }
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<testsupport::TempHome> home_;
};
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

}  // namespace

std::vector<std::string> takeLogLines() {
  // Flush before taking the lock: the sink locks the same non-recursive mutex, so a flush made
  // while holding it could block on itself.
  SSLogFlush();
  std::lock_guard<std::mutex> g(recorder().mutex);
  return std::exchange(recorder().lines, {});
}

bool logged(const std::vector<std::string>& lines, const std::string& text) {
  for (const auto& line : lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

void runAsOneEvent(std::function<void()> block) {
  auto loop = foundation::RunLoop::current();
  loop->perform(std::move(block), {foundation::kDefaultRunLoopMode});
  // A limit date in the past lets the pass run what is ready and return without waiting for more.
  loop->runMode(foundation::kDefaultRunLoopMode, foundation::Date::distantPast());
}

imaging::Bitmap numbered(int width, int height, imaging::PixelFormat format, int bits) {
  auto b = imaging::Bitmap::create(width, height, format, bits);
  const unsigned max = bits == 16 ? 65535u : 255u;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      for (int c = 0; c < b->componentCount(); ++c) {
        // For x 1, y 2, c 1 the sum is 37 + 22 + 71 = 130; 16 bits store 130 * 257 = 33410.
        unsigned v = static_cast<unsigned>(x * 37 + y * 11 + c * 71) % 251u;
        if (imaging::hasAlpha(format) && c == b->componentCount() - 1) v = 250;
        b->setSample(x, y, c, bits == 16 ? v * 257u : std::min(v, max));
      }
  return *b;
}

}  // namespace editing_test
