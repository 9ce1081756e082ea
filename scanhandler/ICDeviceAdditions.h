// ICDevice(Additions): the device URL of a browsed image-capture device
// ("usb", "firewire" or "dnssd"), and whether it is one of the maker's and
// through which driver (its ICA DM type).
#pragma once

#include <optional>
#include <string_view>

#include "foundation/url.h"
#include "foundation/value.h"
#include "imagecapture/device.h"

// ICA DM types: not the maker's device, driven by the maker's own device
// module, or a network scanner of the maker on the system's driver.
enum SHICADMType : unsigned {
  kSHICADMTypeNone = 0,
  kSHICADMTypeVendor = 1,
  kSHICADMTypeSystem = 2,
};

// True when the URL's scheme is exactly "usb" or "firewire".
bool sd_isLocalDeviceURL(const foundation::Url& url);

// "usb://<vendor>/<product>?serial=<serial>" from the USB node's strings,
// "firewire://<GUID in decimal>", or "dnssd://<name>.<type>local./?bidi";
// nothing for a device that lacks one of its parts or another transport.
std::optional<foundation::Url> sd_deviceURL(const imagecapture::Device& device);

unsigned ICADMType(const imagecapture::Device& device);
bool sd_isQXDevice(const imagecapture::Device& device);
// The maker's own module drives the device (isQXICADevice of the capture
// framework: a "com.qx." module bundle, or a device of the maker that no
// generic network driver serves).
bool sd_isQXDeviceDrivenByVendorICADM(const imagecapture::Device& device);
// A TCP/IP device with a module, Bonjour type "_uscan._tcp." and a TXT record
// whose "mfg" (else "ty") names one of the maker's models.
bool sd_isQXDeviceDrivenBySystemICADM(const imagecapture::Device& device);
bool sd_isQXModelName(std::string_view name);

// The properties of the device's USB node (SHUSBRegistry::shared()), or
// nothing when no node has the device's location.
std::optional<foundation::Dictionary> sd_IORegistryProperties(const imagecapture::Device& device);
