// The configuration databases ("cdb" files) of the plug-ins: for each device
// the configuration tree that applies to its model and connection type,
// with a default entry for devices no entry names.
//
// A database is written from an XML source by tvk-cdb-writer:
//   <ConfigDatabase>
//     <Default> ...nodes... </Default>
//     <Device>
//       <Model>QX Plotwell T500</Model> (one or more)
//       <ConnectionType>2</ConnectionType> (none: every type)
//       <Config> ...nodes... </Config>
//     </Device>
//   </ConfigDatabase>
// where each node is an element: its name the element's, its properties the
// attributes, its value the text of an element without child elements, its
// children the child elements. The stored form is a binary property list
// {"Format": "TVKConfigDatabase", "Version": 1, "Default": node, "Devices":
// [{"Models": [...], "ConnectionTypes": [...], "Config": node}]}, each node
// as TVKInfo::propertyList writes it; the root nodes are named "Config".
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/error.h"
#include "foundation/property_value.h"
#include "foundation/value.h"
#include "utilityhost/TVKInfo.h"

inline constexpr const char* kTVKConfigDatabaseFormat = "TVKConfigDatabase";
inline constexpr std::int64_t kTVKConfigDatabaseVersion = 1;

class TVKXMLConfigInfoProvider {
 public:
  // The configuration of the first device entry that names the model
  // (compared without regard to case) and the connection type, else the
  // default entry; nothing when neither applies. A database that cannot be
  // read, or is no database, gives nothing and fills the error dictionary,
  // when given, with {"DMErrorObject": the error}.
  static std::shared_ptr<TVKInfo> configForDataBasePath(const std::string& path,
                                                        const std::optional<std::string>& deviceModel,
                                                        int connectionType,
                                                        foundation::PropertyDictionary* errorDictionary);

  // The stored database for an XML source; nothing (and the error naming
  // the place) when the source is not of the form above.
  static std::optional<foundation::Data> databaseFromXML(std::string_view xml, foundation::Error* error = nullptr);
};
