// Finds, loads and caches the class that implements a protocol in Core's
// device plug-in bundles: the first bundle of the plug-ins folder (in name
// order) whose Info.plist contains the matching dictionary and maps the
// protocol to a class. Mock plug-ins, in a folder of their own, stand in for
// whole made-up URI schemes. Answers found are kept for the process; misses
// are searched again.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/runtime/ADMBaseObject.h"
#include "core/runtime/ADMClassLoader.h"
#include "core/runtime/DMProtocolHelpers.h"
#include "foundation/bundle.h"
#include "foundation/value.h"

// Info.plist keys of plug-in bundles.
inline constexpr const char* kDMPlugInProtocolName = "DMPlugInProtocolName";
inline constexpr const char* kDMServiceConnectionType = "DMServiceConnectionType";
inline constexpr const char* kDMPlugInClasses = "DMPlugInClasses";
inline constexpr const char* kDMPlugInProtocol2ImplementorMap = "DMPlugInProtocol2ImplementorMap";
inline constexpr const char* kDMSystemVersionBelow = "DMSystemVersionBelow";          // not evaluated
inline constexpr const char* kDMSystemVersionEqualOrAbove = "DMSystemVersionEqualOrAbove";  // not evaluated
inline constexpr const char* kDMMockScheme = "DMMockScheme";
inline constexpr const char* kDMMockIOProvider = "DMMockIOProvider";
inline constexpr const char* kDMMockFactories = "DMMockFactories";

// The environment variable that names the mock plug-ins folder.
inline constexpr const char* kDMMockPlugInsPathVariable = "DMF_MOCK_PLUGINS_PATH";

// Contract.
// - One shared manager per process. Every read and write of the cache, every
//   search and every loading step holds one lock (the class lock of
//   ADMPlugInManager), so concurrent requests load a bundle once and get the
//   same class.
// - Code loads from the mock folder only when that folder, and each bundle
//   and shared object in it, is owned by this user or root and writable by
//   no one else; otherwise the search logs why at "errors" and finds nothing.
class ADMPlugInManager : public ADMBaseObject {
 public:
  static std::shared_ptr<ADMPlugInManager> sharedManager();

  // Loads every matching bundle of the regular folder, or of the mock folder
  // for a mock request (only mock bundles with a scheme and an I/O provider).
  // True when at least one loaded.
  bool loadPlugInMatching(const foundation::Dictionary& matching);
  // The same over the plug-ins folder of the bundle that registered cls.
  bool loadPlugInForClass(const DMClassRef& cls, const foundation::Dictionary& matching);
  bool loadPlugInFromBaseDir(const std::string& folder, const foundation::Dictionary& matching);

  // The implementing class, or nullptr (also for no protocol).
  DMClassRef implementorForProtocol(const DMObjCProtocol* protocol, const foundation::Dictionary& matching);

  // Enters a mock plug-in's I/O provider and factory classes in the cache
  // under its scheme in lower case; nothing unless the I/O provider class
  // conforms to ADMIOProvider.
  void registerMockImplementors(const foundation::Dictionary& info);
  // Removes the entries of the scheme (compared in lower case).
  void unregisterMockImplementorsForScheme(std::string_view scheme);

  std::optional<std::string> implementorNameForProtocolRegularPlugInInfo(const DMObjCProtocol* protocol,
                                                                         const foundation::Dictionary& info) const;
  std::optional<std::string> implementorNameForProtocolMockPlugInInfo(const DMObjCProtocol* protocol,
                                                                      const foundation::Dictionary& info) const;
  bool isMockPlugInRequested(const foundation::Dictionary& matching) const;
  bool allowedBySystemVersion(const foundation::Dictionary& info) const;

  // The matching bundles of a folder in name order; none when none qualifies.
  std::optional<std::vector<std::shared_ptr<foundation::Bundle>>> pluginsFromBaseDir(
      const std::string& folder, const foundation::Dictionary& matching);

  DMClassRef mockImplementorForProtocol(const DMObjCProtocol* protocol, const foundation::Dictionary& matching);
  DMClassRef regularImplementorForProtocol(const DMObjCProtocol* protocol, const foundation::Dictionary& matching);

  // DMF_MOCK_PLUGINS_PATH when it names a folder, else the machine-wide
  // Caches/DMF/MockPlugIns.
  std::string mockPlugInsPath() const;
  // The plug-ins folder of Core's bundle.
  std::string regularPlugInsPath() const;

 private:
  std::map<std::string, DMClassRef> cache_;
};
