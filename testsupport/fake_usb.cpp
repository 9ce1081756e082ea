// Fake sysfs trees of USB device nodes.
#include "testsupport/fake_usb.h"

#include <cstdio>

namespace testsupport {

// Lays out a temporary directory tree shaped like the kernel's list of USB devices. Each node
// becomes a folder of small text attributes plus a binary descriptors file, and interface entries
// become sibling folders directly under the same root. The methods share only root_, which is
// built from dir_, so dir_ has to be initialized first.
FakeUSBSysfs::FakeUSBSysfs() : root_(dir_ / "sys/bus/usb/devices") { makeDirectories(root_); }

void FakeUSBSysfs::add(const FakeUSBNode& node) {
  const std::string folder = root_ + "/" + node.name;
  makeDirectories(folder);
  writeFile(folder + "/busnum", std::to_string(node.bus) + "\n");
  writeFile(folder + "/devnum", std::to_string(node.device) + "\n");
  writeFile(folder + "/devpath", node.portPath + "\n");
  char id[8];
  // An ID of 0 leaves its attribute file out, yet the binary descriptor below still carries the
  // zero.
  if (node.vendorID) {
    std::snprintf(id, sizeof id, "%04x\n", node.vendorID);
    writeFile(folder + "/idVendor", id);
  }
  if (node.productID) {
    std::snprintf(id, sizeof id, "%04x\n", node.productID);
    writeFile(folder + "/idProduct", id);
  }
  if (node.manufacturer) writeFile(folder + "/manufacturer", *node.manufacturer + "\n");
  if (node.product) writeFile(folder + "/product", *node.product + "\n");
  if (node.serial) writeFile(folder + "/serial", *node.serial + "\n");
  // The device descriptor, then a configuration descriptor as sysfs appends it.
  std::string descriptor(18, '\0');
  descriptor[0] = 18;
  descriptor[1] = 1;
  // Two-byte descriptor fields are little-endian: a vendor ID of 0x1234 is stored as 34 12.
  descriptor[8] = static_cast<char>(node.vendorID & 0xFF);
  descriptor[9] = static_cast<char>(node.vendorID >> 8);
  descriptor[10] = static_cast<char>(node.productID & 0xFF);
  descriptor[11] = static_cast<char>(node.productID >> 8);
  descriptor[14] = static_cast<char>(node.manufacturerIndex);
  descriptor[15] = static_cast<char>(node.productIndex);
  descriptor[16] = static_cast<char>(node.serialIndex);
  descriptor[17] = 1;
  // The explicit length is needed because the literal contains zero bytes; without it the string
  // would end after three bytes.
  descriptor += std::string("\x09\x02\x20\x00\x01\x01\x00\xC0\x00", 9);
  writeFile(folder + "/descriptors", descriptor);
}

void FakeUSBSysfs::addInterface(const std::string& name) {
  makeDirectories(root_ + "/" + name);
  writeFile(root_ + "/" + name + "/bInterfaceClass", "06\n");
}

void FakeUSBSysfs::addPrinterInterface(const std::string& name, std::uint8_t number, std::uint8_t bulkOut,
                                       std::uint8_t bulkIn) {
  const std::string folder = root_ + "/" + name;
  makeDirectories(folder);
  char text[8];
  writeFile(folder + "/bInterfaceClass", "07\n");
  std::snprintf(text, sizeof text, "%02x\n", number);
  writeFile(folder + "/bInterfaceNumber", text);
  writeFile(folder + "/bAlternateSetting", " 0\n");
  for (std::uint8_t address : {bulkOut, bulkIn}) {
    if (address == 0) continue;
    std::snprintf(text, sizeof text, "%02x", address);
    const std::string endpoint = folder + "/ep_" + text;
    makeDirectories(endpoint);
    writeFile(endpoint + "/bEndpointAddress", std::string(text) + "\n");
    writeFile(endpoint + "/type", "Bulk\n");
    // The top bit of an endpoint address is its direction: 0x81 becomes ep_81 with "in", 0x02
    // becomes ep_02 with "out".
    writeFile(endpoint + "/direction", (address & 0x80) ? "in\n" : "out\n");
  }
}

}  // namespace testsupport
