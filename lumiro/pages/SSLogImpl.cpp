// The writing side of SSLog, exported by the main program: one serial queue
// and one system-log client per process, set up on first use and torn down by
// an exit handler. Only programs link this file (target lumiro_pages_logging),
// so shared code finds it by name and stays silent without it.
#include <fcntl.h>
#include <syslog.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/bundle.h"
#include "foundation/dispatch.h"
#include "foundation/system_log.h"
#include "foundation/user_defaults.h"
#include "lumiro/pages/SSLog.h"

namespace {

struct LoggingState {
  std::shared_ptr<foundation::DispatchQueue> queue;
  std::shared_ptr<foundation::SystemLog> client;
};

// Kept on the heap and never destroyed: the exit handler and threads still
// logging while the process ends must not meet a destroyed mutex or slot.
std::mutex& stateMutex() {
  static auto* mutex = new std::mutex;
  return *mutex;
}
std::shared_ptr<LoggingState>& stateSlot() {
  static auto* slot = new std::shared_ptr<LoggingState>;
  return *slot;
}
foundation::OnceFlag gSetUpOnce;

// True when a debugger or tracer is attached: the "TracerPid" line of the
// process's status record names a process other than 0.
bool isBeingTraced() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) == 0) {
      std::size_t i = line.find_first_not_of(" \t", 10);
      return i != std::string::npos && line.compare(i, std::string::npos, "0") != 0;
    }
  }
  return false;
}

void tearDown() {
  std::shared_ptr<LoggingState> state;
  {
    std::lock_guard<std::mutex> g(stateMutex());
    state = std::move(stateSlot());
    stateSlot().reset();
  }
  if (!state) return;
  // Everything queued so far is written before the client closes; blocks
  // still queued by racing threads hold the client themselves.
  state->queue->sync([] {});
  state->queue.reset();
  state->client.reset();
}

void setUp() {
  auto bundle = foundation::Bundle::mainBundle();
  std::string identifier = bundle ? bundle->bundleIdentifier() : std::string();
  auto state = std::make_shared<LoggingState>();
  state->queue = foundation::DispatchQueue::createSerial(identifier.empty() ? "logging" : identifier + ".logging");
  if (!state->queue) return;

  // The bundle's name; a program outside a bundle goes by its process name,
  // as the system log does for a client without an identity.
  std::string identity;
  if (bundle) identity = bundle->objectForInfoDictionaryKey("CFBundleName").stringValue();
  if (identity.empty()) identity = foundation::processName();
  state->client = foundation::SystemLog::open(identity, LOG_LOCAL0);
  if (!state->client) return;

  std::atexit(tearDown);

  auto& defaults = foundation::UserDefaults::standard();
  unsigned level = ss_logLevel(defaults);
  state->client->setFilterMask(static_cast<std::uint32_t>((1ull << (level + 1)) - 1));

  if (auto path = ss_logFilePath(defaults)) {
    // Private to the user: the log may name the user's files and devices.
    int fd = ::open(path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) state->client->addOutput(fd, true);
  }
  if (isBeingTraced()) state->client->addOutput(STDERR_FILENO, false);

  std::lock_guard<std::mutex> g(stateMutex());
  stateSlot() = std::move(state);
}

std::shared_ptr<LoggingState> currentState() {
  foundation::dispatchOnce(gSetUpOnce, setUp);
  std::lock_guard<std::mutex> g(stateMutex());
  return stateSlot();
}

}  // namespace

extern "C" void SSLogvImpl(std::int32_t level, const char* format, const SSLogArguments* arguments) {
  std::shared_ptr<LoggingState> state = currentState();
  if (!state || !format) return;
  // A message the filter would drop is not even formatted.
  if (level < 0 || level > 7 || !(state->client->filterMask() & (1u << level))) return;
  // Arguments carry outside text (URLs, device and file names): escaped, none
  // of it can forge a line or cut one short. The format is the program's own.
  SSLogArguments escaped;
  if (arguments) {
    escaped.reserve(arguments->size());
    for (const auto& argument : *arguments) {
      const auto* text = std::get_if<std::string>(&argument.storage());
      escaped.push_back(text ? foundation::FormatArg(foundation::escapingControlCharacters(*text)) : argument);
    }
  }
  std::string message = foundation::formatArgs(format, escaped);
  state->queue->async([client = state->client, level, message = std::move(message)] { client->log(level, message); });
}

extern "C" void SSLogFlushImpl(void) {
  std::shared_ptr<LoggingState> state = currentState();
  if (!state) return;
  state->queue->sync([] {});
}
