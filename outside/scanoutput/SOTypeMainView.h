// The output type chooser of the format controller: a pop-up of the output
// types (text-recognition types only while recognition is enabled), whose
// item tags name the detail view of each type.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "appkit/pop_up_button.h"
#include "appkit/view.h"

class SOMainController;

// Contract.
// - The items carry no action of their own, so a pop-up that takes over
//   typeButton's menu sends its own action on a choice; typeButton itself
//   stores the chosen type in the controller's parameters and shows its
//   detail view.
// - The controller is not retained. Main thread only.
class SOTypeMainView : public appkit::View {
 public:
  explicit SOTypeMainView(std::weak_ptr<SOMainController> controller);

  const std::shared_ptr<appkit::PopUpButton>& typeButton() const { return typeButton_; }
  // The identifier of the detail view of the item with the tag; "" for none.
  std::string typeSubViewIdentifierForTag(long tag) const;
  // The parameter value (kCurrentSelectedFileFormat) of the type with that
  // menu title; nothing for an unknown title.
  std::optional<std::string> outputTypeKeyForLocalizedName(const std::string& name) const;
  // Builds the items again for the controller's recognition setting and
  // selects the parameters' type (the first item when it is not offered).
  void reloadTypes();

  bool performAction(const std::string& action, foundation::Object* sender) override;

 private:
  std::weak_ptr<SOMainController> controller_;
  std::shared_ptr<appkit::PopUpButton> typeButton_;
};
