// Task groups: a named list of a scanner's tasks.
#include "foundation/bundle.h"
#include "foundation/strings.h"
#include "lumiro/app/SCScanWorkflow.h"

// Builds a group only when it has an ID and at least one task; otherwise the result is null, so
// callers must check it.
std::shared_ptr<SCScanWorkflowGroup> SCScanWorkflowGroup::groupWithNameID(
    const std::optional<std::string>& nameID, const std::vector<std::shared_ptr<SCScanWorkflow>>& workflows) {
  if (!nameID || workflows.empty()) return nullptr;
  return std::make_shared<SCScanWorkflowGroup>(*nameID, workflows);
}

SCScanWorkflowGroup::SCScanWorkflowGroup(std::string nameID, std::vector<std::shared_ptr<SCScanWorkflow>> workflows)
    : groupNameID_(std::move(nameID)), workflows_(std::move(workflows)) {}

// Takes two steps: the ID gives a string key in the resource table, and that key is looked up in
// the "ScanShortcuts" strings of the code's own bundle. An ID the table lacks gives nullopt, and
// the "name" property is then empty.
std::optional<std::string> SCScanWorkflowGroup::name() const {
  const std::string* key = groupNameIDToGroupNameMap().get(groupNameID_).string();
  if (!key) return std::nullopt;
  return SCScanWorkflow::bundle()->localizedString(*key, {}, "ScanShortcuts");
}

std::string SCScanWorkflowGroup::iconPath() const {
  return foundation::Bundle::mainBundle()->pathForResource("Computer", "png");
}

std::string SCScanWorkflowGroup::description() const {
  return foundation::format("%@: {groupNameID: '%@', workflows: %lu}", foundation::Object::description(), groupNameID_,
                            workflows_.size());
}

// Publishes the properties that the preference pane reads by key: its tree takes "workflows" and
// "isLeaf", its buttons "canRestore", "canTest" and "canEdit". The compiler does not notice when a
// name here and its reader drift apart.
const foundation::KeyValueClass& SCScanWorkflowGroup::keyValueClass() const {
  using T = SCScanWorkflowGroup;
  using foundation::PropertyValue;
  static const auto cls = foundation::KeyValueClass::describe<T>(Object::keyValueClass(), [](auto& c) {
    c.property("groupNameID", &T::groupNameID);
    c.property("name", std::function<PropertyValue(const T&)>([](const T& t) {
                 auto name = t.name();
                 return name ? PropertyValue(*name) : PropertyValue();
               }));
    c.property("workflows", std::function<PropertyValue(const T&)>(
                                [](const T& t) { return PropertyValue(t.workflows()); }));
    c.property("icon", std::function<PropertyValue(const T&)>([](const T& t) { return PropertyValue(t.iconPath()); }));
    c.property("isLeaf", &T::isLeaf);
    c.property("canRestore", &T::canRestore);
    c.property("canTest", &T::canTest);
    c.property("canEdit", &T::canEdit);
  });
  return cls;
}
