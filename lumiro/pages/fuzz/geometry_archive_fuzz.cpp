// Fuzz target for reading a page's geometry settings from their keyed
// archive, which lives in the user's crash-restore cache file: whatever the
// bytes, reading must not crash, and settings that were read must archive
// again into settings equal to them that hash alike.
#include <cstdint>
#include <cstdlib>

#include "lumiro/pages/SCGeometrySettings.h"

namespace {
void check(bool condition) {
  if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  foundation::Data bytes(data, data + size);
  auto settings = SCGeometrySettings::settingsWithArchivedData(bytes);
  if (!settings) return 0;
  (void)settings->description();
  (void)settings->canResetCropSettings();
  (void)settings->isModified();
  auto again = settings->archivedData();
  check(again.has_value());
  auto back = SCGeometrySettings::settingsWithArchivedData(*again);
  check(back != nullptr);
  check(back->isEqual(*settings));
  check(back->hash() == settings->hash());
  return 0;
}
