// Base objects, class locks and the library's load-time initialiser.
#include "core/runtime/ADMBaseObject.h"

#include <atomic>
#include <map>

#include "core/runtime/detail/DMCoreInit.h"
#include "foundation/release_pool.h"

const char kDMSharedInstanceKey[] = "SharedInstanceKey";

std::recursive_mutex& DMClassLock(const void* classOwner) {
  static std::mutex* tableLock = new std::mutex;
  static auto* locks = new std::map<const void*, std::unique_ptr<std::recursive_mutex>>;
  std::lock_guard<std::mutex> guard(*tableLock);
  auto& slot = (*locks)[classOwner];
  if (!slot) slot = std::make_unique<std::recursive_mutex>();
  return *slot;
}

ADMBaseObject::ADMBaseObject() : allocator_(std::make_shared<ADMAllocator>()) {}

ADMBaseObject::~ADMBaseObject() = default;

namespace {
std::atomic<bool> coreInitDone{false};
}

void DMCoreInit() {
  if (coreInitDone.exchange(true)) return;
  foundation::ReleasePool pool;
  // The platform's threading layer needs no switching to multi-threaded use
  // here: threads, locks and run loops are thread-safe from the start.
}

bool DMCoreInitHasRun() { return coreInitDone.load(); }

// Run by the loader when the library is loaded.
__attribute__((constructor)) static void DMCoreLoad() { DMCoreInit(); }
