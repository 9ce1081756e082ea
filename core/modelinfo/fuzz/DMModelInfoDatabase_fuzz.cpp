// Feeds one input to the model-information database store as a database
// file: with a first byte of 0 the rest is a database image, stored
// (scrambled and compressed) first, so SQLite reads arbitrary images through
// the compressed file system; otherwise the rest is the stored file itself.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/modelinfo/ADMInfoSQLManager.h"
#include "core/modelinfo/tools/DMModelInfoWriter.h"
#include "foundation/property_list.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  static const std::string folder = [] {
    char pattern[] = "/tmp/qx-dmi-fuzz-XXXXXX";
    return std::string(mkdtemp(pattern));
  }();
  foundation::Data file(data + 1, data + size);
  if (data[0] == 0) {
    std::optional<foundation::Data> stored = DMGzipData(DMScrambleDatabaseImage(file));
    if (!stored) return 0;
    file = *stored;
  }
  std::string path = folder + "/input.dmi";
  foundation::writeFileAtomically(path, file.data(), file.size());
  if (auto manager = ADMInfoSQLManager::initWithPath(folder + "/input")) {
    (void)manager->supportedFamilies();
    (void)manager->supportedNames();
    (void)manager->loadDataForModel("ModelName/Default");
    (void)manager->loadDataForModel("Default");
  }
  unlink(path.c_str());
  return 0;
}
