// The exported names of model-information tables, records and their
// elements, as the records and the readers of their trees write them.
#pragma once

#include <string>
#include <string_view>

#include "foundation/strings.h"

// A table or record name as the tables store it and lookups ask for it:
// lower-cased (Unicode's full case mapping) and precomposed (NFC), so that
// "STRÖM", "ström" and "Stro" with a combining diaeresis and "m" name one record.
inline std::string DMStoredRecordName(std::string_view name) {
  return foundation::precomposedString(foundation::lowercase(name));
}

// Tables and records.
inline constexpr const char* kDMFKey = "DMF";                  // registry key of the core table; reserved
inline constexpr const char* kDMFTableName = "DMFPrivate";     // the name readers ask the core table by
inline constexpr const char* kDMModelName = "ModelName";       // table part of per-model record names
inline constexpr const char* kDMFamilyName = "FamilyName";     // table part of per-family record names
inline constexpr const char* kDMDefaultModelName = "Default";  // the default record
inline constexpr const char* kDMParentNameKey = "Parent";      // names a record's parent
inline constexpr const char* kDMRemovedKeysKey = "removedKeys";
inline constexpr const char* kDMOverrideAttribute = "override";

// Posted, with no sender, after a table was registered or moved; the user
// information holds the table's name under kDMModelInfoChangedTableKey.
inline constexpr const char* kDMModelInfoTableLocationDidChangeNotification =
    "kDMModelInfoTableLocationDidChangeNotification";
inline constexpr const char* kDMModelInfoChangedTableKey = "changedTable";

// Elements and attributes of the core records.
inline constexpr const char* kDMSpecificInfoKey = "SpecificInfo";
inline constexpr const char* kDMName = "name";
inline constexpr const char* kDMServiceListKey = "ServiceList";
inline constexpr const char* kDMFeatureKey = "Feature";
inline constexpr const char* kDMId = "id";
inline constexpr const char* kDMTransportKey = "Transport";
inline constexpr const char* kDMProtocolKey = "Protocol";
inline constexpr const char* kDMValueProperty = "value";
inline constexpr const char* kDMProtocolsListKey = "ProtocolsList";
inline constexpr const char* kDMFeatureListElement = "FeatureList";
inline constexpr const char* kDMExpectedSupplyColorsElement = "ExpectedSupplyColors";
inline constexpr const char* kDMSupplyElement = "Supply";
inline constexpr const char* kDMPositionProperty = "position";
inline constexpr const char* kDMInterfaceElement = "Interface";
inline constexpr const char* kDMAttributeElement = "Attribute";
inline constexpr const char* kDMStateElement = "State";
inline constexpr const char* kDMAlertElement = "Alert";
inline constexpr const char* kDMStateMapElement = "StateMap";
inline constexpr const char* kDMStateMapsElement = "StateMaps";
inline constexpr const char* kDMSupplyTypeMapElement = "SupplyTypeMap";
inline constexpr const char* kDMSelectorAttribute = "selector";
inline constexpr const char* kDMIOChannelKey = "IOChannel";
inline constexpr const char* kDMPortOverrideAlways = "always";
inline constexpr const char* kDMPortOverrideNever = "never";

// Functional interfaces.
inline constexpr const char* kDMScanConfigurationFunctionalInfoName = "scanconfiguration";
inline constexpr const char* kDMAccessoriesFunctionalInfoName = "accessories";
inline constexpr const char* kDMDeviceConfigurationFunctionalInfoName = "deviceconfiguration";
inline constexpr const char* kDMDeviceEventsFunctionalInfoName = "deviceevents";
inline constexpr const char* kDMIOManagementFunctionalInfoName = "iomanagement";
inline constexpr const char* kDMWyndleManagementFunctionalInfoName = "wyndlemanagement";
inline constexpr const char* kDMFWUpdateManagementFunctionalInfoName = "fwupdatemanagement";
inline constexpr const char* kDMInternalPagesFunctionalInfoName = "internalpages";
inline constexpr const char* kDMStatusFunctionalInfoName = "status";
inline constexpr const char* kDMInformationFunctionalInfoName = "information";
inline constexpr const char* kDMColorCalibrationFunctionalInfoName = "colorcalibration";
inline constexpr const char* kDMFaxFunctionalInfoName = "fax";

// I/O channels (the name attribute of IOChannel).
inline constexpr const char* kDMUSBChannelKey = "USB";
inline constexpr const char* kDMWSOverUSBChannelKey = "WSOverUSBChannel";
inline constexpr const char* kDMUSBExcludeChannelKey = "USBExclude";
inline constexpr const char* kDMDot4ChannelKey = "Dot4";
inline constexpr const char* kDMBiDiChannelKey = "BiDiChannel";
inline constexpr const char* kDMIPChannelKey = "IP";
inline constexpr const char* kDMGGWChannelKey = "GGW";
inline constexpr const char* kDMBluetoothChannelKey = "Bluetooth";
inline constexpr const char* kDMStubChannelKey = "Stub";
