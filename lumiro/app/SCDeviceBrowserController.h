// The scanner browser: a modal window listing the devices the capture
// framework found, with a connection-type filter, a search text and an
// arrange-by order.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "appkit/array_controller.h"
#include "appkit/attributed_string.h"
#include "appkit/image.h"
#include "appkit/window.h"
#include "appkit/window_controller.h"
#include "imagecapture/device.h"

namespace appkit {
class Button;
class PopUpButton;
class TableView;
class TextField;
}  // namespace appkit

// The device's own picture as an image of 64 x 64 points, else the image
// "DefaultDeviceIcon".
std::shared_ptr<appkit::Image> deviceIcon(const imagecapture::Device& device);

// Contract: main thread only; one shared instance for the whole run, its
// window made on first show and reused. Observable: "filterPredicate",
// "sortDescriptors" (the array controller follows both).
class SCDeviceBrowserController : public appkit::WindowController, public appkit::WindowDelegate {
 public:
  static std::shared_ptr<SCDeviceBrowserController> sharedController();
  ~SCDeviceBrowserController() override;

  // Runs the window modally: 0 when a device was chosen (Continue), 1 when
  // the browser was cancelled or closed.
  unsigned showBrowser();
  unsigned selectionResult() const { return selectionResult_; }
  std::vector<std::shared_ptr<imagecapture::Device>> selectedDevices() const;

  // Continue (ignored without a selected device) and Cancel.
  void continueAfterDeviceSelection();
  void cancel();

  // The connection-type pop-up and the arrange-by pop-up.
  void setConnectionTypeFilter(appkit::PopUpButton* sender);
  void setSortedFilter(appkit::PopUpButton* sender);
  void setSearchFilter(std::string text);

  const std::string& sortedIdentifire() const { return sortedIdentifire_; }
  bool sortedAscending() const { return sortedAscending_; }
  const std::string& connectionTypeIdentifire() const { return connectionTypeIdentifire_; }
  const std::string& searchFilter() const { return searchFilter_; }

  appkit::FilterPredicate filterPredicate() const;
  std::vector<appkit::SortDescriptor> sortDescriptors() const;
  // "bonjour" for the Bonjour title, "usb" for the USB title, else empty.
  static std::string filterStringForKey(const std::string& title);
  static std::string sortDescriptorForKey(const std::string& title);

  const std::shared_ptr<appkit::ArrayController>& scanDeviceArrayController() const { return devices_; }
  std::shared_ptr<appkit::PopUpButton> connectionTypeField() const { return connectionTypeField_; }
  std::shared_ptr<appkit::PopUpButton> arrangeField() const { return arrangeField_; }
  std::shared_ptr<appkit::TextField> searchField() const { return searchField_; }
  std::shared_ptr<appkit::TableView> deviceTable() const { return deviceTable_; }

  static std::string deviceNameMenuItemTitle();
  static std::string deviceModelMenuItemTitle();
  static std::string connectionMenuItemTitle();
  static std::string detailsMenuItemTitle();
  static std::string allConnectionTypesMenuItemTitle();
  static std::string bonjourMenuItemTitle();
  static std::string usbMenuItemTitle();

  // The two pop-ups show an item of their own, titled after the chosen one.
  void setupControls();
  void handleSelectedConnectionTypeItem(const foundation::Notification& notification);
  void handleSelectedArrangeItem(const foundation::Notification& notification);
  // The text in the connection-type label's colour and the pop-up's font.
  appkit::AttributedString attributedFilterTitleForString(const std::string& string) const;

  void windowWillClose(const foundation::Notification& notification) override;
  bool performAction(const std::string& action, foundation::Object* sender) override;
  const foundation::KeyValueClass& keyValueClass() const override;

 protected:
  void loadWindow() override;
  void windowDidLoad() override;

 private:
  SCDeviceBrowserController();
  void filtersChanged();
  // The pop-up's own item, titled after its selected one.
  void renewFixedTitle(appkit::PopUpButton& popUp);

  std::shared_ptr<appkit::ArrayController> devices_ = std::make_shared<appkit::ArrayController>();
  unsigned selectionResult_ = 1;
  std::string sortedIdentifire_;
  bool sortedAscending_ = true;
  std::string connectionTypeIdentifire_;
  std::string searchFilter_;
  std::shared_ptr<appkit::PopUpButton> connectionTypeField_, arrangeField_;
  std::shared_ptr<appkit::TextField> connectionTypeFieldLabel_, searchField_;
  std::shared_ptr<appkit::Button> cancelButton_, continueButton_;
  std::shared_ptr<appkit::TableView> deviceTable_;
};
