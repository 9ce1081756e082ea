// The interface of a model-information table store: a database file
// (ADMInfoSQLManager) or a folder of enciphered record files
// (ADMInfoFileManager).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/value.h"

class IDMInfoDataManager {
 public:
  virtual ~IDMInfoDataManager() = default;
  // The record's bytes for a record name ("table/name" or a bare name), or none.
  virtual std::optional<foundation::Data> loadDataForModel(std::string_view name) = 0;
  // Every record name the store holds, or none.
  virtual std::optional<std::vector<std::string>> supportedNames() = 0;
  // The family names, in the store's order, or none.
  virtual std::optional<std::vector<std::string>> supportedFamilies() = 0;
  virtual const std::string& path() const = 0;
};
