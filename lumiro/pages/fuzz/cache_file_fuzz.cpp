// Fuzz target for the crash-restore cache file, which the next run reads
// back: whatever the file holds, reading, offering, restoring and declining
// must not crash, and only files inside scan folders may be deleted.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "foundation/property_list.h"
#include "lumiro/pages/SCCacheManager.h"
#include "lumiro/pages/SCScanDocument.h"

namespace {

// A private home for the cache and the scan folders, made once.
void setUpOnce() {
  static bool done = [] {
    char pattern[] = "/tmp/qx-cache-fuzz-XXXXXX";
    const char* root = ::mkdtemp(pattern);
    if (!root) std::abort();
    ::setenv("XDG_CACHE_HOME", (std::string(root) + "/cache").c_str(), 1);
    ::setenv("TMPDIR", root, 1);
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  setUpOnce();
  SCCacheManager::resetSharedCacheManagerForTesting();
  const std::string path = SCCacheManager::cacheFileURL().path();
  if (!foundation::writeFileAtomically(path, data, size)) return 0;
  auto cache = SCCacheManager::sharedCacheManager();
  (void)cache->cachedScanDocumentRepresentations();
  if (cache->canRestoreScanDocuments()) {
    auto pages = cache->restoreScanDocuments();
    for (const auto& page : pages) (void)page->propertyListRepresentation();
    cache->synchronizeCache();
  }
  cache->clearCache();
  cache->waitUntilWritesAreFinished();
  return 0;
}
