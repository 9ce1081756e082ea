// Reading and writing old workflow packages.
#include "automator/SCAutomatorWorkflow.h"

#include "foundation/file_manager.h"
#include "foundation/path_utils.h"
#include "foundation/property_list.h"

using foundation::Dictionary;
using foundation::Error;
using foundation::Value;

namespace {
// Converts workflow packages to action lists and back. read() and write() deal with paths and
// files and leave the structure to fromPropertyList() and propertyListRepresentation(), so
// documents already in memory go through the same checks. A wrong structure is reported as a
// corrupt-file error made here, while file and parse errors come from the foundation calls
// unchanged.
Error corrupt(const std::string& what) {
  Dictionary info;
  info.set(foundation::kLocalizedDescriptionKey, what);
  return Error(foundation::kCocoaErrorDomain, foundation::kFileReadCorruptFileError, std::move(info));
}
}  // namespace

std::optional<SCAutomatorWorkflow> SCAutomatorWorkflow::read(const std::string& packagePath, Error* error) {
  std::string document = foundation::path::appendingPathComponent(packagePath, kSCAutomatorDocumentPath);
  std::optional<Value> plist = foundation::readPropertyListFile(document, error);
  if (!plist) return std::nullopt;
  return fromPropertyList(*plist, error);
}

std::optional<SCAutomatorWorkflow> SCAutomatorWorkflow::fromPropertyList(const Value& document, Error* error) {
  const Dictionary* root = document.dictionary();
  if (!root) {
    foundation::setError(error, corrupt("The workflow document is no dictionary."));
    return std::nullopt;
  }
  const foundation::Array* actions = root->get(kSCAutomatorActionsKey).array();
  if (!actions) {
    foundation::setError(error, corrupt("The workflow document has no list of actions."));
    return std::nullopt;
  }
  SCAutomatorWorkflow workflow;
  // Only the root and the list are strict; entries are lenient. The list [1, {}] gives one action:
  // the number is skipped and the empty dictionary becomes a bundle action without identifier or
  // parameters.
  for (const Value& entry : *actions) {
    const Dictionary* a = entry.dictionary();
    if (!a) continue;
    SCAutomatorAction action;
    const Value& type = a->get(kSCAutomatorActionTypeKey);
    action.isBundleAction = type.isNull() || type.stringValue() == kSCAutomatorBundleActionType;
    if (action.isBundleAction) {
      // A value of the wrong kind leaves its field at the default and keeps the action. For other
      // types both keys are ignored, yet the action still takes its place in the order.
      if (const std::string* id = a->get(kSCAutomatorBundleIdentifierKey).string()) action.bundleIdentifier = *id;
      if (const Dictionary* p = a->get(kSCAutomatorActionParametersKey).dictionary()) action.parameters = *p;
    }
    workflow.actions.push_back(std::move(action));
  }
  return workflow;
}

Dictionary SCAutomatorWorkflow::propertyListRepresentation() const {
  foundation::Array list;
  for (const SCAutomatorAction& action : actions) {
    Dictionary a;
    // The type read is not stored, only whether it was a bundle. An action read as "variable" is
    // therefore written as "script", which still reads back as no bundle action.
    a.set(kSCAutomatorActionTypeKey, action.isBundleAction ? kSCAutomatorBundleActionType : "script");
    if (action.bundleIdentifier) a.set(kSCAutomatorBundleIdentifierKey, *action.bundleIdentifier);
    a.set(kSCAutomatorActionParametersKey, action.parameters);
    list.push_back(std::move(a));
  }
  Dictionary root;
  root.set(kSCAutomatorActionsKey, std::move(list));
  return root;
}

bool SCAutomatorWorkflow::write(const std::string& packagePath, Error* error) const {
  std::string contents = foundation::path::appendingPathComponent(packagePath, "Contents");
  // The document lies inside "Contents", so the folder has to exist before the file is written.
  if (!foundation::FileManager::defaultManager().createDirectory(contents, true, error)) return false;
  return foundation::writePropertyListFile(foundation::path::appendingPathComponent(packagePath,
                                                                                    kSCAutomatorDocumentPath),
                                           propertyListRepresentation(), foundation::PropertyListFormat::XML, error);
}
