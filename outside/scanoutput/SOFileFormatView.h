// The format view of the save sheet: the output format, and the options of
// the chosen format (quality, one document for all pages, the language of
// text recognition). Every change goes into the controller's parameters and
// marks them edited.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "appkit/button.h"
#include "appkit/pop_up_button.h"
#include "appkit/slider.h"
#include "appkit/text_field.h"
#include "appkit/view.h"

class SOMainController;

// Contract.
// - Main thread only. The view holds its controller weakly; a view whose
//   controller is gone shows what it last showed and changes nothing.
// - The controls show the parameters again on every reloadParameters (the
//   controller calls it when its parameters or its recognition offer change).
class SOFileFormatView : public appkit::View {
 public:
  // The view with its controls aimed at it, showing the parameters.
  static std::shared_ptr<SOFileFormatView> create(std::weak_ptr<SOMainController> controller);
  explicit SOFileFormatView(std::weak_ptr<SOMainController> controller);  // use create

  // The formats offered, in menu order (format values of the parameters):
  // the image formats and PDF, and the recognition formats when the
  // controller offers text recognition.
  std::vector<std::string> offeredFormats() const;
  // The parameter key of the chosen format's quality, multi-page choice and
  // recognition language; "" when the format has none.
  static std::string qualityKeyForFormat(const std::string& format);
  static std::string multiPageKeyForFormat(const std::string& format);
  static std::string languageKeyForFormat(const std::string& format);

  void reloadParameters();

  const std::shared_ptr<appkit::PopUpButton>& formatPopUp() const { return formatPopUp_; }
  const std::shared_ptr<appkit::Slider>& qualitySlider() const { return qualitySlider_; }
  const std::shared_ptr<appkit::Button>& multiPageCheckbox() const { return multiPageCheckbox_; }
  const std::shared_ptr<appkit::PopUpButton>& languagePopUp() const { return languagePopUp_; }

  bool performAction(const std::string& action, foundation::Object* sender) override;

 private:
  void build();
  void layoutRows(const std::string& format);
  void edit(const std::string& key, foundation::Value value);

  std::weak_ptr<SOMainController> controller_;
  std::shared_ptr<appkit::TextField> formatLabel_, qualityLabel_, languageLabel_;
  std::shared_ptr<appkit::PopUpButton> formatPopUp_, languagePopUp_;
  std::shared_ptr<appkit::Slider> qualitySlider_;
  std::shared_ptr<appkit::Button> multiPageCheckbox_;
  std::vector<std::string> languageKeys_;  // the language pop-up's items
  bool reloading_ = false;
};
