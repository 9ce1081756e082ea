/*
 * Runs a modal window for picking scanners and reports whether the user continued or gave up.
 * Devices flow from the shared SCPDeviceBrowser into an array controller, which filters and sorts
 * them for the table. Control actions arrive by name in performAction, which changes the filter or
 * sort state and hands the array controller a new predicate or sort descriptor, or ends the
 * session. The window has to be loaded before the pop-up methods run, since they use its controls
 * directly. Closing the window is what ends the modal loop that showBrowser waits in.
 */
#include "lumiro/app/SCDeviceBrowserController.h"

#include "appkit/application.h"
#include "appkit/button.h"
#include "appkit/pop_up_button.h"
#include "appkit/table_view.h"
#include "appkit/text_field.h"
#include "foundation/bundle.h"
#include "foundation/notification_center.h"
#include "lumiro/app/SCDeviceConnectionToImageValueTransformer.h"
#include "scancapture/SCPConstants.h"
#include "scancapture/SCPDeviceBrowser.h"

namespace {

std::string text(const std::string& key) { return foundation::Bundle::mainBundle()->localizedString(key, {}); }

// These names are both set on the controls in windowDidLoad and compared in performAction; a name
// missing from either place leaves its control without effect.
constexpr const char* kContinueAction = "continueAfterDeviceSelection:";
constexpr const char* kCancelAction = "cancel:";
constexpr const char* kConnectionTypeAction = "setConnectionTypeFilter:";
constexpr const char* kSortAction = "setSortedFilter:";

}  // namespace

// An empty path and a file that gives no image both end at the default picture. Only an image
// loaded from the file is resized here.
std::shared_ptr<appkit::Image> deviceIcon(const imagecapture::Device& device) {
  if (!device.iconPath().empty())
    if (auto image = appkit::Image::imageWithContentsOfFile(device.iconPath())) {
      image->setSize({64, 64});
      return image;
    }
  return appkit::Image::imageNamed("DefaultDeviceIcon");
}

std::shared_ptr<SCDeviceBrowserController> SCDeviceBrowserController::sharedController() {
  // The constructor is private, so std::make_shared can't reach it and the object is made with
  // new. The static pointer keeps it alive for the whole run.
  static const auto shared = std::shared_ptr<SCDeviceBrowserController>(new SCDeviceBrowserController());
  return shared;
}

// The order starts with a key, not a menu title. sortDescriptorForKey falls through to the device
// name for it, so the first list is sorted by name, ascending.
SCDeviceBrowserController::SCDeviceBrowserController()
    : appkit::WindowController("DeviceBrowser"), sortedIdentifire_(kSCScanDeviceName) {
  devices_->setSortDescriptors(sortDescriptors());
}

SCDeviceBrowserController::~SCDeviceBrowserController() {
  // The observers added in setupControls capture a plain this pointer, so they must not outlive
  // the controller.
  foundation::NotificationCenter::defaultCenter().removeObserver(this);
}

std::string SCDeviceBrowserController::deviceNameMenuItemTitle() { return text("Device Name"); }
std::string SCDeviceBrowserController::deviceModelMenuItemTitle() { return text("Device Model"); }
std::string SCDeviceBrowserController::connectionMenuItemTitle() { return text("Connection"); }
std::string SCDeviceBrowserController::detailsMenuItemTitle() { return text("Details"); }
std::string SCDeviceBrowserController::allConnectionTypesMenuItemTitle() { return text("All"); }
std::string SCDeviceBrowserController::bonjourMenuItemTitle() { return text("Bonjour"); }
std::string SCDeviceBrowserController::usbMenuItemTitle() { return text("USB"); }

void SCDeviceBrowserController::loadWindow() {
  using R = foundation::Rect;
  auto window = appkit::Window::create(R(0, 0, 560, 360));
  window->setTitle(text("Choose an QX Scanner"));
  auto content = window->contentView();
  connectionTypeFieldLabel_ = appkit::TextField::labelWithString(text("Connection Type:"));
  connectionTypeFieldLabel_->setFrame(R(20, 320, 120, 17));
  connectionTypeField_ = std::make_shared<appkit::PopUpButton>(R(144, 316, 120, 24));
  connectionTypeField_->addItemsWithTitles({allConnectionTypesMenuItemTitle(), bonjourMenuItemTitle(), usbMenuItemTitle()});
  auto arrangeLabel = appkit::TextField::labelWithString(text("Arrange By:"));
  arrangeLabel->setFrame(R(280, 320, 90, 17));
  arrangeField_ = std::make_shared<appkit::PopUpButton>(R(374, 316, 160, 24));
  arrangeField_->addItemsWithTitles(
      {deviceNameMenuItemTitle(), deviceModelMenuItemTitle(), connectionMenuItemTitle(), detailsMenuItemTitle()});
  // Marks "Device Name", which matches the sort order set in the constructor. setSortedFilter
  // moves the mark later.
  arrangeField_->itemAtIndex(0)->setState(1);
  searchField_ = std::make_shared<appkit::TextField>(R(20, 284, 514, 22));
  // The devices: picture, name, model, connection picture and details.
  SCDeviceConnectionToImageValueTransformer::registerTransformer();
  deviceTable_ = std::make_shared<appkit::TableView>(R(20, 60, 520, 212));
  // The column keeps only the key's pointer, so pass strings that live as long as the table, such
  // as literals and constants.
  auto textOf = [](const char* key) {
    return [key](foundation::Object& device) { return device.valueForKey(key).toValue().stringValue(); };
  };
  deviceTable_->addTableColumn({"icon", 48, [](foundation::Object& device) -> std::shared_ptr<appkit::Image> {
                                  auto* d = dynamic_cast<imagecapture::Device*>(&device);
                                  // A row object that isn't a device gets no picture.
                                  return d ? deviceIcon(*d) : nullptr;
                                }, {}});
  deviceTable_->addTableColumn({kSCScanDeviceName, 170, {}, textOf(kSCScanDeviceName)});
  deviceTable_->addTableColumn({kSCScanDeviceModelName, 130, {}, textOf(kSCScanDeviceModelName)});
  deviceTable_->addTableColumn({kSCScanDeviceConnectionType, 40, [](foundation::Object& device) {
                                  // The transformer is looked up by name whenever a cell needs its
                                  // picture, and the result is used without a null test. The
                                  // registration above therefore has to come before the table asks
                                  // for any cell.
                                  auto transformer = foundation::ValueTransformer::valueTransformerForName(
                                      SCDeviceConnectionToImageValueTransformer::kName);
                                  return appkit::ImageValue::imageOf(
                                      transformer->transformedValue(device.valueForKey(kSCScanDeviceConnectionType)));
                                }, {}});
  deviceTable_->addTableColumn({"connectionInfo", 0, {}, textOf("connectionInfo")});
  cancelButton_ = std::make_shared<appkit::Button>(R(340, 16, 96, 30));
  cancelButton_->setTitle(text("Cancel"));
  continueButton_ = std::make_shared<appkit::Button>(R(444, 16, 96, 30));
  continueButton_->setTitle(text("Continue"));
  // The Return key presses Continue.
  continueButton_->setKeyEquivalent("\r");
  for (const auto& v : std::vector<std::shared_ptr<appkit::View>>{connectionTypeFieldLabel_, connectionTypeField_,
                                                                  arrangeLabel, arrangeField_, searchField_, deviceTable_,
                                                                  cancelButton_, continueButton_})
    content->addSubview(v);
  setWindow(window);
}

// Wires up what loadWindow built: delegate, pop-up titles, actions and, last, the device list.
void SCDeviceBrowserController::windowDidLoad() {
  auto self = shared_from_this();
  // WindowDelegate is a second base class, so the shared pointer has to be cast across to it.
  // Without the delegate, windowWillClose wouldn't be called and the modal loop would go on after
  // the window closed.
  window()->setDelegate(std::dynamic_pointer_cast<appkit::WindowDelegate>(self));
  setupControls();
  for (const auto& [control, action] : std::vector<std::pair<std::shared_ptr<appkit::Control>, const char*>>{
           {connectionTypeField_, kConnectionTypeAction},
           {arrangeField_, kSortAction},
           {cancelButton_, kCancelAction},
           {continueButton_, kContinueAction}}) {
    control->setTarget(self);
    control->setAction(action);
  }
  // The table shows the array controller's content, not the browser's own list, so filter and
  // order apply to what the user sees and selects.
  devices_->bindContentArray(SCPDeviceBrowser::sharedBrowser(), "prioritizedDevices");
  deviceTable_->bindContent(devices_);
  deviceTable_->setTarget(self);
  // A double click acts as Continue, and like it does nothing while no device is selected.
  deviceTable_->setDoubleAction(kContinueAction);
}

void SCDeviceBrowserController::setupControls() {
  auto& center = foundation::NotificationCenter::defaultCenter();
  const std::pair<appkit::PopUpButton*, void (SCDeviceBrowserController::*)(const foundation::Notification&)> popUps[] = {
      {connectionTypeField_.get(), &SCDeviceBrowserController::handleSelectedConnectionTypeItem},
      {arrangeField_.get(), &SCDeviceBrowserController::handleSelectedArrangeItem}};
  for (const auto& [popUp, handler] : popUps) {
    // Each observer listens to the menu of its own pop-up only, so a choice in one doesn't retitle
    // the other. The handler is copied into the lambda by name because it comes from a structured
    // binding.
    center.addObserver(
        this, [this, handler = handler](const foundation::Notification& n) { (this->*handler)(n); },
        appkit::kMenuDidSendActionNotification, popUp->menu().get());
    // The cell now shows an item of its own in place of the selected one, which lets the title
    // carry its own font and colour. The item must be set before renewFixedTitle, which returns
    // early without one.
    popUp->popUpCell().setUsesItemFromMenu(false);
    popUp->popUpCell().setMenuItem(std::make_shared<appkit::MenuItem>());
    // Sets the first title, as no menu action has been sent yet.
    renewFixedTitle(*popUp);
  }
}

void SCDeviceBrowserController::renewFixedTitle(appkit::PopUpButton& popUp) {
  auto item = popUp.popUpCell().menuItem();
  if (!item) return;
  // The pop-up's own item doesn't follow the selection, so the title is copied over after each
  // choice.
  item->setAttributedTitle(attributedFilterTitleForString(popUp.titleOfSelectedItem()));
  popUp.setNeedsDisplay(true);
}

void SCDeviceBrowserController::handleSelectedConnectionTypeItem(const foundation::Notification&) {
  renewFixedTitle(*connectionTypeField_);
}

void SCDeviceBrowserController::handleSelectedArrangeItem(const foundation::Notification&) {
  renewFixedTitle(*arrangeField_);
}

// Both pop-ups take their look from the connection-type controls, so they match. Those controls
// must exist, so call this only once the window is loaded.
appkit::AttributedString SCDeviceBrowserController::attributedFilterTitleForString(const std::string& string) const {
  appkit::TextAttributes a;
  a.font = connectionTypeField_->font();
  a.foregroundColor = connectionTypeFieldLabel_->textColor();
  return appkit::AttributedString(string, a);
}

unsigned SCDeviceBrowserController::showBrowser() {
  // Clears the result of an earlier run. Closing the window by its close button sets no result, so
  // it reads as cancelled.
  selectionResult_ = 1;
  auto w = window();
  // Blocks until windowWillClose stops the modal loop; by then continueAfterDeviceSelection or
  // cancel has set the result.
  appkit::Application::shared()->runModalForWindow(w);
  return selectionResult_;
}

// Reads the array controller's selection, which is still there to ask for after showBrowser
// returns. Objects that aren't devices are dropped.
std::vector<std::shared_ptr<imagecapture::Device>> SCDeviceBrowserController::selectedDevices() const {
  std::vector<std::shared_ptr<imagecapture::Device>> out;
  for (const auto& object : devices_->selectedObjects())
    if (auto device = std::dynamic_pointer_cast<imagecapture::Device>(object)) out.push_back(device);
  return out;
}

void SCDeviceBrowserController::continueAfterDeviceSelection() {
  if (selectedDevices().empty()) return;
  // Set before close(), because closing ends the modal loop and showBrowser then returns this
  // value.
  selectionResult_ = 0;
  close();
}

void SCDeviceBrowserController::cancel() {
  selectionResult_ = 1;
  close();
}

void SCDeviceBrowserController::windowWillClose(const foundation::Notification&) {
  auto app = appkit::Application::shared();
  // Stops the loop only if it runs for this window, so closing the browser can't end another
  // window's modal session.
  if (app->modalWindow() == window()) app->stopModal();
}

void SCDeviceBrowserController::setConnectionTypeFilter(appkit::PopUpButton* sender) {
  if (!sender || !sender->selectedItem()) return;
  // Keeps the localized title; filterStringForKey turns it into the value to compare when the
  // predicate is built.
  connectionTypeIdentifire_ = sender->selectedItem()->title();
  filtersChanged();
}

void SCDeviceBrowserController::setSearchFilter(std::string text) {
  searchFilter_ = std::move(text);
  filtersChanged();
}

void SCDeviceBrowserController::setSortedFilter(appkit::PopUpButton* sender) {
  if (!sender || !sender->selectedItem()) return;
  auto item = sender->selectedItem();
  // Announced before the fields change, so that observers can still read the old descriptors.
  willChangeValueForKey("sortDescriptors");
  // Choosing the current item again reverses the order, while a new item keeps the direction. For
  // example, "Device Model" chosen twice sorts by model descending, and "Details" after that sorts
  // by details, also descending.
  if (item->title() == sortedIdentifire_) {
    sortedAscending_ = !sortedAscending_;
  } else {
    // Clears all marks first, so that only the chosen item ends up with one.
    for (long i = 0; i < sender->numberOfItems(); ++i) sender->itemAtIndex(i)->setState(0);
    sortedIdentifire_ = item->title();
    item->setState(1);
  }
  didChangeValueForKey("sortDescriptors");
  // The array controller isn't bound to the key, so it is given the new descriptors by hand.
  devices_->setSortDescriptors(sortDescriptors());
}

// Callers store the new filter value first; the predicate is worked out from the fields each time,
// so nothing is cached here.
void SCDeviceBrowserController::filtersChanged() {
  willChangeValueForKey("filterPredicate");
  didChangeValueForKey("filterPredicate");
  devices_->setFilterPredicate(filterPredicate());
}

// Compares with the same localized titles that filled the pop-up, so the match holds in any
// language.
std::string SCDeviceBrowserController::filterStringForKey(const std::string& title) {
  if (title == bonjourMenuItemTitle()) return "bonjour";
  if (title == usbMenuItemTitle()) return "usb";
  return {};
}

std::string SCDeviceBrowserController::sortDescriptorForKey(const std::string& title) {
  if (title == deviceModelMenuItemTitle()) return kSCScanDeviceModelName;
  if (title == connectionMenuItemTitle()) return kSCScanDeviceConnectionType;
  if (title == detailsMenuItemTitle()) return "connectionInfo";
  // Also covers the starting value of sortedIdentifire_ and any unknown title.
  return kSCScanDeviceName;
}

// Each entry of allOf is a group whose conditions are alternatives, and a device must satisfy
// every group. With "USB" chosen and "lab" as the search text there are two groups: the connection
// type equals "usb", and one of name, details, type or model contains "lab". With neither set, the
// predicate has no groups.
appkit::FilterPredicate SCDeviceBrowserController::filterPredicate() const {
  using C = appkit::FilterCondition;
  constexpr unsigned caseAndDiacritics = appkit::kCaseInsensitiveComparison | appkit::kDiacriticInsensitiveComparison;
  appkit::FilterPredicate predicate;
  // Empty means nothing has been chosen yet; like "All", it adds no condition.
  if (!connectionTypeIdentifire_.empty() && connectionTypeIdentifire_ != allConnectionTypesMenuItemTitle())
    predicate.allOf.push_back(
        {C{"connectionType", C::Kind::Equals, filterStringForKey(connectionTypeIdentifire_), caseAndDiacritics}});
  // Accents are ignored in the device name only: "buro" finds a device named "Büro", but not one
  // with "Büro" just in its details.
  if (!searchFilter_.empty())
    predicate.allOf.push_back({C{"deviceName", C::Kind::Contains, searchFilter_, caseAndDiacritics},
                               C{"connectionInfo", C::Kind::Contains, searchFilter_, appkit::kCaseInsensitiveComparison},
                               C{"connectionType", C::Kind::Contains, searchFilter_, appkit::kCaseInsensitiveComparison},
                               C{"modelName", C::Kind::Contains, searchFilter_, appkit::kCaseInsensitiveComparison}});
  return predicate;
}

std::vector<appkit::SortDescriptor> SCDeviceBrowserController::sortDescriptors() const {
  return {appkit::SortDescriptor{sortDescriptorForKey(sortedIdentifire_), sortedAscending_, true}};
}

// The cast gives null for a sender that isn't a pop-up, and both filter setters then return
// without a change. The action still counts as handled.
bool SCDeviceBrowserController::performAction(const std::string& action, foundation::Object* sender) {
  if (action == kContinueAction) {
    continueAfterDeviceSelection();
  } else if (action == kCancelAction) {
    cancel();
  } else if (action == kConnectionTypeAction) {
    setConnectionTypeFilter(dynamic_cast<appkit::PopUpButton*>(sender));
  } else if (action == kSortAction) {
    setSortedFilter(dynamic_cast<appkit::PopUpButton*>(sender));
  } else {
    return false;
  }
  return true;
}

const foundation::KeyValueClass& SCDeviceBrowserController::keyValueClass() const {
  // Described once and shared by all calls. The key names are spelled as the accessors are, and
  // observers must use the same spelling.
  static const auto cls = foundation::KeyValueClass::describe<SCDeviceBrowserController>(
      appkit::WindowController::keyValueClass(), [](auto& c) {
        c.property("sortedIdentifire", &SCDeviceBrowserController::sortedIdentifire);
        c.property("connectionTypeIdentifire", &SCDeviceBrowserController::connectionTypeIdentifire);
        c.property("searchFilter", &SCDeviceBrowserController::searchFilter);
      });
  return cls;
}
