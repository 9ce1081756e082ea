// Shortcut workflows: parameters, the parameters file, launching and runs.
#include "legacyshortcuts/QXScanWorkflow.h"

#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

#include "automator/SCAutomatorWorkflow.h"
#include "automator/workflow_runner.h"
#include "desktop/launcher.h"
#include "desktop/process_watch.h"
#include "foundation/checked_file.h"
#include "foundation/file_manager.h"
#include "foundation/notification_center.h"
#include "foundation/path_utils.h"
#include "foundation/property_list.h"
#include "foundation/run_loop.h"
#include "foundation/strings.h"
#include "foundation/thread.h"
#include "legacyshortcuts/KWBErrors.h"
#include "legacyshortcuts/KWBLog.h"
#include "legacyshortcuts/KWBUtils.h"

using foundation::Dictionary;

namespace {

// Information property lists and workflow documents are small.
constexpr std::size_t kMaxPackageFileBytes = 4 << 20;
// How long the programs of runs get to end when told before they are killed.
constexpr auto kRunEndGrace = std::chrono::seconds(5);

// The threads of Automator runs. Each is joined: at the next launch once it
// has ended, and by endRunningWorkflows.
struct RunThreads {
  // One run on its own thread. The thread sets done under the mutex as its last step, so joining a
  // done run hardly waits.
  struct Run {
    std::thread thread;
    bool done = false;
  };
  // Guards all the members below and also the presented flag that runWorkflow shares with the main
  // thread.
  std::mutex mutex;
  // Notified when a run is done, when a failure has been presented and when ending begins; each
  // waiter tests its own condition again.
  std::condition_variable changed;
  // A list, because each thread keeps a reference to its entry while others are added and erased;
  // a vector would move the entries.
  std::list<Run> runs;
  bool ending = false;
#if defined(KWB_BUILD_BRANNOCK)
  QXScanWorkflow::FailurePresenter presenter;
#endif

  // The caller holds the mutex. Joining under it cannot deadlock: a run seen as done has already
  // released the mutex and does not take it again.
  void joinEndedLocked() {
    for (auto it = runs.begin(); it != runs.end();) {
      if (!it->done) {
        ++it;
        continue;
      }
      // Must come before the erase, since destroying a std::thread that is still joinable
      // terminates the process.
      it->thread.join();
      it = runs.erase(it);
    }
  }
};

RunThreads& runThreads() {
  // Never destroyed: the process may end while a run's thread still ends.
  static RunThreads* shared = new RunThreads;
  return *shared;
}

#if defined(KWB_BUILD_HARROWEL)
// Launched applications until their processes end (main thread only).
std::vector<std::shared_ptr<desktop::ProcessEndWatch>>& applicationWatches() {
  static auto* watches = new std::vector<std::shared_ptr<desktop::ProcessEndWatch>>;
  return *watches;
}

// Called on the main run loop when an application ends, but on the run's own thread for a
// workflow, so the notice is not tied to one thread.
void postRunEnded() { foundation::NotificationCenter::defaultCenter().postNotificationName(kKWBScanPagesCompleteNotification); }
#endif

// Unreadable, too large, malformed and not a dictionary all give nothing; callers cannot tell
// these apart.
std::optional<Dictionary> readDictionaryFile(const std::string& path) {
  auto bytes = foundation::readCheckedFile(path, kMaxPackageFileBytes);
  if (!bytes) return std::nullopt;
  auto value = foundation::readPropertyList(*bytes);
  if (!value || !value->dictionary()) return std::nullopt;
  return *value->dictionary();
}

}  // namespace

std::shared_ptr<QXScanWorkflow> QXScanWorkflow::initWithPath(const std::optional<std::string>& path,
                                                             const std::optional<std::string>& workflowID) {
  // Only an empty path is refused. Whether anything is there shows later, in isAutomatorWorkflow
  // or at the launch.
  if (!path || path->empty()) return nullptr;
  auto workflow = std::make_shared<QXScanWorkflow>();
  workflow->path_ = *path;
  workflow->workflowID_ = workflowID;
  return workflow;
}

// Works only for an object owned by a shared_ptr, as initWithPath makes it.
std::shared_ptr<QXScanWorkflow> QXScanWorkflow::self() {
  return std::static_pointer_cast<QXScanWorkflow>(shared_from_this());
}

const foundation::KeyValueClass& QXScanWorkflow::keyValueClass() const {
  static const auto cls = foundation::KeyValueClass::describe<QXScanWorkflow>(
      Object::keyValueClass(), [](auto& c) { c.property("parameters", &QXScanWorkflow::parameters); });
  return cls;
}

// Every change of parameters_ goes through here, so that observers of "parameters" get both
// notices around it.
void QXScanWorkflow::changeParameters(const std::function<void()>& change) {
  willChangeValueForKey("parameters");
  change();
  didChangeValueForKey("parameters");
}

void QXScanWorkflow::setParameters(const std::optional<Dictionary>& parameters) {
  if (!parameters) return;
  changeParameters([&] {
    // Merges instead of replacing: {a: 1, b: 2} given {b: 3, c: 4} becomes {a: 1, b: 3, c: 4}.
    // Keys can be overwritten this way but not removed.
    for (const auto& [key, value] : *parameters) parameters_.set(key, value);
  });
}

// Keeps the field and the parameter of the same name in step. The reverse does not hold: a
// "deviceURI" given through setParameters leaves the field as it was.
void QXScanWorkflow::setDeviceURI(const std::optional<std::string>& deviceURI) {
  deviceURI_ = deviceURI;
  changeParameters([&] {
    if (deviceURI) parameters_.set("deviceURI", *deviceURI);
    else parameters_.erase("deviceURI");
  });
}

void QXScanWorkflow::setModelName(const std::optional<std::string>& modelName) {
  modelName_ = modelName;
  changeParameters([&] {
    if (modelName) parameters_.set("modelName", *modelName);
    else parameters_.erase("modelName");
  });
}

std::string QXScanWorkflow::displayName() const {
  return foundation::path::deletingPathExtension(foundation::FileManager::defaultManager().displayName(path_));
}

bool QXScanWorkflow::isAutomatorWorkflow() {
  auto& files = foundation::FileManager::defaultManager();
  if (!files.isDirectory(path_)) {
    const std::string application = foundation::path::appendingPathExtension(
        foundation::path::deletingPathExtension(path_), "app");
    if (!files.isDirectory(application)) return false;
    // A lasting effect of what looks like a plain question: from here on the object stands for the
    // application, and launchWorkflow takes its application branch. It stays so even when the
    // document below cannot be read.
    path_ = application;
  }
  return readDictionaryFile(foundation::path::appendingPathComponent(path_, kSCAutomatorDocumentPath)).has_value();
}

std::string QXScanWorkflow::description() const {
  return foundation::format("\nPath: %@\nID: %@\nParameters: %@", path_.empty() ? std::string("null") : path_,
                            workflowID_.value_or("null"), foundation::Value(parameters_).description());
}

// One file for all workflows, so the parameters of the latest launch replace those of the one
// before.
std::optional<std::string> QXScanWorkflow::parametersFilePath() {
  auto preferences = KWBUtils::findSystemFolderType(kKWBPreferencesFolderType, kKWBUserDomain);
  if (!preferences) return std::nullopt;
  return foundation::path::appendingPathComponent(*preferences, std::string(kQXScanParametersFileName) + ".plist");
}

void QXScanWorkflow::sendParameters() {
  auto& files = foundation::FileManager::defaultManager();
  if (parameters_.empty() || !files.isDirectory(path_)) return;
  auto info = readDictionaryFile(foundation::path::appendingPathComponent(path_, "Contents/Info.plist"));
  if (!info) return;
  auto file = parametersFilePath();
  if (!file) return;
  const std::string* identifier = info->get("CFBundleIdentifier").string();
  // The parameters are filed under the bundle's identifier; a bundle with a missing or empty one
  // uses the fixed key.
  const std::string key = identifier && !identifier->empty() ? *identifier : kQXWorkflowDeviceInformationKey;
  // The Preferences folder of a fresh account may not be there yet.
  foundation::Error error;
  // A failure here is only logged, and executeWithFiles launches the workflow all the same.
  if (!files.createDirectory(foundation::path::deletingLastPathComponent(*file), true, &error) ||
      !foundation::writePropertyListFile(*file, Dictionary{{key, parameters_}}, foundation::PropertyListFormat::XML,
                                         &error))
    KWBLog(3, "The scan parameters cannot be written: " + error.localizedDescription());
}

std::optional<foundation::Error> QXScanWorkflow::executeWithFiles(const foundation::Value* files) {
  // Has to come before the launch: runWorkflow hands this file's path to the workflow as its
  // input.
  sendParameters();
  if (!launchWorkflow(files)) return KWBLaunchError();
  return std::nullopt;
}

// The files are not used; a workflow's input is the parameters file alone.
bool QXScanWorkflow::launchWorkflow(const foundation::Value*) {
  executeTouchCmdOnPath(path_);
  const std::string extension = foundation::path::pathExtension(path_);
  if (extension == "app") {
    foundation::Error error;
    auto launched = desktop::launchApplication(path_, {}, &error);
    if (!launched) {
      KWBLog(3, "The shortcut application cannot be launched: " + error.localizedDescription());
      return false;
    }
#if defined(KWB_BUILD_HARROWEL)
    // Its run lasts as long as its process.
    auto& watches = applicationWatches();
    // Captured by the watch's callback, which keeps this object alive while the application runs.
    std::shared_ptr<QXScanWorkflow> self = this->self();
    auto watch = desktop::ProcessEndWatch::watch(
        launched->processIdentifier,
        [self, pid = launched->processIdentifier] {
          auto& all = applicationWatches();
          std::erase_if(all, [pid](const auto& w) { return w->pid() == pid; });
          postRunEnded();
        },
        foundation::RunLoop::main());
    // Stored after the watch is made, yet in time: the callback comes through the main run loop,
    // which cannot turn before this function, itself on the main thread, returns.
    watches.push_back(std::move(watch));
#endif
    return true;
  }
  // Any other extension counts as a failed launch, which executeWithFiles turns into
  // KWBLaunchError.
  if (extension != "workflow") return false;
  auto& threads = runThreads();
  std::lock_guard guard(threads.mutex);
  // Clears out finished runs at each launch, so the list does not grow with every scan.
  threads.joinEndedLocked();
  auto& run = threads.runs.emplace_back();
  // The run's thread waits for the lock until its entry is complete.
  run.thread = std::thread([self = self(), &run] {
    foundation::setCurrentThreadName("QXScanWorkflow");
    self->runWorkflow();
    auto& all = runThreads();
    std::lock_guard done(all.mutex);
    run.done = true;
    all.changed.notify_all();
  });
  // Means that the thread was started; a failure of the workflow itself shows up only in
  // runWorkflow.
  return true;
}

void QXScanWorkflow::runWorkflow() {
  foundation::Error error;
  std::vector<std::string> input;
  if (auto file = parametersFilePath()) input.push_back(*file);
  // Blocks this thread until the run is over, which is why each run has a thread of its own.
  const bool ran = automator::runWorkflowAtURL(foundation::Url::fileURL(path_, true), input, &error);
#if defined(KWB_BUILD_HARROWEL)
  // The outcome is not reported: the run has ended either way.
  if (!ran) KWBLog(6, "The workflow run ended: " + error.localizedDescription());
  postRunEnded();
#else
  if (ran) return;
  auto& threads = runThreads();
  // The underlying error, when there is one, is shown in place of the error that wraps it.
  const foundation::Error shown = error.underlyingError() ? *error.underlyingError() : error;
  // Shared, not a local: if ending cuts the wait short, the block on the main loop may run after
  // this function has returned.
  auto presented = std::make_shared<bool>(false);
  const bool posted = foundation::RunLoop::main()->perform([shown, presented] {
    auto& all = runThreads();
    QXScanWorkflow::FailurePresenter presenter;
    {
      std::lock_guard guard(all.mutex);
      // Copied under the lock but called outside it: an alert may stay open for long, and a
      // presenter that came back to a function taking this mutex would deadlock.
      presenter = all.presenter;
    }
    if (presenter) presenter(shown);
    else KWBLog(3, "The workflow failed: " + shown.localizedDescription());
    std::lock_guard guard(all.mutex);
    *presented = true;
    all.changed.notify_all();
  });
  // A process that ends does not wait for the alert.
  std::unique_lock lock(threads.mutex);
  // The run counts as running until its failure has been presented. It does not wait when the
  // block could not be posted, or once ending is set.
  threads.changed.wait(lock, [&] { return !posted || *presented || threads.ending; });
#endif
}

#if defined(KWB_BUILD_BRANNOCK)
// The presenter is looked up when a failure is shown, so a new one also serves runs already under
// way.
void QXScanWorkflow::setFailurePresenter(FailurePresenter presenter) {
  auto& threads = runThreads();
  std::lock_guard guard(threads.mutex);
  threads.presenter = std::move(presenter);
}
#endif

void QXScanWorkflow::endRunningWorkflows() {
#if defined(KWB_BUILD_HARROWEL)
  // Applications are not told to quit here; only the watches on them are dropped.
  for (auto& watch : applicationWatches()) watch->cancel();
  applicationWatches().clear();
#endif
  auto& threads = runThreads();
  std::unique_lock lock(threads.mutex);
  // Frees runs that wait for their alert. When this function is called on the main thread, it
  // blocks the loop that would show the alert, so without the flag neither side could go on.
  threads.ending = true;
  threads.changed.notify_all();
  // Told again and again: a run may start its program after the first word.
  const auto kill = std::chrono::steady_clock::now() + kRunEndGrace;
  while (std::any_of(threads.runs.begin(), threads.runs.end(), [](const auto& run) { return !run.done; })) {
    // A run needs this mutex to set done, so it has to be free while the programs are told to end.
    lock.unlock();
    // SIGTERM for the first five seconds, SIGKILL after that. With waits of at most 50 ms, that is
    // about 100 polite rounds if no run ends sooner.
    automator::cancelRunningWorkflows(std::chrono::steady_clock::now() < kill ? SIGTERM : SIGKILL);
    lock.lock();
    threads.changed.wait_for(lock, std::chrono::milliseconds(50));
  }
  threads.joinEndedLocked();
  // Reset so that runs launched later wait for their alerts again.
  threads.ending = false;
}

// Counts workflow runs only, including one whose failure is still being presented; launched
// applications are not in this list.
std::size_t QXScanWorkflow::runningWorkflowCount() {
  auto& threads = runThreads();
  std::lock_guard guard(threads.mutex);
  return static_cast<std::size_t>(
      std::count_if(threads.runs.begin(), threads.runs.end(), [](const auto& run) { return !run.done; }));
}
