// The dialog that asks for a preset name for Save As and Rename
// (SCPresetTitleFetchWindowController, window "SCPresetTitleFetchWindow"):
// run application-modally, OK enabled only for a usable name, and a warning
// line of one width whatever message it shows.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "appkit/button.h"
#include "appkit/text_field.h"
#include "appkit/window_controller.h"

// Contract.
// - Made once per owner and reused; operation is 2 (neither) until set.
// - Observable: "title", "invalidTitles", "operation", "valid" (which every
//   change of the title or the invalid titles announces).
// - Main thread only; the message table is built once for the process.
class SCPresetTitleFetchWindowController : public appkit::WindowController, public appkit::TextFieldDelegate {
 public:
  SCPresetTitleFetchWindowController();
  ~SCPresetTitleFetchWindowController() override;

  // Warning code -> its message: 0 empty, 1 spaces and tabs only, 2 taken,
  // 3 the name of modified presets.
  static const std::map<unsigned, std::string>& warningCodeToLabelMap();

  const std::string& title() const { return title_; }
  void setTitle(std::string title);
  const std::vector<std::string>& invalidTitles() const { return invalidTitles_; }
  void setInvalidTitles(std::vector<std::string> titles);
  // 0 save as, 1 rename.
  std::int32_t operation() const { return operation_; }
  void setOperation(std::int32_t operation);

  bool isValid() const;
  std::string presetNameFieldLabel() const;
  std::string invalidTitleWarningLabel() const;
  std::string okButtonTitle() const;
  std::string cancelButtonTitle() const;

  // Runs the dialog; true when it ended with OK (the name is then title()).
  bool showPresetTitleFetchDialog();
  void onOk(const void* sender = nullptr);
  void onCancel(const void* sender = nullptr);
  void controlTextDidChange(appkit::TextField& field) override;

  std::shared_ptr<appkit::TextField> titleTextField() const { return titleTextField_; }
  std::shared_ptr<appkit::TextField> warningTextField() const { return warningTextField_; }
  std::shared_ptr<appkit::Button> okButton() const { return okButton_; }
  // The warning line's width, found when the window was built.
  double warningWidth() const { return warningWidth_; }
  // The width search for a field of this width and height: never below the
  // width, and (a field lower than one line) never past the screen's width.
  static double warningWidthForField(const appkit::TextField& field, double width, double height, double maximum);

  bool performAction(const std::string& action, foundation::Object* sender) override;
  const foundation::KeyValueClass& keyValueClass() const override;

 protected:
  void loadWindow() override;

 private:
  void announceValidity();
  void updateControls();

  std::string title_;
  std::vector<std::string> invalidTitles_;
  std::int32_t operation_ = 2;
  std::shared_ptr<appkit::TextField> label_, titleTextField_, warningTextField_;
  std::shared_ptr<appkit::Button> okButton_, cancelButton_;
  double warningWidth_ = 0;
};
