// The table store of one model-information database: records by name from a
// compressed, scrambled SQLite file read through the compressed file system.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/modelinfo/ADMSQLObjectContext.h"
#include "core/modelinfo/IDMInfoDataManager.h"

// Contract.
// - The database opens on first need (read-only, through the compressed file
//   system) and stays open for the manager's life; a failed open is tried
//   again on the next call. Opening holds the manager's lock.
// - Every query runs under the context's lock, inside BEGIN and COMMIT. Any
//   thread may call the manager; a query never calls back into it.
// - Record names are lower-cased: "Table/Name" reads the row "name" of the
//   table "table", "A/B/C" the row "c" of "a", a bare "Name" the row "name"
//   of the table "main".
class ADMInfoSQLManager final : public IDMInfoDataManager {
 public:
  // The core table: the resource "core.dmi" of Core's bundle; none when it is
  // missing.
  static std::shared_ptr<ADMInfoSQLManager> coreInfoDataManager();
  // path + ".dmi"; none unless that is a valid database location.
  static std::shared_ptr<ADMInfoSQLManager> initWithPath(const std::optional<std::string>& path);
  // Exists, is no folder and is readable.
  static bool isValidDatabaseLocation(const std::optional<std::string>& path);

  // The object context; none while the database cannot be opened.
  std::shared_ptr<ADMSQLObjectContext> database();
  std::optional<foundation::Data> loadDataForModel(std::string_view name) override;
  std::optional<std::vector<std::string>> supportedNames() override;
  std::optional<std::vector<std::string>> supportedFamilies() override;
  void preloadDatabase();

  const std::string& path() const override { return path_; }
  std::optional<std::vector<std::string>> families() const;
  void setFamilies(std::optional<std::vector<std::string>> families);

  explicit ADMInfoSQLManager(std::string path) : path_(std::move(path)) {}

 private:
  std::string path_;
  std::mutex lock_;
  std::shared_ptr<ADMSQLObjectContext> database_;
  mutable std::mutex familiesLock_;
  std::optional<std::vector<std::string>> families_;
};

// The "file:" URI that opens a database file through the compressed file
// system: the absolute path with "%", "?" and "#" escaped.
std::string DMCompressedDatabaseURI(const std::string& path);
