// Task groups: a named list of a scanner's tasks.
#include "foundation/bundle.h"
#include "foundation/strings.h"
#include "lumiro/app/SCScanWorkflow.h"

std::shared_ptr<SCScanWorkflowGroup> SCScanWorkflowGroup::groupWithNameID(
    const std::optional<std::string>& nameID, const std::vector<std::shared_ptr<SCScanWorkflow>>& workflows) {
  if (!nameID || workflows.empty()) return nullptr;
  return std::make_shared<SCScanWorkflowGroup>(*nameID, workflows);
}

SCScanWorkflowGroup::SCScanWorkflowGroup(std::string nameID, std::vector<std::shared_ptr<SCScanWorkflow>> workflows)
    : groupNameID_(std::move(nameID)), workflows_(std::move(workflows)) {}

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
