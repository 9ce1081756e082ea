// Fuzz target of reading a store file: the file is shared by every user of
// the store's group, so any bytes may be found at its path. Opening it
// (with migration or seeding where the accessor decides so) and turning
// every row into events, sources, blocking rows and application paths must
// never crash or hang.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "eventstore/QXEventStoreConstants.h"
#include "eventstore/QXStoreCoordinator.h"
#include "foundation/file_manager.h"
#include "foundation/property_list.h"

namespace {

// Never destroyed, so the clean-up at exit can still read it.
const std::string& root() {
  static const std::string* path = new std::string([] {
    char pattern[] = "/tmp/qx-store-fuzz-XXXXXX";
    std::string made = ::mkdtemp(pattern) ? pattern : "/tmp";
    ::setenv("QX_SYSTEM_ROOT", made.c_str(), 1);
    ::setenv("QX_LEDGORA_LOG_PATH", (made + "/no-log").c_str(), 1);
    return made;
  }());
  static const bool cleanup = std::atexit([] { foundation::FileManager::defaultManager().removeItem(root()); }) == 0;
  (void)cleanup;
  return *path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string folder = root() + "/Users/Shared/QX/QX Event Store";
  std::string path = folder + "/QXEventStore.qxstore";
  if (!foundation::FileManager::defaultManager().createDirectory(folder, true)) return 0;
  ::unlink(path.c_str());
  if (!foundation::writeFileAtomically(path, data, size)) return 0;
  auto accessor = QXDatabaseAccessor::initPrivately();
  if (!accessor) std::abort();  // the model and class database are ours: always there
  QXStoreCoordinator coordinator(accessor);
  std::lock_guard<std::recursive_mutex> guard(accessor->storeLock());
  for (auto& row : accessor->getManagedObjectsFromEntity(kEventEntity, nullptr)) {
    QXEvent event(row->value(kEventID).stringValue());
    coordinator.setValuesForFromEventManagedObject(event, row);
    (void)event.description();
    (void)event.properties();
    (void)coordinator.isEventBlocked(event);
  }
  (void)coordinator.getAllSourceIds();
  (void)coordinator.getAllEventClassIDs();
  (void)coordinator.blockedSources();
  (void)coordinator.blockedEventClasses();
  (void)coordinator.getAllDestinationApplications();
  (void)coordinator.storeError();
  return 0;
}
