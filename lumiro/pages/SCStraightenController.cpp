// The straighten panel.
#include "lumiro/pages/SCStraightenController.h"

#include <mutex>

#include "appkit/application.h"
#include "appkit/button.h"
#include "foundation/bundle.h"
#include "foundation/value_transformer.h"
#include "lumiro/app/SCRoundedButton.h"
#include "lumiro/app/SCSliderCell.h"
#include "lumiro/pages/SCColorAdjustmentController.h"
#include "lumiro/pages/SCGeometrySettings.h"
#include "lumiro/pages/SCInvertNumberTransformer.h"
#include "lumiro/pages/SCScanDocument.h"
#include "lumiro/pages/SCScanDocumentManager.h"

using foundation::Rect;

// Runs the shared straighten panel, whose slider is linked to the geometry settings of the current
// page. The page list comes from this function: the given one while it is alive, else the
// application delegate's, or null when there is neither. The panel observes that list's current
// page, and each change of page moves the slider link to the new settings. Slider and button
// actions come in by name through performAction. Page and settings are looked up on every use and
// not stored, so each use has to allow for null.
std::shared_ptr<SCScanDocumentManager> SCPanelDocumentManager(const std::weak_ptr<SCScanDocumentManager>& given) {
  if (auto manager = given.lock()) return manager;
  auto delegate = std::dynamic_pointer_cast<foundation::Object>(appkit::Application::shared()->delegate());
  if (!delegate) return nullptr;
  return delegate->valueForKeyPath("scanWindowController.documentManager").objectAs<SCScanDocumentManager>();
}

void SCStraightenController::initialize() {
  static std::once_flag once;
  std::call_once(once, [] {
    foundation::ValueTransformer::setValueTransformer(SCInvertNumberTransformer::valueTransformerWithMinValue(-45, 45),
                                                      "SCInvertNumberTransformer");
  });
}

// The static local makes creation happen once even when threads race. initialize() goes first
// because the slider link names the transformer it registers. Setup is a separate step after
// construction because it calls shared_from_this(), which needs an owning shared pointer to exist.
std::shared_ptr<SCStraightenController> SCStraightenController::defaultStraightenController() {
  static std::shared_ptr<SCStraightenController> shared = [] {
    initialize();
    std::shared_ptr<SCStraightenController> c(new SCStraightenController());
    c->performInitializationFromNib();
    return c;
  }();
  return shared;
}

SCStraightenController::~SCStraightenController() = default;

void SCStraightenController::performInitializationFromNib() {
  auto self = std::static_pointer_cast<SCStraightenController>(shared_from_this());
  const auto localized = [](const char* key) { return foundation::Bundle::mainBundle()->localizedString(key, {}); };
  section_ = SCEditSection::make(localized("Straighten"), 70, 0);
  control_ = std::make_shared<SCTexturedSlider>(Rect(10, 6, SCEditSection::kSectionWidth - 20, 21));
  // The same limits as the registered transformer. As it negates, a page angle of 10 stands at -10
  // on the slider, and moving the slider to -20 writes 20.
  control_->setMinValue(-45);
  control_->setMaxValue(45);
  control_->setNumberOfTickMarks(1);
  control_->setTarget(self);
  control_->setAction("straightenValueDidChange:");
  section_->content->addSubview(control_);
  // The link starts without an object; followDocumentManager at the end of this method gives it
  // the current page's settings.
  link_ = std::make_unique<SCValueLink>(control_, "bounds.straightenAngle", "SCInvertNumberTransformer");
  resetButton_ = std::make_shared<SCRoundedButton>(Rect(10, 36, 100, 24));
  resetButton_->setTitle(localized("Reset"));
  resetButton_->setTarget(self);
  resetButton_->setAction("resetStraighten:");
  doneButton_ = std::make_shared<SCRoundedButton>(Rect(SCEditSection::kSectionWidth - 110, 36, 100, 24));
  doneButton_->setTitle(localized("Done"));
  doneButton_->setTarget(self);
  doneButton_->setAction("done:");
  section_->content->addSubview(resetButton_);
  section_->content->addSubview(doneButton_);

  // Opening or closing the section ends the straighten edit of every page,
  // so the next one starts from what the page shows then.
  std::weak_ptr<SCStraightenController> weak = self;
  // The controller keeps this observation itself, so a strong capture would be a cycle. The page
  // list is looked up when the section changes, so a list set later with setDocumentManager is the
  // one used.
  expandedObservation_ = section_->box->observe("expanded", foundation::ObservingOptions::None, [weak](const auto&) {
    auto s = weak.lock();
    auto manager = s ? s->documentManager() : nullptr;
    if (!manager) return;
    for (const auto& page : manager->scanDocuments())
      if (auto settings = page->geometrySettings()) settings->invalidateStraightenInitialState();
  });
  // Has to stay after the link is made, since it ends in editedDocumentDidChange, which uses link_
  // unchecked.
  followDocumentManager();
}

std::shared_ptr<SCScanDocumentManager> SCStraightenController::documentManager() const {
  return SCPanelDocumentManager(givenManager_);
}

// Held weakly, so the caller must keep the list alive. Passing null returns the panel to the
// application's list.
void SCStraightenController::setDocumentManager(const std::shared_ptr<SCScanDocumentManager>& manager) {
  givenManager_ = manager;
  followDocumentManager();
}

void SCStraightenController::followDocumentManager() {
  // Dropped first, so that the former list stops driving the panel even when no new one is found.
  currentDocumentObservation_.reset();
  if (auto manager = documentManager()) {
    std::weak_ptr<SCStraightenController> weak =
        std::static_pointer_cast<SCStraightenController>(shared_from_this());
    currentDocumentObservation_ = manager->observe("currentDocument", foundation::ObservingOptions::None,
                                                   [weak](const auto&) {
                                                     if (auto s = weak.lock()) s->editedDocumentDidChange();
                                                   });
  }
  // Called directly as well, because switching lists sends no "currentDocument" change although
  // the page may differ.
  editedDocumentDidChange();
}

void SCStraightenController::editedDocumentDidChange() {
  // The settings are computed from the current page, which has already changed by now; the pair
  // only announces that to observers of the key.
  willChangeValueForKey("settings");
  didChangeValueForKey("settings");
  // With no page or no settings this passes null, so the link lets go of the former page's
  // settings.
  link_->setObject(settings());
}

std::shared_ptr<SCScanDocument> SCStraightenController::editedDocument() const {
  auto manager = documentManager();
  return manager ? manager->currentDocument() : nullptr;
}

std::shared_ptr<SCGeometrySettings> SCStraightenController::settings() const {
  auto page = editedDocument();
  return page ? page->geometrySettings() : nullptr;
}

void SCStraightenController::resetStraighten() {
  auto s = settings();
  // Without a page nothing is reset and no undo action is named.
  if (!s) return;
  s->resetStraightenSettings();
  SCNameUndoAction(section_->box, "Reset Straighten");
}

// The sender may be null, as performAction passes null when it is not a button. Closing the box
// also sets off the "expanded" observer, which ends the straighten edit of the pages.
void SCStraightenController::done(appkit::Button* sender) {
  if (sender) sender->setIgnoresMultipleClicks(true);
  section_->box->setExpanded(false);
}

// The names must match the strings given to setAction during setup; any other action is reported
// as not handled.
bool SCStraightenController::performAction(const std::string& action, foundation::Object* sender) {
  if (action == "straightenValueDidChange:") {
    link_->push();
    return true;
  }
  if (action == "resetStraighten:") {
    resetStraighten();
    return true;
  }
  if (action == "done:") {
    done(dynamic_cast<appkit::Button*>(sender));
    return true;
  }
  return false;
}

const foundation::KeyValueClass& SCStraightenController::keyValueClass() const {
  static const auto cls = foundation::KeyValueClass::describe<SCStraightenController>(
      Object::keyValueClass(), [](auto& c) {
        c.property("settings", &SCStraightenController::settings);
        // Marked manual because editedDocumentDidChange sends the notifications for this key
        // itself; there is no setter that could.
        c.manual("settings");
      });
  return cls;
}
