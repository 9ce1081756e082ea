// The edit pane: stacking the sections and keeping one open at a time.
#include "lumiro/pages/SCSideBarEditController.h"

#include "appkit/layout_constraint.h"
#include "appkit/window.h"
#include "lumiro/pages/SCColorAdjustmentController.h"
#include "lumiro/pages/SCCropSettingsController.h"
#include "lumiro/pages/SCStraightenController.h"

// Builds the edit pane from three sections and keeps their state and the main window's in step.
// The pane makes itself the delegate of each section, so opening or closing one comes back as a
// will call, which disables all three, and a did call, which enables them again and passes the
// matching operation to the pane's own delegate. The will and did calls have to arrive in pairs,
// or the sections stay disabled. This version takes its sections from the shared panels.
std::shared_ptr<SCSideBarEditController> SCSideBarEditController::initWithNibName() {
  return initWithSections(SCColorAdjustmentController::defaultColorAdjustController()->adjustView(),
                          SCStraightenController::defaultStraightenController()->straightenView(),
                          SCCropSettingsController::defaultController()->cropView());
}

std::shared_ptr<SCSideBarEditController> SCSideBarEditController::initWithSections(
    const std::shared_ptr<SCCollapsibleBox>& adjust, const std::shared_ptr<SCCollapsibleBox>& straighten,
    const std::shared_ptr<SCCollapsibleBox>& crop) {
  // Checked before anything is built, so a failed call leaves the given sections untouched; later
  // code uses the three members without checking them again.
  if (!adjust || !straighten || !crop) return nullptr;
  std::shared_ptr<SCSideBarEditController> controller(new SCSideBarEditController());
  auto view = std::make_shared<appkit::View>(foundation::Rect(0, 0, kPaneWidth, 0));
  view->setTranslatesAutoresizingMaskIntoConstraints(false);
  controller->setView(view);
  controller->adjust_ = adjust;
  controller->straighten_ = straighten;
  controller->crop_ = crop;
  std::shared_ptr<appkit::View> prior;
  // The order of sections() is the order on screen: each box becomes the prior one that the next
  // is hung under.
  for (const auto& box : controller->sections()) {
    box->setDelegate(controller);
    controller->addSubview(box, prior);
    prior = box;
  }
  if (auto window = crop->window()) window->layoutIfNeeded();
  view->layoutSubtreeIfNeeded();
  // A section can arrive already open, so the pane starts by closing it. No delegate is set on the
  // new controller yet, so notifyViewExpandedStateChanged would return early here.
  controller->collapseAnyExpandedSubView();
  return controller;
}

// The sections are shared with their panels and can outlive the pane, so they must not keep it as
// delegate.
SCSideBarEditController::~SCSideBarEditController() {
  for (const auto& box : sections())
    if (box) box->setDelegate(nullptr);
}

std::vector<std::shared_ptr<SCCollapsibleBox>> SCSideBarEditController::sections() const {
  return {adjust_, straighten_, crop_};
}

// The view given as above must already be in the pane, since the constraints that join the two are
// added to the pane itself.
void SCSideBarEditController::addSubview(const std::shared_ptr<appkit::View>& v,
                                         const std::shared_ptr<appkit::View>& above) {
  auto pane = view();
  v->setTranslatesAutoresizingMaskIntoConstraints(false);
  pane->addSubview(v);
  const std::map<std::string, double> metrics{{"theMarginSize", kMarginSize}};
  std::map<std::string, std::shared_ptr<appkit::View>> views{{"aView", v}};
  if (above) views["aPriorView"] = above;
  // The 900 margins pull the view to the full width (270 - 2 * 15 = 240) but can give way, while
  // the second format keeps at least 15 at each side as a requirement. Nothing ties the stack to
  // the pane's bottom.
  std::vector<std::string> formats{"H:|-theMarginSize@900-[aView]-theMarginSize@900-|",
                                   "H:|-(>=theMarginSize)-[aView]-(>=theMarginSize)-|"};
  if (above) {
    formats.push_back("H:[aView(==aPriorView)]");
    formats.push_back("V:[aPriorView]-theMarginSize-[aView]");
  } else {
    formats.push_back("V:|-theMarginSize-[aView]");
  }
  for (const auto& format : formats)
    pane->addConstraints(appkit::LayoutConstraint::constraintsWithVisualFormat(format, metrics, views));
}

void SCSideBarEditController::setSectionsEnabled(bool enabled) {
  for (const auto& box : sections()) box->setEnabled(enabled);
}

// The other open section is closed before all are disabled, and silently, so the delegate hears
// only about the box that is opening.
void SCSideBarEditController::collapsibleBoxWillExpand(SCCollapsibleBox& box) {
  collapseAnyExpandedSubviewExcluding(&box, false);
  setSectionsEnabled(false);
}

void SCSideBarEditController::collapsibleBoxWillCollapse(SCCollapsibleBox&) { setSectionsEnabled(false); }

void SCSideBarEditController::collapsibleBoxDidExpand(SCCollapsibleBox& box) {
  // Enabled before the delegate is told, so the operation it runs finds the sections usable again.
  setSectionsEnabled(true);
  notifyViewExpandedStateChanged(box);
}

void SCSideBarEditController::collapsibleBoxDidCollapse(SCCollapsibleBox& box) {
  setSectionsEnabled(true);
  notifyViewExpandedStateChanged(box);
}

// Sections are told apart by identity; a box that is none of the three notifies nobody.
void SCSideBarEditController::notifyViewExpandedStateChanged(SCCollapsibleBox& box) {
  auto d = delegate();
  if (!d) return;
  if (&box == straighten_.get())
    d->processStaightenOperation();
  else if (&box == adjust_.get())
    d->processAdjustOperation();
  else if (&box == crop_.get())
    d->processCropOperation();
}

void SCSideBarEditController::collapseAnyExpandedSubviewExcluding(const SCCollapsibleBox* excluded,
                                                                  bool shouldNotify) {
  if (!isViewLoaded()) return;
  // The loop walks its own copy of the list, so a collapse that changes the pane's subviews cannot
  // upset it.
  const auto subviews = view()->subviews();
  for (const auto& sub : subviews) {
    // addSubview accepts any view, so those that are not sections are skipped here.
    auto box = std::dynamic_pointer_cast<SCCollapsibleBox>(sub);
    if (!box || !box->isExpanded() || box.get() == excluded) continue;
    if (shouldNotify)
      box->setExpanded(false);
    else
      box->collapseSilently();
  }
}

bool SCSideBarEditController::isAnyEditViewExpanded() const {
  for (const auto& box : sections())
    if (box->isExpanded()) return true;
  return false;
}
