// Workflow packages as Lumiro's task conversion and the legacy shortcuts read
// them. There is no workflow engine on this platform (workflow_runner.h runs
// a package through a program in its place); a package is a folder whose
// "Contents/document.wflow" is a property list holding the ordered actions:
//
//   { "actions": [ { "ActionType": "bundle",
//                    "BundleIdentifier": "com.qx.Automator.Scan_Items_from_QX_Devices",
//                    "ActionParameters": { ... } }, ... ] }
//
// An action without "ActionType" is a bundle action; any other type (a
// script or a variable, say) is not.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "foundation/value.h"

// The document inside a package.
inline constexpr const char* kSCAutomatorDocumentPath = "Contents/document.wflow";
inline constexpr const char* kSCAutomatorActionsKey = "actions";
inline constexpr const char* kSCAutomatorActionTypeKey = "ActionType";
inline constexpr const char* kSCAutomatorBundleActionType = "bundle";
inline constexpr const char* kSCAutomatorBundleIdentifierKey = "BundleIdentifier";
inline constexpr const char* kSCAutomatorActionParametersKey = "ActionParameters";

struct SCAutomatorAction {
  bool isBundleAction = false;
  std::optional<std::string> bundleIdentifier;  // bundle actions only
  foundation::Dictionary parameters;
};

struct SCAutomatorWorkflow {
  std::vector<SCAutomatorAction> actions;

  // The package at path read as a workflow; nothing (and an error) when its
  // document is missing or is no property-list dictionary with an array of
  // actions. Entries of the array that are no dictionaries are skipped.
  static std::optional<SCAutomatorWorkflow> read(const std::string& packagePath, foundation::Error* error = nullptr);
  static std::optional<SCAutomatorWorkflow> fromPropertyList(const foundation::Value& document,
                                                             foundation::Error* error = nullptr);
  // The document form, as read() takes it.
  foundation::Dictionary propertyListRepresentation() const;
  // Writes the package (the folder, "Contents/" and the document).
  bool write(const std::string& packagePath, foundation::Error* error = nullptr) const;
};
