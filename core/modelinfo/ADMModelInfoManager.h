// The process-wide model-information manager: the registry of tables (Core's
// core table under "DMF" and tables registered at run time as database files
// or enciphered folders), the shared cache of record handlers with their
// counts, and the family of a model name. ADMModelInfoManager is its public
// face.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/modelinfo/ADMModelInfoHandler.h"
#include "core/modelinfo/DMModelInfoKeys.h"
#include "core/modelinfo/IDMInfoDataManager.h"
#include "core/runtime/ADMBaseObject.h"

class ADMCoreModelInfo;

class IDMModelInfoManager {
 public:
  virtual ~IDMModelInfoManager() = default;
  // A new per-model object; none for no name.
  virtual std::shared_ptr<ADMCoreModelInfo> modelInfoWithModelName(std::optional<std::string_view> modelName) = 0;
  virtual bool registerTable(std::optional<std::string> table, std::optional<std::string> location) = 0;
};

// Contract.
// - One shared manager, made on first use with the core table registered;
//   without Core's database there is none (and the next call tries again).
// - The registry, the handler cache and the counts are guarded by the
//   manager's recursive lock; acquiring reads the record under it (the
//   database store takes its own lock inside). The table-change
//   notification is posted after the lock is released, synchronously on the
//   registering thread.
// - Every acquisition is balanced by one relinquish; at a count of zero the
//   handler leaves the cache, and a handler that goes hands back its parent,
//   so a chain of parents that nobody else holds goes with it.
class ADMPrivateModelInfoManager final : public ADMBaseObject, public IDMModelInfoManager {
 public:
  static std::shared_ptr<ADMPrivateModelInfoManager> sharedManager();
  explicit ADMPrivateModelInfoManager(std::shared_ptr<IDMInfoDataManager> coreStore);

  std::shared_ptr<ADMCoreModelInfo> modelInfoWithModelName(std::optional<std::string_view> modelName) override;
  // YES when the table is registered at that folder (location/table.dmi, or
  // the folder location/table).
  bool registerTable(std::optional<std::string> table, std::optional<std::string> location) override;

  // The record names of a table's store; none for folders and unknown tables.
  std::optional<std::vector<std::string>> supportedNamesInTable(std::string_view table);
  // The record's handler, counted once more; none when the record is missing
  // or unreadable. The tree is built by the handler's first info.
  std::shared_ptr<ADMModelInfoHandler> acquireModelInfoHandlerForFile(std::optional<std::string_view> file,
                                                                      std::optional<std::string_view> table);
  // A database store for path.dmi, else a folder store for path, else none.
  static std::shared_ptr<IDMInfoDataManager> managerForPath(const std::string& path);
  // The first family of the core table, in database order, that the model
  // name holds without regard to case; none ("debug" line) when none does.
  std::optional<std::string> familyNameForModel(std::optional<std::string_view> modelName);
  void postTableLocationChangeNotification(const std::string& table);
  void acquireModelInfoHandler(const std::shared_ptr<ADMModelInfoHandler>& handler);
  void relinquishModelInfoHandler(const std::shared_ptr<ADMModelInfoHandler>& handler);

  // For tests and diagnostics: the record names cached for a table, and how
  // often a handler is held.
  std::vector<std::string> cachedRecordNames(std::string_view table) const;
  std::uint64_t countForHandler(const ADMModelInfoHandler* handler) const;
  std::shared_ptr<IDMInfoDataManager> storeForTable(std::string_view table) const;

 private:
  mutable std::recursive_mutex lock_;
  std::map<std::string, std::shared_ptr<IDMInfoDataManager>, std::less<>> infoManagers_;
  std::map<std::string, std::map<std::string, std::shared_ptr<ADMModelInfoHandler>>, std::less<>> infoHandlerCache_;
  std::map<const ADMModelInfoHandler*, std::uint64_t> handlersCounter_;
};

// The public face: the shared private manager.
class ADMModelInfoManager {
 public:
  static std::shared_ptr<IDMModelInfoManager> sharedManager();
};
