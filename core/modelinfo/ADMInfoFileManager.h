// The table store of a folder of enciphered record files: each record name
// component is a Triple-DES enciphered, hexadecimal file or folder name, and
// each file holds its record RC4-enciphered. Plain-text records are refused.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "core/modelinfo/IDMInfoDataManager.h"
#include "core/runtime/ADMSecureData.h"

// Contract.
// - The cache of enciphered name components is process-wide, guarded by the
//   class's lock, and grows for the process's life.
// - A folder table has no list of names and no list of families.
class ADMInfoFileManager final : public IDMInfoDataManager {
 public:
  // None unless the path is a valid table location.
  static std::shared_ptr<ADMInfoFileManager> initWithPath(const std::optional<std::string>& path);
  // A folder, or a symbolic link whose destination (read against the link's
  // folder when relative; one level of links) is a folder.
  static bool isValidTableLocation(const std::optional<std::string>& path);
  // The record's path relative to a table folder: the lower-cased name's
  // components, each enciphered and written as upper-case hexadecimal text,
  // joined with "/". None (and an "errors" line) when nothing is left.
  static std::optional<std::string> realFileNameForFile(std::string_view name);

  std::optional<foundation::Data> loadDataForModel(std::string_view name) override;
  std::optional<std::vector<std::string>> supportedNames() override { return std::nullopt; }
  std::optional<std::vector<std::string>> supportedFamilies() override { return std::nullopt; }
  const std::string& path() const override { return path_; }

  explicit ADMInfoFileManager(std::string path) : path_(std::move(path)) {}

 private:
  std::string path_;
  ADMSecureData secureData_;
};
