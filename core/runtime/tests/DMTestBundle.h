// Lays a test shared object into a plug-in bundle for the plug-in tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "foundation/property_list.h"
#include "testsupport/testsupport.h"

// folder/name.plugin with the shared object at `object` as its executable and
// an Info.plist of the given keys; answers the bundle's path.
inline std::string DMMakeTestBundle(const std::string& folder, const std::string& name, const std::string& object,
                                    const foundation::Dictionary& keys, const std::string& version) {
  const std::string bundle = folder + "/" + name + ".plugin";
  testsupport::makeDirectories(bundle + "/Contents/MacOS");
  std::filesystem::copy_file(object, bundle + "/Contents/MacOS/" + name);
  foundation::Dictionary info{{"CFBundleExecutable", name},
                              {"CFBundleIdentifier", "com.qx.test." + name},
                              {"CFBundleVersion", version}};
  info.merge(keys);
  EXPECT_TRUE(foundation::writePropertyListFile(bundle + "/Contents/Info.plist", info));
  return bundle;
}
