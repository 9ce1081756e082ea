// The exported interfaces of per-model information: the model's identity
// strings and its trees per table, and, for the core record, its functional
// interfaces per device class and connection type and its transport section.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/modelinfo/ADMInfo.h"
#include "core/modelinfo/DMModelInfoKeys.h"

class ADMFunctionalInfo;
class ADMTransportInfo;

class ADMModelInfo {
 public:
  virtual ~ADMModelInfo() = default;
  // The name the object was made with, unnormalised.
  virtual std::string modelName() const = 0;
  virtual std::optional<std::string> vendorName() = 0;
  virtual std::optional<std::string> familyName() = 0;
  virtual std::optional<std::string> pathToIcon() = 0;
  virtual std::optional<std::string> utilityName() = 0;
  virtual std::optional<std::string> utilitySignature() = 0;
  virtual std::optional<std::string> modelCodeName() = 0;
  virtual std::optional<std::string> modelId() = 0;
  // The nodes a path leads to in the model's tree of a table (kDMFTableName:
  // the core table); empty for none.
  virtual ADMInfoList infoForPath(std::optional<std::string_view> path, std::optional<std::string_view> table) = 0;
  // The value of the first of those nodes; null for none.
  virtual foundation::Value valueForInfoPath(std::optional<std::string_view> path,
                                             std::optional<std::string_view> table) = 0;
};

class ADMCoreModelInfo : public ADMModelInfo {
 public:
  // The interface named "deviceclass.interface" for a connection type.
  virtual std::shared_ptr<ADMFunctionalInfo> functionalInfo(std::optional<std::string_view> interfaceName,
                                                            std::optional<std::string_view> connectionType) = 0;
  // The interface names of a device class; none for none.
  virtual std::optional<std::vector<std::string>> availableFunctionalInterfacesForServiceName(
      std::optional<std::string_view> serviceName) = 0;
  // The service names of an interface over every device class; none for none.
  virtual std::optional<std::vector<std::string>> availableProtocolsForFunctionalInterface(
      std::optional<std::string_view> interfaceName) = 0;
  virtual std::shared_ptr<ADMTransportInfo> transportInfo() = 0;
  // The model's whole tree in a table (kDMFTableName: the core table); none
  // for none. Its children are found by name also in XML records, which
  // answer no paths.
  virtual std::shared_ptr<ADMInfo> infoFromTable(std::optional<std::string_view> table) = 0;
};
