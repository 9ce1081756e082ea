// The straighten section of the edit side bar: the straighten control of
// the current page's geometry settings, a reset and a Done button. One
// shared panel; opening or closing it ends every page's straighten edit.
#pragma once

#include <memory>

#include "appkit/responder.h"
#include "foundation/key_value.h"
#include "lumiro/pages/SCEditSection.h"

class SCGeometrySettings;
class SCScanDocument;
class SCScanDocumentManager;
namespace appkit {
class Button;
class Slider;
}  // namespace appkit

// Where the edit panels find the page list: the one given, else the
// application delegate's "scanWindowController.documentManager".
std::shared_ptr<SCScanDocumentManager> SCPanelDocumentManager(const std::weak_ptr<SCScanDocumentManager>& given);

// Contract.
// - Made once, on first use, from any thread; its first use registers the
//   "SCInvertNumberTransformer" of -45 to 45 (both registrations of that
//   name negate).
// - The control shows the edited page's straighten angle negated and writes
//   it back as it moves; it follows the page list's current page.
// - Main thread only apart from the shared instance.
class SCStraightenController : public foundation::Object, public appkit::ActionTarget {
 public:
  static std::shared_ptr<SCStraightenController> defaultStraightenController();
  static void initialize();
  ~SCStraightenController() override;

  const std::shared_ptr<SCCollapsibleBox>& straightenView() const { return section_->box; }
  std::shared_ptr<SCScanDocumentManager> documentManager() const;
  // The page list the panel follows, in place of the application's.
  void setDocumentManager(const std::shared_ptr<SCScanDocumentManager>& manager);
  std::shared_ptr<SCScanDocument> editedDocument() const;
  std::shared_ptr<SCGeometrySettings> settings() const;

  void resetStraighten();
  void done(appkit::Button* sender);
  bool performAction(const std::string& action, foundation::Object* sender) override;
  const std::shared_ptr<appkit::Slider>& straightenControl() const { return control_; }

  const foundation::KeyValueClass& keyValueClass() const override;

 private:
  SCStraightenController() = default;
  void performInitializationFromNib();
  void followDocumentManager();
  void editedDocumentDidChange();

  std::unique_ptr<SCEditSection> section_;
  std::shared_ptr<appkit::Slider> control_;
  std::unique_ptr<SCValueLink> link_;
  std::shared_ptr<appkit::Button> resetButton_;
  std::shared_ptr<appkit::Button> doneButton_;
  std::weak_ptr<SCScanDocumentManager> givenManager_;
  foundation::KeyValueObservation expandedObservation_;
  foundation::KeyValueObservation currentDocumentObservation_;
};
