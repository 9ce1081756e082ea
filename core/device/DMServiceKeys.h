// The names every layer of device access shares: connection types, the keys of
// a service dictionary and of its connection parameters, and the fixed texts of
// device URIs. The values are what stored service dictionaries, archives and plug-in
// Info.plists hold; they must not change.
#pragma once

// Connection types.
inline constexpr const char* kUSBConnectionType = "USB";
inline constexpr const char* kRendezvousConnectionType = "Rendezvous";
inline constexpr const char* kSocketConnectionType = "IP";
inline constexpr const char* kBluetoothConnectionType = "Bluetooth";
inline constexpr const char* kIPPConnectionType = "IPP";
inline constexpr const char* kLPDConnectionType = "LPD";
inline constexpr const char* kQXIPConnectionType = "QXIP";

// Top-level keys of a service dictionary that a device URI fills.
inline constexpr const char* kConnectionTypeProp = "connectionType";
inline constexpr const char* kVendorNameProp = "vendorName";
inline constexpr const char* kModelNameProp = "modelName";
inline constexpr const char* kDeviceNameProp = "deviceName";
inline constexpr const char* kServiceNameProp = "serviceName";
inline constexpr const char* kParamsProp = "params";

// The other keys of a service serviceSpec.
inline constexpr const char* kURIProp = "URI";
inline constexpr const char* kDeviceClassProp = "deviceClass";
inline constexpr const char* kDMSkipReachabilityCheckProp = "DMSkipReachabilityCheckKey";
inline constexpr const char* kShouldUpdateDeviceNameProp = "shouldUpdateDeviceName";

// Device classes.
inline constexpr const char* kPrinterDeviceClass = "com.qx.printer";
inline constexpr const char* kScannerDeviceClass = "com.qx.scanner";
inline constexpr const char* kFaxDeviceClass = "com.qx.fax";
inline constexpr const char* kStorageDeviceClass = "com.qx.storage";

// Keys of the error records of resolution and discovery.
inline constexpr const char* kDMErrorCode = "DMErrorCode";
inline constexpr const char* kDMErrorDescription = "DMErrorDescription";
inline constexpr const char* kDMErrorObject = "DMErrorObject";

// Keys of the connection parameters ("params").
inline constexpr const char* kSerialNumberParam = "SerialNumber";
inline constexpr const char* kBonjourServiceNameParam = "BonjourServiceName";
inline constexpr const char* kBonjourServiceTypeParam = "BonjourServiceType";
inline constexpr const char* kBonjourServiceDomainParam = "BonjourServiceDomain";
// The Bonjour domain under the name the device utility plug-ins use: the same
// key, so they read what the URI parser and discovery write.
inline constexpr const char* kBonjourDomainNameParam = kBonjourServiceDomainParam;
inline constexpr const char* kRendezvousAddressParam = "RendezvousAddress";
inline constexpr const char* kMACAddressParam = "MACAddress";
inline constexpr const char* kHostNameParam = "HostName";
inline constexpr const char* kIPAddressParam = "IPAddress";
inline constexpr const char* kAllIPAddressesParam = "AllIPAddresses";
inline constexpr const char* kIPPortParam = "IPPort";
inline constexpr const char* kURISchemeParam = "URIScheme";
inline constexpr const char* kUSBProductIDParam = "USBProductID";
inline constexpr const char* kUSBVendorIDParam = "USBVendorID";
inline constexpr const char* kUSBLocationIDParam = "USBLocationID";

// Fixed texts of device URIs.
inline constexpr const char* kDMUniversalURIToken = "QXDMF";  // host of universal URIs; case counts
inline constexpr const char* kDMUniversalURIVersion = "1";
inline constexpr const char* kDMIPPUSBScheme = "ippusb";
inline constexpr const char* kDMBiDi = "/?bidi";  // tail of generated dnssd and socket URIs
inline constexpr const char* kDMPDLDatastreamBonjourServiceType = "_pdl-datastream._tcp.";
inline constexpr const char* kDMIPPBonjourServiceType = "_ipp._tcp.";
inline constexpr const char* kDMIPPSBonjourServiceType = "_ipps._tcp.";
inline constexpr const char* kDMDefaultBonjourDomain = "local.";

// The one service name a URI sets: the print service of a printer's Bonjour
// name.
inline constexpr const char* kDMPrintServiceName = "PRINT";
