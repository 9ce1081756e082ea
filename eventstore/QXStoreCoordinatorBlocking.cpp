// Blocking rows and destination applications: kept in the shared store, so
// that they hold for every process and user at once, and read anew for each
// operation.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <optional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <cstdlib>

#include "desktop/launcher.h"
#include "eventstore/QXESErrorProvider.h"
#include "eventstore/QXEventStoreConstants.h"
#include "eventstore/QXEventStore_ActivityLogger.h"
#include "eventstore/QXStoreCoordinator.h"
#include "eventstore/detail/LedgoraBundle.h"
#include "eventstore/detail/StoreErrors.h"
#include "foundation/bundle.h"
#include "foundation/file_manager.h"
#include "foundation/path_utils.h"
#include "foundation/strings.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;
using ledgora::store::Predicate;

foundation::Value optionalText(const std::optional<std::string>& text) {
  return text ? foundation::Value(*text) : foundation::Value();
}

foundation::Error describedError(std::int64_t code, const char* description) {
  return foundation::Error(QXEventStoreErrorDomain, code,
                           {{foundation::kLocalizedDescriptionKey, foundation::Value(description)}});
}

// The real path, or "" when it cannot be resolved.
std::string realPath(const std::string& path) {
  char resolved[PATH_MAX];
  return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// Belongs to root or to us, and nobody else may write it: any user of the
// store can register a path, and we start it in our own processes.
bool isTrustedFile(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return false;
  return (st.st_uid == 0 || st.st_uid == ::geteuid()) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool hasParentComponent(const std::string& path) {
  for (const auto& component : foundation::path::pathComponents(path))
    if (component == "..") return true;
  return false;
}

// The program an application path starts: a bundle's executable, or the path.
std::string programOf(const std::string& path) {
  if (foundation::FileManager::defaultManager().isDirectory(path)) {
    auto bundle = foundation::Bundle::bundleWithPath(path);
    return bundle ? bundle->executablePath() : std::string();
  }
  return path;
}

// Where a registered path is: absolute as it is, relative inside Ledgora's
// bundle folder; nothing for a relative path that would leave that folder.
std::optional<std::string> resolvedApplicationPath(const std::string& path) {
  if (path.empty()) return std::nullopt;
  if (foundation::path::isAbsolutePath(path)) return path;
  std::string relative = foundation::path::standardizingPath(path);
  if (hasParentComponent(relative)) return std::nullopt;
  return foundation::path::standardizingPath(ledgora::ledgoraBundle()->bundlePath() + "/" + relative);
}

std::mutex& lockForPath(const std::string& path) {
  static std::mutex guard;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::lock_guard<std::mutex> g(guard);
  auto& lock = locks[path];
  if (!lock) lock = std::make_unique<std::mutex>();
  return *lock;
}

std::vector<std::string> commandLineOf(const std::string& procFolder) {
  std::vector<std::string> arguments;
  FILE* f = std::fopen((procFolder + "/cmdline").c_str(), "re");
  if (!f) return arguments;
  std::string current;
  int c;
  while ((c = std::fgetc(f)) != EOF && arguments.size() < 3) {
    if (c == '\0') {
      arguments.push_back(current);
      current.clear();
    } else {
      current += static_cast<char>(c);
    }
  }
  std::fclose(f);
  return arguments;
}

}  // namespace

// ---- Blocking

QXStoreCoordinator::RowPtr QXStoreCoordinator::blockingRow(const std::optional<std::string>& classID,
                                                         const std::optional<std::string>& sourceID) {
  Predicate predicate = Predicate::andPredicate({Predicate::equal(kBlockedEventClassID, optionalText(classID)),
                                                 Predicate::equal(kBlockedSourceID, optionalText(sourceID))});
  auto rows = fetch(kBlockedEventEntity, &predicate);
  return rows.empty() ? nullptr : rows.front();
}

bool QXStoreCoordinator::blockEventClass(const std::optional<std::string>& classID,
                                         const std::optional<std::string>& sourceID, foundation::Error*) {
  Guard guard(databaseAccessor_->storeLock());
  if (RowPtr existing = blockingRow(classID, sourceID)) {
    // A row still waiting for a failed save is not blocked yet.
    return existing->isInserted() ? databaseAccessor_->saveEventToStore(nullptr) : true;
  }
  RowPtr row = databaseAccessor_->createManagedObjectForEntity(kBlockedEventEntity);
  row->setValue(kBlockedEventClassID, optionalText(classID));
  row->setValue(kBlockedSourceID, optionalText(sourceID));
  return databaseAccessor_->saveEventToStore(nullptr);
}

bool QXStoreCoordinator::unblockEventClass(const std::optional<std::string>& classID,
                                           const std::optional<std::string>& sourceID, foundation::Error*) {
  Guard guard(databaseAccessor_->storeLock());
  RowPtr row = blockingRow(classID, sourceID);
  if (!row) return false;
  databaseAccessor_->removeObject(row);
  return databaseAccessor_->saveEventToStore(nullptr);
}

bool QXStoreCoordinator::isEventBlocked(const QXEvent& event) {
  Guard guard(databaseAccessor_->storeLock());
  foundation::Value classID(event.classID());
  foundation::Value sourceID = event.source() && !event.source()->identifier().empty()
                                   ? foundation::Value(event.source()->identifier())
                                   : foundation::Value();
  auto pair = [](foundation::Value c, foundation::Value s) {
    return Predicate::andPredicate({Predicate::equal(kBlockedEventClassID, std::move(c)),
                                    Predicate::equal(kBlockedSourceID, std::move(s))});
  };
  Predicate predicate =
      Predicate::orPredicate({pair(classID, sourceID), pair(classID, foundation::Value()), pair(foundation::Value(), sourceID)});
  return !fetch(kBlockedEventEntity, &predicate).empty();
}

std::vector<std::string> QXStoreCoordinator::blockedEventClasses() {
  Guard guard(databaseAccessor_->storeLock());
  Predicate predicate = Predicate::andPredicate({Predicate::notEqual(kBlockedEventClassID, foundation::Value()),
                                                 Predicate::equal(kBlockedSourceID, foundation::Value())});
  std::vector<std::string> classes;
  for (auto& row : fetch(kBlockedEventEntity, &predicate)) classes.push_back(row->value(kBlockedEventClassID).stringValue());
  return classes;
}

std::vector<std::string> QXStoreCoordinator::blockedSourceIds() {
  Guard guard(databaseAccessor_->storeLock());
  Predicate predicate = Predicate::andPredicate({Predicate::notEqual(kBlockedSourceID, foundation::Value()),
                                                 Predicate::equal(kBlockedEventClassID, foundation::Value())});
  std::vector<std::string> sources;
  for (auto& row : fetch(kBlockedEventEntity, &predicate)) sources.push_back(row->value(kBlockedSourceID).stringValue());
  return sources;
}

std::vector<std::shared_ptr<QXEventSource>> QXStoreCoordinator::blockedSources() {
  Guard guard(databaseAccessor_->storeLock());
  std::vector<std::shared_ptr<QXEventSource>> sources;
  for (const auto& identifier : blockedSourceIds())
    if (auto source = sourceWithID(identifier)) sources.push_back(source);
  return sources;
}

std::vector<QXStoreCoordinator::RowPtr> QXStoreCoordinator::partiallyBlockedManagedObjects() {
  Predicate predicate = Predicate::andPredicate({Predicate::notEqual(kBlockedEventClassID, foundation::Value()),
                                                 Predicate::notEqual(kBlockedSourceID, foundation::Value())});
  return fetch(kBlockedEventEntity, &predicate);
}

std::vector<QXStoreCoordinator::RowPtr> QXStoreCoordinator::blockedEvents() { return blockedEventManagedObjects(); }

std::vector<QXStoreCoordinator::RowPtr> QXStoreCoordinator::blockedEventManagedObjects() {
  return fetch(kBlockedEventEntity, nullptr);
}

// ---- Destination applications

bool QXStoreCoordinator::saveRegistration(const RowPtr&, bool repair, foundation::Error* error) {
  foundation::Error saveError;
  if (databaseAccessor_->saveEventToStore(&saveError)) return true;
  std::int64_t code = saveError.code();
  if (code == foundation::kFileReadUnknownError) {
    foundation::setError(error, errorWithCode(kQXEventStoreNoWritePermissionError, weak_from_this()));
  } else if (code == ledgora::store::kStoreSaveError) {
    foundation::setError(error, errorWithCode(kQXEventStoreMissingError, weak_from_this()));
  } else {
    foundation::setError(error, errorWithCode(kQXEventStoreCorruptedError, weak_from_this()));
    if (repair) databaseAccessor_->handleError(static_cast<std::int32_t>(code));
  }
  return false;
}

bool QXStoreCoordinator::storeApplicationPath(const std::string& path, foundation::Error* error) {
  auto resolved = resolvedApplicationPath(path);
  if (!resolved || !foundation::FileManager::defaultManager().fileExists(*resolved)) {
    foundation::setError(error, describedError(kQXEventStoreEntryNotFoundError, "The path is invalid"));
    return false;
  }
  Guard guard(databaseAccessor_->storeLock());
  Predicate predicate = Predicate::equal(kDestinationAppPath, foundation::Value(path));
  auto rows = fetch(kDestinationAppEntity, &predicate);
  // Registering a registered path again changes nothing and is no failure.
  if (!rows.empty() && !rows.front()->isInserted()) return true;
  RowPtr row = rows.empty() ? databaseAccessor_->createManagedObjectForEntity(kDestinationAppEntity) : rows.front();
  row->setValue(kDestinationAppPath, foundation::Value(path));
  return saveRegistration(row, true, error);
}

bool QXStoreCoordinator::removeApplicationPath(const std::string& path, foundation::Error* error) {
  Guard guard(databaseAccessor_->storeLock());
  Predicate predicate = Predicate::equal(kDestinationAppPath, foundation::Value(path));
  auto rows = fetch(kDestinationAppEntity, &predicate);
  if (rows.empty()) {
    foundation::setError(error,
                         describedError(kQXEventStoreEntryNotFoundError, "Application path is not present in the store."));
    return false;
  }
  databaseAccessor_->removeObject(rows.front());
  return saveRegistration(rows.front(), false, error);
}

std::vector<QXStoreCoordinator::RowPtr> QXStoreCoordinator::getAllDestinationApplications() {
  return fetch(kDestinationAppEntity, nullptr);
}

namespace {

// Whether a process of this user runs the program; nothing when the process
// list cannot be read.
std::optional<bool> isProgramRunning(const std::string& path) {
  std::string program = realPath(programOf(path));
  if (program.empty()) return false;
  uid_t uid = ::getuid();
  DIR* proc = ::opendir("/proc");
  if (!proc) return std::nullopt;
  bool running = false;
  while (dirent* entry = ::readdir(proc)) {
    std::string name = entry->d_name;
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string folder = "/proc/" + name;
    struct stat st;
    if (::stat(folder.c_str(), &st) != 0 || st.st_uid != uid) continue;
    char target[PATH_MAX];
    ssize_t n = ::readlink((folder + "/exe").c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == program) {
      running = true;
      break;
    }
    // A script runs as its interpreter with the script's path as the next argument.
    auto arguments = commandLineOf(folder);
    if (arguments.size() >= 2 && (realPath(arguments[1]) == program)) {
      running = true;
      break;
    }
  }
  ::closedir(proc);
  return running;
}

}  // namespace

bool QXStoreCoordinator::isApplicationAtPathLaunched(const std::string& path) {
  return isProgramRunning(path).value_or(false);
}

bool QXStoreCoordinator::launchApplicationsWithArgument(const std::string& eventID) {
  Guard guard(databaseAccessor_->storeLock());
  auto applications = getAllDestinationApplications();
  if (!applications.empty()) databaseAccessor_->mainContext().finishReading();  // not open while programs start
  for (auto& row : applications) {
    try {
      std::string registered = row->value(kDestinationAppPath).stringValue();
      auto resolved = resolvedApplicationPath(registered);
      if (!resolved) {
        QXEventStore_ActivityLogger::WriteNSStringToLog("The application path %@ is not used", registered);
        continue;
      }
      const std::string& path = *resolved;
      if (!foundation::FileManager::defaultManager().fileExists(path)) continue;
      std::lock_guard<std::mutex> pathGuard(lockForPath(path));
      auto running = isProgramRunning(path);
      if (!running) throw std::runtime_error("the process list cannot be read");
      if (*running) continue;
      std::string program = programOf(path);
      bool isBundle = program != path;
      if (program.empty() || !isTrustedFile(program) || (isBundle && !isTrustedFile(path))) {
        QXEventStore_ActivityLogger::WriteNSStringToLog(
            "The application %@ is not started: it must belong to root or to this user and be writable by nobody else",
            path);
        continue;
      }
      foundation::Error error;
      if (desktop::spawnProgram({program, kEventIDForLaunch, eventID}, &error) < 0)
        throw std::runtime_error(error.localizedDescription());
    } catch (...) {
      QXEventStore_ActivityLogger::WriteNSStringToLog("Exception called [%@]", foundation::describeCurrentException());
    }
  }
  return true;
}
