// The save sheet and its destinations.
#include "lumiro/app/SCSaveWindowController.h"

#include <algorithm>

#include "appkit/application.h"
#include "appkit/button.h"
#include "appkit/layout_constraint.h"
#include "appkit/window.h"
#include "foundation/bookmark.h"
#include "foundation/file_manager.h"
#include "foundation/standard_paths.h"
#include "foundation/user_defaults.h"
#include "lumiro/app/SCScanWorkflowErrors.h"
#include "lumiro/pages/SSLog.h"

namespace {

using foundation::Rect;

// Runs a save sheet with a file name, a slot for a caller's view and a pop-up of the current
// folder, recent ones and a way to choose another. loadWindow builds the window, awakeFromNib
// fills it, and the controls come back as action strings through performAction. The current folder
// and the recent list load lazily from bookmarks in the user defaults, and closing the sheet
// writes them back. Folders in use sit in tracked_ and are observed for "valid"; one that turns
// invalid leaves the list, and the default folder takes its place if it was current.
constexpr const char* kSaveAction = "save:";
constexpr const char* kCancelAction = "cancel:";
constexpr const char* kSelectDestinationAction = "selectDestination:";
constexpr const char* kSelectionChangedAction = "selectionChanged:";
// Shared by addObserver, removeObserver and the test in observeValueForKeyPath; the three must go
// on using the same constant.
constexpr const char* kValidContext = "SCSaveWindowController.valid";

constexpr double kSheetWidth = 440;
constexpr double kFormatHeight = 120;

// Reads back what bookmarkOf stored, so the security scope option has to stay the same kind in
// both. A value that is not data, or a bookmark that no longer resolves, gives null, which callers
// treat as having no destination.
std::shared_ptr<SCFilePresenter> presenterOfBookmark(const foundation::Value& value) {
  const foundation::Data* data = value.data();
  if (!data) return nullptr;
  bool stale = false;
  std::optional<std::string> path =
      foundation::resolveBookmarkData(*data, foundation::kBookmarkResolutionWithSecurityScope, &stale);
  if (!path) return nullptr;
  return SCFilePresenter::presenterWithURL(foundation::Url::fileURL(*path, true));
}

std::optional<foundation::Data> bookmarkOf(const SCFilePresenter& destination) {
  return foundation::createBookmarkData(destination.URL().path(), foundation::kBookmarkCreationWithSecurityScope);
}

// Null when the item carries no SCFilePresenter, as with a separator.
std::shared_ptr<SCFilePresenter> presenterOfItem(const appkit::MenuItem& item) {
  return item.representedObject().objectAs<SCFilePresenter>();
}

}  // namespace

// The controller has to be owned by a shared_ptr, since loadWindow, reloadRecentItems and
// selectDestination call shared_from_this.
std::shared_ptr<SCSaveWindowController> SCSaveWindowController::create() {
  return std::make_shared<SCSaveWindowController>();
}

SCSaveWindowController::SCSaveWindowController() : appkit::WindowController("SaveWindow") {}

SCSaveWindowController::~SCSaveWindowController() {
  // Every destination still tracked (the current one and the recent ones)
  // stops being tracked.
  for (const auto& destination : tracked_) {
    // The observer was registered as a bare this, so it must be gone before the object is, or a
    // later change of "valid" would reach a dead controller.
    destination->removeObserver(this, "valid", kValidContext);
    foundation::FileCoordinator::removeFilePresenter(destination.get());
  }
}

void SCSaveWindowController::setFileName(std::string name) {
  setAutomatically("fileName", fileName_, std::move(name));
  // Before the window is loaded there is no field, and loadWindow copies the name in later. The
  // comparison spares the field a rewrite when save passes its own text back.
  if (prefixField_ && prefixField_->stringValue() != fileName_) prefixField_->setStringValue(fileName_);
}

// Has to be called before the window loads: awakeFromNib puts the view in place, and a later call
// changes the field without touching the window.
void SCSaveWindowController::setAuxiliaryView(std::shared_ptr<appkit::View> view) { auxiliaryView_ = std::move(view); }

// ---------------------------------------------------------------- the window

void SCSaveWindowController::loadWindow() {
  // From the bottom: the buttons, the destination, the format view, the name.
  const double height = 130 + kFormatHeight;
  // The height is 130 + 120 = 250. From the bottom, the buttons take y 12 to 40, the destination
  // pop-up 52 to 76, the format view 88 to 208 and the name field 216 to 238.
  auto window = appkit::Window::create(Rect(0, 0, kSheetWidth, height), appkit::kWindowStyleTitled);
  window->setTitle(SCLocalizedString("Save"));
  auto content = window->contentView();
  auto self = std::static_pointer_cast<foundation::Object>(shared_from_this());

  auto nameLabel = appkit::TextField::labelWithString(SCLocalizedString("Save As:"));
  nameLabel->setAlignment(appkit::TextAlignment::Right);
  nameLabel->setFrame(Rect(12, height - 30, 88, 17));
  prefixField_ = std::make_shared<appkit::TextField>(Rect(108, height - 34, kSheetWidth - 128, 22));
  prefixField_->setStringValue(fileName_);

  auxiliaryContainerView_ = std::make_shared<appkit::View>(Rect(0, 88, kSheetWidth, kFormatHeight));

  auto whereLabel = appkit::TextField::labelWithString(SCLocalizedString("Where:"));
  whereLabel->setAlignment(appkit::TextAlignment::Right);
  whereLabel->setFrame(Rect(12, 56, 88, 17));
  destinationPopUp_ = std::make_shared<appkit::PopUpButton>(Rect(108, 52, kSheetWidth - 128, 24));
  destinationPopUp_->setTarget(self);
  destinationPopUp_->setAction(kSelectionChangedAction);
  auto menu = std::make_shared<appkit::Menu>();
  auto current = std::make_shared<appkit::MenuItem>(std::string(), std::string());
  // Items are found by tag and not by index, since the number of recent items between the heading
  // and the last separator varies.
  current->setTag(kSCCurrentDestinationItemTag);
  menu->addItem(current);
  menu->addItem(appkit::MenuItem::separatorItem());
  auto recentPlaces = std::make_shared<appkit::MenuItem>(SCLocalizedString("Recent Places"), std::string());
  recentPlaces->setTag(kSCRecentPlacesItemTag);
  recentPlaces->setEnabled(false);
  menu->addItem(recentPlaces);
  auto choose = std::make_shared<appkit::MenuItem>(SCLocalizedString("Choose…"), kSelectDestinationAction);
  choose->setTarget(self);
  menu->addItem(appkit::MenuItem::separatorItem());
  menu->addItem(choose);
  // As the delegate, the controller gets menuNeedsUpdate, which sets the icons and hidden states
  // of the recent items.
  menu->setDelegate(std::static_pointer_cast<SCSaveWindowController>(shared_from_this()));
  destinationPopUp_->setMenu(menu);

  // Cancel spans x 244 to 332 and Save 340 to 428, which leaves 8 points between them and 12 at
  // the right edge. Escape and Return trigger them.
  auto cancelButton = std::make_shared<appkit::Button>(Rect(kSheetWidth - 196, 12, 88, 28));
  cancelButton->setTitle(SCLocalizedString("Cancel"));
  cancelButton->setKeyEquivalent("\x1b");
  cancelButton->setAction(kCancelAction);
  cancelButton->setTarget(self);
  auto saveButton = std::make_shared<appkit::Button>(Rect(kSheetWidth - 100, 12, 88, 28));
  saveButton->setTitle(SCLocalizedString("Save"));
  saveButton->setKeyEquivalent("\r");
  saveButton->setAction(kSaveAction);
  saveButton->setTarget(self);

  for (const std::shared_ptr<appkit::View>& view : std::vector<std::shared_ptr<appkit::View>>{
           nameLabel, prefixField_, auxiliaryContainerView_, whereLabel, destinationPopUp_, cancelButton, saveButton})
    content->addSubview(view);
  setWindow(window);
  // Comes after setWindow because awakeFromNib asks window() to make the name field first
  // responder.
  awakeFromNib();
}

void SCSaveWindowController::awakeFromNib() {
  if (auxiliaryView_) {
    auxiliaryContainerView_->addSubview(auxiliaryView_);
    // The key must match the name in brackets in both format strings, which pin the view to the
    // four edges of its container with no gap.
    std::map<std::string, std::shared_ptr<appkit::View>> views{{"theFileFormatView", auxiliaryView_}};
    auxiliaryContainerView_->addConstraints(
        appkit::LayoutConstraint::constraintsWithVisualFormat("H:|-0-[theFileFormatView]-0-|", {}, views));
    auxiliaryContainerView_->addConstraints(
        appkit::LayoutConstraint::constraintsWithVisualFormat("V:|-0-[theFileFormatView]-0-|", {}, views));
    auxiliaryContainerView_->layoutSubtreeIfNeeded();
  }
  reloadRecentItems();
  selectCurrentItem();
  window()->makeFirstResponder(prefixField_);
}

// ---------------------------------------------------------------- destinations

std::optional<foundation::Url> SCSaveWindowController::directory() {
  auto destination = currentDestination();
  if (!destination) return std::nullopt;
  return destination->URL();
}

// The first call settles the destination: the stored one if it resolves and is valid, else the
// default. It is assigned directly, with no change notice, and tracked from then on.
std::shared_ptr<SCFilePresenter> SCSaveWindowController::currentDestination() {
  if (!currentDestination_) {
    auto last = lastUsedDestination();
    currentDestination_ = last && last->isValid() ? last : defaultDestination();
    if (currentDestination_) startTrackingDestination(currentDestination_);
  }
  return currentDestination_;
}

void SCSaveWindowController::setCurrentDestination(const std::shared_ptr<SCFilePresenter>& destination) {
  // Loads the list first, because isRecent reads the field as it stands and would miss stored
  // entries.
  recentDestinations();
  // A null or equal destination changes nothing and falls through to the reselection. With A
  // current and B recent, choosing B makes B current and the list A, B; choosing A again then
  // leaves the list as it is, since B is already in it.
  if (destination && !(currentDestination_ && *destination == *currentDestination_)) {
    auto previous = currentDestination();
    willChangeValueForKey("recentDestinationsAvailable");
    setAutomatically("currentDestination", currentDestination_, destination);
    // A destination taken from the recent list is tracked already.
    if (!isRecent(destination)) startTrackingDestination(destination);
    if (previous) {
      addRecentDestination(previous);
      // One that did not enter the list is tracked no more.
      if (!isRecent(previous)) stopTrackingDestination(previous);
    }
    didChangeValueForKey("recentDestinationsAvailable");
  }
  // Runs in either case, so the pop-up goes back to its first item, which stands for the current
  // destination, whichever item was picked.
  selectCurrentItem();
}

std::shared_ptr<SCFilePresenter> SCSaveWindowController::defaultDestination() {
  // Made once and kept, so later calls return the same object, which the pointer comparisons in
  // isRecent and in the tracking rely on. The pictures folder is created if it is missing.
  if (!defaultDestination_) {
    std::string pictures = foundation::standard_paths::picturesDirectory();
    auto& files = foundation::FileManager::defaultManager();
    if (!pictures.empty() && !files.isDirectory(pictures)) files.createDirectory(pictures, true);
    defaultDestination_ = SCFilePresenter::presenterWithURL(foundation::Url::fileURL(pictures, true));
  }
  return defaultDestination_;
}

const std::vector<std::shared_ptr<SCFilePresenter>>& SCSaveWindowController::recentDestinations() {
  if (!recentLoaded_) {
    // Set before loading, so a call that came in during the load would see an empty list and not
    // start a second one. A separate flag also keeps a list that is really empty from being read
    // again each time.
    recentLoaded_ = true;
    recentDestinations_ = lastUsedRecentDestinations();
  }
  return recentDestinations_;
}

// Compares objects and not folders, because tracking goes by object: an equal destination held in
// another object does not count. It does not load the list, so callers do that first.
bool SCSaveWindowController::isRecent(const std::shared_ptr<SCFilePresenter>& destination) const {
  return std::any_of(recentDestinations_.begin(), recentDestinations_.end(),
                     [&](const auto& d) { return d.get() == destination.get(); });
}

// Puts the destination in front unless it is null, invalid or equal to one in the list. It starts
// no tracking itself; setCurrentDestination passes the previous current one, which is tracked
// already.
void SCSaveWindowController::addRecentDestination(const std::shared_ptr<SCFilePresenter>& destination) {
  recentDestinations();
  if (!destination || !destination->isValid()) return;
  if (std::any_of(recentDestinations_.begin(), recentDestinations_.end(),
                  [&](const auto& d) { return *d == *destination; }))
    return;
  willChangeValueForKey("recentDestinationsAvailable");
  foundation::IndexSet front(0);
  willChange(foundation::KeyValueChangeKind::Insertion, front, "recentDestinations");
  recentDestinations_.insert(recentDestinations_.begin(), destination);
  didChange(foundation::KeyValueChangeKind::Insertion, front, "recentDestinations");
  // The list is one too long for a moment: with a maximum of N it holds N + 1 entries, and the one
  // at index N goes. Insertion and removal are announced separately, each with the index valid at
  // that point.
  if (recentDestinations_.size() > kSCMaxRecentDestinations) {
    auto last = recentDestinations_.back();
    stopTrackingDestination(last);
    foundation::IndexSet end(recentDestinations_.size() - 1);
    willChange(foundation::KeyValueChangeKind::Removal, end, "recentDestinations");
    recentDestinations_.pop_back();
    didChange(foundation::KeyValueChangeKind::Removal, end, "recentDestinations");
  }
  didChangeValueForKey("recentDestinationsAvailable");
  reloadRecentItems();
}

void SCSaveWindowController::removeRecentDestination(const std::shared_ptr<SCFilePresenter>& given) {
  const std::shared_ptr<SCFilePresenter> destination = given;  // the list's entry may be the one given
  recentDestinations();
  auto it = std::find_if(recentDestinations_.begin(), recentDestinations_.end(),
                         [&](const auto& d) { return d.get() == destination.get(); });
  if (it == recentDestinations_.end()) return;
  // The index is taken before the erase, which invalidates the iterator, and serves both notices.
  foundation::IndexSet index(static_cast<std::size_t>(it - recentDestinations_.begin()));
  willChangeValueForKey("recentDestinationsAvailable");
  willChange(foundation::KeyValueChangeKind::Removal, index, "recentDestinations");
  recentDestinations_.erase(it);
  didChange(foundation::KeyValueChangeKind::Removal, index, "recentDestinations");
  didChangeValueForKey("recentDestinationsAvailable");
  // The current destination may be in the list too and must stay tracked after it leaves.
  if (destination != currentDestination_) stopTrackingDestination(destination);
  reloadRecentItems();
}

// A single recent entry equal to the current one offers no choice, so it counts as none; with two
// or more the answer is true even if one is current. The call also shows or hides the "Recent
// Places" heading, once the pop-up exists.
bool SCSaveWindowController::isRecentDestinationsAvailable() {
  const auto& recent = recentDestinations();
  bool available = !recent.empty();
  if (recent.size() == 1) available = !(currentDestination() && *recent.front() == *currentDestination());
  if (destinationPopUp_)
    if (auto item = destinationPopUp_->menu()->itemWithTag(kSCRecentPlacesItemTag)) item->setHidden(!available);
  return available;
}

std::shared_ptr<SCFilePresenter> SCSaveWindowController::lastUsedDestination() const {
  return presenterOfBookmark(foundation::UserDefaults::standard().objectForKey(kSCLastUsedDestinationKey));
}

// Builds the list in stored order, passing over bookmarks that do not resolve, invalid folders and
// duplicates, so these take up none of the allowed places. Though const, it starts tracking what
// it returns and may settle the current destination, hence the casts.
std::vector<std::shared_ptr<SCFilePresenter>> SCSaveWindowController::lastUsedRecentDestinations() const {
  std::vector<std::shared_ptr<SCFilePresenter>> out;
  auto stored = foundation::UserDefaults::standard().arrayForKey(kSCRecentDestinationsKey);
  if (!stored) return out;
  auto current = const_cast<SCSaveWindowController*>(this)->currentDestination();
  for (const foundation::Value& bookmark : *stored) {
    auto destination = presenterOfBookmark(bookmark);
    if (!destination || !destination->isValid()) continue;
    if (std::any_of(out.begin(), out.end(), [&](const auto& d) { return *d == *destination; })) continue;
    if (out.size() == kSCMaxRecentDestinations) break;
    // The current object itself goes into the list in place of its equal, so one folder is not
    // tracked through two objects and isRecent recognises it.
    if (current && *destination == *current) {
      out.push_back(current);  // tracked already
    } else {
      const_cast<SCSaveWindowController*>(this)->startTrackingDestination(destination);
      out.push_back(destination);
    }
  }
  return out;
}

// If no bookmark can be made for the current folder, the one stored earlier stays. The recent list
// is overwritten in any case, without the entries that yield no bookmark.
void SCSaveWindowController::cacheDestinationState() {
  auto& defaults = foundation::UserDefaults::standard();
  if (auto current = currentDestination())
    if (auto bookmark = bookmarkOf(*current)) {
      defaults.setObject(*bookmark, kSCLastUsedDestinationKey);
      defaults.synchronize();
    }
  foundation::Array bookmarks;
  for (const auto& destination : recentDestinations())
    if (auto bookmark = bookmarkOf(*destination)) bookmarks.push_back(*bookmark);
  defaults.setObject(bookmarks, kSCRecentDestinationsKey);
  defaults.synchronize();
}

void SCSaveWindowController::startTrackingDestination(const std::shared_ptr<SCFilePresenter>& destination) {
  // The search compares pointers, so each object is observed and registered once and a single
  // stopTrackingDestination undoes it.
  if (!destination || std::find(tracked_.begin(), tracked_.end(), destination) != tracked_.end()) return;
  tracked_.push_back(destination);
  destination->addObserver(this, "valid", foundation::ObservingOptions::None, kValidContext);
  foundation::FileCoordinator::addFilePresenter(destination);
}

void SCSaveWindowController::stopTrackingDestination(const std::shared_ptr<SCFilePresenter>& destination) {
  auto it = destination ? std::find(tracked_.begin(), tracked_.end(), destination) : tracked_.end();
  if (it == tracked_.end()) return;
  // The argument is used after this erase, so callers must pass a pointer of their own and not a
  // reference to the element in tracked_.
  tracked_.erase(it);
  destination->removeObserver(this, "valid", kValidContext);
  foundation::FileCoordinator::removeFilePresenter(destination.get());
}

void SCSaveWindowController::observeValueForKeyPath(const std::string& keyPath, foundation::Object* object,
                                                    const foundation::KeyValueChange&,
                                                    const foundation::ObservationContext& context) {
  if (keyPath != "valid" || !(context == foundation::ObservationContext(kValidContext))) return;
  auto* presenter = dynamic_cast<SCFilePresenter*>(object);
  // Only the turn to invalid matters here; a folder that becomes valid again is not put back.
  if (!presenter || presenter->isValid()) return;
  // Holds the presenter for the rest of the method, as the steps below drop the references in
  // tracked_ and in the list.
  std::shared_ptr<SCFilePresenter> destination =
      std::static_pointer_cast<SCFilePresenter>(presenter->shared_from_this());
  SSLog(6, "The destination %@ is gone", destination->URL().path());
  // Needed besides the removal below, which leaves the current destination tracked and returns
  // early for one that is not in the list.
  stopTrackingDestination(destination);
  removeRecentDestination(destination);
  if (destination == currentDestination_) {
    auto fallback = defaultDestination();
    willChangeValueForKey("recentDestinationsAvailable");
    // Set directly and not through setCurrentDestination, since the folder that is gone should not
    // be offered to the recent list as the previous one.
    setAutomatically("currentDestination", currentDestination_, fallback);
    if (!isRecent(fallback)) startTrackingDestination(fallback);
    didChangeValueForKey("recentDestinationsAvailable");
    selectCurrentItem();
  }
}

// ---------------------------------------------------------------- the pop-up

void SCSaveWindowController::selectCurrentItem() {
  if (!destinationPopUp_) return;
  auto item = destinationPopUp_->menu()->itemWithTag(kSCCurrentDestinationItemTag);
  if (auto current = currentDestination()) {
    // The first menu item is reused for whichever folder is current. Picking it hands the same
    // destination to setCurrentDestination, which then changes nothing.
    item->setRepresentedObject(current);
    item->setTitle(current->humanReadableName());
    item->setImage(current->icon());
  }
  destinationPopUp_->selectItem(item);
}

// The recent items follow the list, after the "Recent Places" item.
void SCSaveWindowController::reloadRecentItems() {
  if (!destinationPopUp_) return;
  auto menu = destinationPopUp_->menu();
  // Goes backwards because a removal shifts the items after it.
  for (long i = menu->numberOfItems() - 1; i >= 0; --i)
    if (menu->itemAtIndex(i)->tag() == kSCRecentDestinationItemTag) menu->removeItemAtIndex(i);
  // In the menu as loadWindow builds it the heading is at index 2, so the recent items go in at 3,
  // 4 and on, in list order, and push the separator and "Choose…" down.
  long at = menu->indexOfItemWithTag(kSCRecentPlacesItemTag) + 1;
  auto self = std::static_pointer_cast<foundation::Object>(shared_from_this());
  for (const auto& destination : recentDestinations()) {
    auto item = std::make_shared<appkit::MenuItem>(destination->humanReadableName(), kSelectionChangedAction);
    item->setTag(kSCRecentDestinationItemTag);
    item->setRepresentedObject(destination);
    item->setTarget(self);
    menu->insertItem(item, at++);
  }
  menuNeedsUpdate(*menu);
}

// Called by reloadRecentItems as well as through the menu delegate, so a change of the current
// folder that leaves the list alone still shows when the menu is next updated.
void SCSaveWindowController::menuNeedsUpdate(appkit::Menu& menu) {
  bool available = isRecentDestinationsAvailable();
  for (const auto& item : menu.items()) {
    if (item->tag() != kSCRecentDestinationItemTag) continue;
    item->setHidden(!available);
    if (auto destination = presenterOfItem(*item)) item->setImage(destination->icon());
  }
}

void SCSaveWindowController::selectionChanged(const void*) {
  auto item = destinationPopUp()->selectedItem();
  if (!item) return;
  // An item without a destination gives null here, which just reselects the current one.
  setCurrentDestination(presenterOfItem(*item));
}

void SCSaveWindowController::selectDestination(const void*) {
  openPanel_ = appkit::OpenPanel::openPanel();
  openPanel_->setCanChooseFiles(false);
  openPanel_->setCanChooseDirectories(true);
  openPanel_->setCanCreateDirectories(true);
  openPanel_->setAllowsMultipleSelection(false);
  openPanel_->setDirectoryURL(directory());
  openPanel_->setPrompt(SCLocalizedString("Choose"));
  // The controller owns the panel and the panel holds the handler, so a strong pointer in the
  // handler would form a cycle.
  std::weak_ptr<SCSaveWindowController> weak = std::static_pointer_cast<SCSaveWindowController>(shared_from_this());
  openPanel_->beginSheetModalForWindow(window(), [weak](appkit::ModalResponse response) {
    auto self = weak.lock();
    if (!self || !self->openPanel_) return;
    // Read before the reset, which may destroy the panel.
    auto url = self->openPanel_->URL();
    self->openPanel_.reset();
    if (response == appkit::kModalResponseOK && url)
      self->setCurrentDestination(SCFilePresenter::presenterWithURL(url));
    else
      self->selectCurrentItem();
  });
}

// ---------------------------------------------------------------- closing

void SCSaveWindowController::save(const void*) {
  if (prefixField_) {
    // Text still being typed is in the field editor; committing it first makes stringValue return
    // what the user sees.
    if (prefixField_->isEditing()) prefixField_->validateEditing();
    setFileName(prefixField_->stringValue());
  }
  closeWindowWithReturnCode(1);
}

void SCSaveWindowController::cancel(const void*) { closeWindowWithReturnCode(0); }

// The code is 1 for save and 0 for cancel, and the destinations are stored for both, so a folder
// chosen before a cancel is remembered. Without a sheet parent nothing more happens.
void SCSaveWindowController::closeWindowWithReturnCode(long code) {
  cacheDestinationState();
  auto sheet = window();
  // Ended while still attached, so the parent runs the sheet's completion;
  // the parent orders it out after.
  if (auto parent = sheet->sheetParent()) parent->endSheet(sheet, code);
}

// The strings are the ones loadWindow gives to the controls; an unknown one goes on to the base
// class, whose answer is returned.
bool SCSaveWindowController::performAction(const std::string& action, foundation::Object* sender) {
  if (action == kSaveAction)
    save(sender);
  else if (action == kCancelAction)
    cancel(sender);
  else if (action == kSelectDestinationAction)
    selectDestination(sender);
  else if (action == kSelectionChangedAction)
    selectionChanged(sender);
  else
    return appkit::WindowController::performAction(action, sender);
  return true;
}

const foundation::KeyValueClass& SCSaveWindowController::keyValueClass() const {
  static const auto cls = foundation::KeyValueClass::describe<SCSaveWindowController>(
      appkit::WindowController::keyValueClass(), [](auto& c) {
        c.property("fileName", &SCSaveWindowController::fileName);
        c.property("currentDestination", std::function<foundation::PropertyValue(const SCSaveWindowController&)>(
                                             [](const SCSaveWindowController& s) {
                                               // Reads the field and not currentDestination(), so a
                                               // look at the property does not trigger the lazy
                                               // load; before that load it is null.
                                               return foundation::PropertyValue(s.currentDestination_);
                                             }));
        c.property("recentDestinations", std::function<foundation::PropertyValue(const SCSaveWindowController&)>(
                                             [](const SCSaveWindowController& s) {
                                               return foundation::makePropertyValue(s.recentDestinations_);
                                             }));
        c.property("recentDestinationsAvailable", std::function<foundation::PropertyValue(const SCSaveWindowController&)>(
                                                      [](const SCSaveWindowController& s) {
                                                        return foundation::PropertyValue(
                                                            const_cast<SCSaveWindowController&>(s)
                                                                .isRecentDestinationsAvailable());
                                                      }));
        // Its value depends on both the list and the current destination, so the methods that
        // change either announce it themselves with willChangeValueForKey and
        // didChangeValueForKey.
        c.manual("recentDestinationsAvailable");
      });
  return cls;
}
