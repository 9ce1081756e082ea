// Which shortcuts a device model has: the shortcut information, a bundle
// resource enciphered with Triple-DES, deciphered once per process, and the
// name map of the build (shortcut IDs to workflow file names), with the
// information of the device whose workflows were copied last.
//
// The resource "ScanShortcutsInformation.eplist": bytes 0 to 15 are a header
// that is not read; the rest is Triple-DES (three keys), CBC, PKCS#7 padding,
// over a property list (any format) whose top level maps model names to
// their information:
//   "ScanShortcuts"             [{"Label": text, "ScanShortcutIDs": [ID]}]
//   "ScanIDToWorkflowIDMapper"  {ID: workflow ID}
//   "ScanIDToImageTypeMapper"   {ID: output type} (optional; its presence
//                               switches on the output-type override)
// Brannock keys the mappers with scan IDs, Harrowel with action IDs; the
// resource holds the entries both look up.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/bundle.h"
#include "foundation/value.h"
#include "legacyshortcuts/KWBBuild.h"

// The settings that may replace the key and initialisation vector of the
// resource: hexadecimal text of 48 and 16 digits. Without them (or with an
// unusable value) the build's own are used. Neither is ever logged or shown.
inline constexpr const char* kSSF3DESKeySetting = "QX_KWB_3DES_KEY";
inline constexpr const char* kSSF3DESIVSetting = "QX_KWB_3DES_IV";

inline constexpr const char* kSSFInformationResource = "ScanShortcutsInformation";
inline constexpr const char* kSSFInformationResourceType = "eplist";
inline constexpr std::size_t kSSFInformationHeaderSize = 16;
// The name map of the build.
inline constexpr const char* kSSFNameMapResource =
    kKWBHarrowelBuild ? "ActionIDToWorkflowNameMap" : "WorkflowIDToWorkflowNameMap";

// The key and initialisation vector in force (24 and 8 bytes).
foundation::Data SSF3DESKey();
foundation::Data SSF3DESIV();
// The build's own (for the tool that enciphers the build's resource).
const foundation::Data& SSFBuiltIn3DESKey();
const foundation::Data& SSFBuiltIn3DESIV();

// Triple-DES in CBC mode with PKCS#7 padding, enciphering or deciphering;
// nothing for a key or vector of the wrong size or any cipher failure.
std::optional<foundation::Data> SSFTripleDESCBC(const foundation::Data& bytes, const foundation::Data& key,
                                                const foundation::Data& iv, bool encipher);
// A resource's information: nothing when it is 16 bytes or shorter, does
// not decipher, or is no property-list dictionary.
std::optional<foundation::Dictionary> SSFDecipherScanShortcutsInformation(const foundation::Data& resource,
                                                                        const foundation::Data& key,
                                                                        const foundation::Data& iv);
// The bundle's information (empty on any failure, which is never an error)
// and its name map (empty when missing or unreadable).
foundation::Dictionary SSFLoadScanShortcutsInformation(const foundation::Bundle& bundle);
foundation::Dictionary SSFLoadNameMap(const foundation::Bundle& bundle);

// Contract.
// - One instance per process, never destroyed. The two tables load once,
//   on first use, whatever thread asks first.
// - The current information is changed by the copy step on the callers'
//   main thread; reads may come from any thread (it is locked).
class SSFInterfaceObject {
 public:
  static SSFInterfaceObject& sharedSSFInterfaceObject();

  // The model's information; nothing for no model or one without.
  static std::optional<foundation::Dictionary> scanShortcutsInformationForModelName(
      const std::optional<std::string>& modelName);

  std::optional<foundation::Dictionary> scanShortcutsInfoDic() const;
  // Setting nothing is ignored: the previous information stays.
  void setScanShortcutsInfoDic(const std::optional<foundation::Dictionary>& information);
  // No current information (for a model that has none).
  void clearScanShortcutsInfoDic();

  // The labels of the current information's groups, in order; nothing
  // without information or groups.
  std::optional<std::vector<std::string>> shortcutGroups() const;
  // The IDs of the first group of that label.
  std::optional<foundation::Array> scanIDsForGroup(const std::optional<std::string>& label) const;
  std::optional<std::string> workflowIDForScanID(const std::optional<std::string>& scanID) const;
  bool shouldOverrideOutputType() const;
  std::optional<foundation::Value> outputTypeForScanID(const std::optional<std::string>& scanID) const;

#if defined(KWB_BUILD_BRANNOCK)
  // The workflow ID of the scan ID, then its name in the map.
  std::optional<std::string> workflowNameForScanID(const std::optional<std::string>& scanID) const;
#else
  // The map's name for the action ID.
  std::optional<std::string> workflowNameForScanActionID(const std::optional<std::string>& actionID) const;
#endif

  SSFInterfaceObject(const SSFInterfaceObject&) = delete;
  SSFInterfaceObject& operator=(const SSFInterfaceObject&) = delete;

 private:
  SSFInterfaceObject() = default;
  static const foundation::Dictionary& information();
  static const foundation::Dictionary& nameMap();
  const foundation::Dictionary* mapperLocked(const char* name) const;

  mutable std::mutex mutex_;
  std::optional<foundation::Dictionary> current_;
};
