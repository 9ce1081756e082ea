// A small program the logging tests start with settings of their own (the
// logging state exists once per process). Built twice: with the exported
// implementation and without it. Options come through the argument domain:
//   -threads N -lines N -level N -payload N   N threads log N lines each
//   -each-level YES                            one line at each level 0..7
//   -no-flush YES                              leave the flushing to exit
// System-log messages go to standard output, one "priority<TAB>queue
// label<TAB>message" line each, instead of the machine's log.
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/dispatch.h"
#include "foundation/system_log.h"
#include "foundation/user_defaults.h"
#include "lumiro/pages/SSLog.h"

namespace {
void writeOut(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(STDOUT_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}
}  // namespace

int main(int argc, char** argv) {
  foundation::SystemLog::setSinkForTesting([](int priority, const std::string& message) {
    writeOut(std::to_string(priority) + "\t" + foundation::DispatchQueue::currentLabel() + "\t" + message + "\n");
  });
  auto& defaults = foundation::UserDefaults::standard();
  defaults.setArguments(argc, argv);

  if (defaults.boolForKey("each-level")) {
    for (int level = 0; level <= 7; ++level) SSLog(level, "level %d", level);
  } else {
    auto number = [&](const char* key, std::int64_t fallback) {
      std::int64_t n = defaults.integerForKey(key);
      return n > 0 ? n : fallback;
    };
    const std::int64_t threads = number("threads", 1), lines = number("lines", 1);
    const int level = static_cast<int>(defaults.objectForKey("level").integerValue(7));
    const std::string payload(static_cast<std::size_t>(number("payload", 8)), 'x');
    std::vector<std::thread> workers;
    for (std::int64_t t = 0; t < threads; ++t)
      workers.emplace_back([&, t] {
        for (std::int64_t i = 0; i < lines; ++i) SSLog(level, "thread %lld line %lld %@", t, i, payload);
      });
    for (auto& w : workers) w.join();
  }
  if (!defaults.boolForKey("no-flush")) SSLogFlush();
  writeOut("done\n");
  return 0;
}
