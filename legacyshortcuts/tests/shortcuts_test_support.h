// What the shortcut library's tests share: a private home and machine-wide
// root, the build's resources as the main bundle, Veskit 3's folders with
// workflow packages, and enciphering with the openssl command.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "automator/SCAutomatorWorkflow.h"
#include "foundation/bundle.h"
#include "foundation/file_manager.h"
#include "foundation/property_list.h"
#include "foundation/standard_paths.h"
#include "testsupport/testsupport.h"

namespace kwb_test {

inline constexpr const char* kVeskitWorkflows = "/Applications/Orvan-Kovash/Veskit 3.app/Contents/Workflows";
inline constexpr const char* kFallbackWorkflows = "/Library/Image Capture/Support/Orvan-Kovash/Workflows";
inline constexpr const char* kScanToFile = "com.qx.dmf.action.scan.ScanToFile";

// A workflow package with an identifier (none: no CFBundleIdentifier) and
// a one-action document.
inline void makeWorkflowPackage(const std::string& path, const std::string& identifier = "com.qx.workflow.test") {
  SCAutomatorWorkflow document;
  document.actions.push_back({true, std::string("com.qx.Automator.Scan_Items_from_QX_Devices"), {}});
  ASSERT_TRUE(document.write(path));
  foundation::Dictionary info{{"CFBundleName", "Workflow"}};
  if (!identifier.empty()) info.set("CFBundleIdentifier", identifier);
  ASSERT_TRUE(foundation::writePropertyListFile(path + "/Contents/Info.plist", info));
}

// An application bundle whose program is a shell script.
inline void makeApplication(const std::string& path, const std::string& script) {
  testsupport::makeDirectories(path + "/Contents/MacOS");
  ASSERT_TRUE(foundation::writePropertyListFile(
      path + "/Contents/Info.plist",
      foundation::Dictionary{{"CFBundleIdentifier", "com.qx.workflow.app"}, {"CFBundleExecutable", "run"}}));
  testsupport::writeFile(path + "/Contents/MacOS/run", "#!/bin/sh\n" + script + "\n");
  ::chmod((path + "/Contents/MacOS/run").c_str(), 0755);
}

// Hexadecimal text of bytes.
inline std::string hex(const std::vector<unsigned char>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : bytes) text += {digits[b >> 4], digits[b & 15]};
  return text;
}

// The plain bytes enciphered by `openssl enc -des-ede3-cbc` with the key and
// vector, behind the 16-byte header; empty when openssl fails.
inline std::string encipherWithOpenSSL(const std::string& folder, const std::string& plain, const std::string& keyHex,
                                       const std::string& ivHex) {
  testsupport::writeFile(folder + "/plain.bin", plain);
  auto result = testsupport::run({"openssl", "enc", "-des-ede3-cbc", "-K", keyHex, "-iv", ivHex, "-in",
                                  folder + "/plain.bin", "-out", folder + "/body.bin"});
  if (result.exitCode != 0) return {};
  return std::string("HEADER0123456789") + testsupport::readFile(folder + "/body.bin");
}

#ifdef QX_KWB_TEST_BUNDLE
// A private home and machine-wide root, and the build's resources.
class ShortcutsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    foundation::Bundle::setMainBundleForTesting(foundation::Bundle::bundleWithPath(QX_KWB_TEST_BUNDLE));
  }
  std::string system(const std::string& path) const { return foundation::standard_paths::systemPath(path); }
  std::string veskitWorkflows() const { return system(kVeskitWorkflows); }
  std::string shortcutsFolder() const { return home.dataHome() + "/Orvan-Kovash/ScanShortcuts"; }
  std::vector<std::string> namesIn(const std::string& folder) const {
    std::vector<std::string> names;
    if (auto listed = foundation::FileManager::defaultManager().namesInDirectory(folder)) names = *listed;
    return names;
  }

  testsupport::TempHome home;
};
#endif

}  // namespace kwb_test
