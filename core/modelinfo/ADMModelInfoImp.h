// Everything Core knows about one device model: its record in each table
// (with fallback candidates), its identity strings, its functional
// interfaces and its transport section.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "core/modelinfo/ADMModelInfo.h"
#include "core/modelinfo/ADMModelInfoHandler.h"
#include "foundation/notification_center.h"

// Contract.
// - Nothing is read until asked. Per table the object holds one record
//   handler, counted with the manager, from the first successful read until
//   kDMModelInfoTableLocationDidChangeNotification names that table or the
//   object goes.
// - The recursive lock guards the caches and is held during a table search,
//   calls into the manager included: lock order model information, then
//   manager.
// - Records are tried in this order: for the core table ModelName/m, then
//   FamilyName/f when the model has a family f, then ModelName/Default; for
//   other tables m, Default, ModelName/m, ModelName/Default; m is the
//   normalised model name.
class ADMModelInfoImp final : public ADMCoreModelInfo, public std::enable_shared_from_this<ADMModelInfoImp> {
 public:
  // None for no name.
  static std::shared_ptr<ADMModelInfoImp> modelInfoWithModelName(std::optional<std::string_view> modelName);
  // The model "Common".
  static std::shared_ptr<ADMModelInfoImp> genericModelInfo();
  // Without the first "QX " (any case), and cut before the first " (" and
  // before the first "_BT" (any case).
  static std::string normalizeModelName(std::string_view modelName);

  explicit ADMModelInfoImp(std::string modelName);
  ~ADMModelInfoImp() override;

  std::string modelName() const override { return modelName_; }
  std::optional<std::string> vendorName() override;
  std::optional<std::string> familyName() override;
  std::optional<std::string> pathToIcon() override;
  std::optional<std::string> utilityName() override;
  std::optional<std::string> utilitySignature() override;
  std::optional<std::string> modelCodeName() override;
  std::optional<std::string> modelId() override;
  ADMInfoList infoForPath(std::optional<std::string_view> path, std::optional<std::string_view> table) override;
  foundation::Value valueForInfoPath(std::optional<std::string_view> path,
                                     std::optional<std::string_view> table) override;

  std::optional<std::vector<std::string>> availableProtocolsForFunctionalInterface(
      std::optional<std::string_view> interfaceName) override;
  std::shared_ptr<ADMInfo> functionalInterfaceInfoWithName(std::optional<std::string_view> interfaceName);
  std::shared_ptr<ADMFunctionalInfo> functionalInfo(std::optional<std::string_view> interfaceName,
                                                    std::optional<std::string_view> connectionType) override;
  std::optional<std::vector<std::string>> availableFunctionalInterfacesForServiceName(
      std::optional<std::string_view> serviceName) override;
  std::shared_ptr<ADMTransportInfo> transportInfo() override;

  // The model's tree in a table; none for "DMF" itself (the core table is
  // asked for as kDMFTableName).
  std::shared_ptr<ADMInfo> infoFromTable(std::optional<std::string_view> table) override;
  std::shared_ptr<ADMInfo> information();
  void tableLocationDidChange(const foundation::Notification& notification);
  void invalidateModelInfoCache();

 private:
  std::optional<std::string> informationString(const char* key);
  void observeTableChanges();

  std::string modelName_;
  std::map<std::string, std::shared_ptr<ADMModelInfoHandler>, std::less<>> modelInfoCache_;
  std::map<std::string, std::map<std::string, std::shared_ptr<ADMFunctionalInfo>, std::less<>>, std::less<>>
      functionalInfoCache_;
  std::shared_ptr<ADMInfo> information_;
  std::recursive_mutex lock_;
};
