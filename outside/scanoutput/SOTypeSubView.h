// The detail view of the output types: a box whose content shows the
// options of one type (quality, one document for all pages, recognition
// language), each change written into the format controller's parameters.
#pragma once

#include <memory>
#include <string>

#include "appkit/box.h"
#include "appkit/button.h"
#include "appkit/pop_up_button.h"
#include "appkit/slider.h"
#include "appkit/view.h"

class SOMainController;

// Contract.
// - selectTypeViewWithIdentifier shows the options of the type with that
//   identifier (a kCurrentSelectedFileFormat value), read afresh from the
//   controller's parameters; an unknown identifier leaves the box empty.
// - A change of an option marks the parameters as edited (kParametersEdited).
// - The controller is not retained. Main thread only.
class SOTypeSubView : public appkit::View {
 public:
  explicit SOTypeSubView(std::weak_ptr<SOMainController> controller);

  const std::shared_ptr<appkit::Box>& contentBox() const { return contentBox_; }
  void selectTypeViewWithIdentifier(const std::string& identifier);
  const std::string& selectedIdentifier() const { return identifier_; }

  // The controls of the type shown; nullptr when it has no such option.
  const std::shared_ptr<appkit::Slider>& qualitySlider() const { return qualitySlider_; }
  const std::shared_ptr<appkit::Button>& multiPageCheckbox() const { return multiPageCheckbox_; }
  const std::shared_ptr<appkit::PopUpButton>& languagePopUp() const { return languagePopUp_; }

  void setFrameSize(foundation::Size size) override;
  bool performAction(const std::string& action, foundation::Object* sender) override;

 private:
  std::weak_ptr<SOMainController> controller_;
  std::shared_ptr<appkit::Box> contentBox_;
  std::string identifier_;
  std::shared_ptr<appkit::Slider> qualitySlider_;
  std::shared_ptr<appkit::Button> multiPageCheckbox_;
  std::shared_ptr<appkit::PopUpButton> languagePopUp_;
};
