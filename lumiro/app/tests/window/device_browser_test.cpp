// The scanner browser over the framework's discovered devices: the
// connection-type filter, the search text as plain text, the arrange-by
// order, and the modal run with Continue, Cancel and the close button.
#include <gtest/gtest.h>

#include <chrono>
#include <tuple>

#include "appkit/application.h"
#include "appkit/event.h"
#include "appkit/pop_up_button.h"
#include "appkit/table_view.h"
#include "appkit/tab_view.h"
#include "appkit/view_rendering.h"
#include "imaging/image_file.h"
#include "lumiro/app/SCDeviceConnectionToImageValueTransformer.h"
#include "foundation/run_loop.h"
#include "testsupport/main_loop.h"
#include "imagecapture/fake_scanner.h"
#include "lumiro/app/SCDeviceBrowserController.h"
#include "lumiro/app/SCScanBannerController.h"
#include "scancapture/SCPDeviceBrowser.h"

namespace {

using imagecapture::FakeScanners;
using imagecapture::FakeScannerSpec;
using imagecapture::TransportType;

// Runs the shared scanner browser over two fakes, one on the network and one on USB, and reads the
// outcome from its array controller, which holds the filtered and sorted list. Discovery,
// connecting and modal runs need the main loop, so spinUntil() turns it until a condition holds or
// the limit, 30 seconds unless given, has passed. The browser controller is one object for all its
// tests, which is why SetUp() puts its filters back. Modal tests queue their clicks before they
// open the browser, because the opening call returns only when the run is over.
bool spinUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  return testsupport::runMainLoopUntil(done, limit);
}

class DeviceBrowserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto add = [](FakeScannerSpec spec) {
      // A fake is discovered through the main loop and not at once; each is waited for by its URI,
      // so that the list is complete when the filters are set.
      auto ic = FakeScanners::add(spec);
      EXPECT_TRUE(spinUntil(
          [&] { return SCPDeviceBrowser::sharedBrowser()->deviceMatchingURL(canonicalDeviceURI(*ic)) != nullptr; }));
    };
    FakeScannerSpec net;
    net.name = "Büro \"Nord\" *";
    net.modelName = "Zeta 9";
    net.transport = TransportType::TCPIP;
    net.bonjourServiceName = "Office";
    net.bonjourServiceType = "_scanner._tcp.";
    add(net);
    FakeScannerSpec usb;
    usb.name = "alpha desk";
    usb.modelName = "Beta 1";
    usb.usbVendorName = "Acme";
    usb.usbSerialNumber = "S1";
    add(usb);
    browser = SCDeviceBrowserController::sharedController();
    // Called for its effect: the window and its controls are loaded with it, and the fields are
    // used right after.
    browser->window();
    browser->setSearchFilter("");
    browser->connectionTypeField()->selectItemAtIndex(0);
    // Selecting an item does not run its action, so the filter is set by handing over the pop-up.
    // Sort key and direction are not reset here.
    browser->setConnectionTypeFilter(browser->connectionTypeField().get());
  }
  void TearDown() override { FakeScanners::removeAll(); }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& o : browser->scanDeviceArrayController()->arrangedObjects())
      out.push_back(std::dynamic_pointer_cast<imagecapture::Device>(o)->name());
    return out;
  }
  // Asks for one name instead of comparing whole lists, because SANE's own test scanners can be
  // listed next to the fakes.
  bool lists(const std::string& name) const {
    auto n = names();
    return std::find(n.begin(), n.end(), name) != n.end();
  }
  void choose(appkit::PopUpButton& popUp, const std::string& title, void (SCDeviceBrowserController::*action)(appkit::PopUpButton*)) {
    popUp.selectItemWithTitle(title);
    (browser.get()->*action)(&popUp);
  }

  std::shared_ptr<SCDeviceBrowserController> browser;
};

TEST_F(DeviceBrowserTest, ConnectionTypeAndSearchFilterAsPlainValues) {
  ASSERT_TRUE(lists("alpha desk"));
  ASSERT_TRUE(lists("Büro \"Nord\" *"));
  auto& type = *browser->connectionTypeField();
  choose(type, "Bonjour", &SCDeviceBrowserController::setConnectionTypeFilter);
  EXPECT_EQ(names(), (std::vector<std::string>{"Büro \"Nord\" *"}));
  choose(type, "USB", &SCDeviceBrowserController::setConnectionTypeFilter);
  EXPECT_TRUE(lists("alpha desk"));
  EXPECT_FALSE(lists("Büro \"Nord\" *"));
  choose(type, "All", &SCDeviceBrowserController::setConnectionTypeFilter);

  // net and usb say which fake the search must list. What is typed is only text to look for: the
  // quote in "' OR 1=1" ends nothing, and the search matches neither fake. The last row combines
  // the USB vendor name "Acme" and the serial number "S1" in other letter case.
  struct Case {
    const char* search;
    bool net, usb;
  } cases[] = {
      {"buro", true, false},        // name: case and accents ignored
      {"\"nord\" *", true, false},  // quotes and asterisk are plain text
      {"*", true, false},
      {"' OR 1=1", false, false},
      {"office", true, false},      // connection info
      {"USB", false, true},         // connection type
      {"beta", false, true},        // model
      {"ACME s1", false, true},
  };
  for (const auto& c : cases) {
    browser->setSearchFilter(c.search);
    EXPECT_EQ(lists("Büro \"Nord\" *"), c.net) << c.search;
    EXPECT_EQ(lists("alpha desk"), c.usb) << c.search;
  }
}

TEST_F(DeviceBrowserTest, ArrangingTwiceReversesAndAnotherKeyKeepsTheOrder) {
  // The letter is in the name "alpha desk" and in the model "Zeta 9", so both stay while the list
  // shrinks to what can be compared as a whole.
  browser->setSearchFilter("a");  // both fakes and nothing of SANE's
  auto& arrange = *browser->arrangeField();
  EXPECT_EQ(names(), (std::vector<std::string>{"alpha desk", "Büro \"Nord\" *"}));  // by name, ignoring case
  // The first choice of the name item only names the key it already had.
  choose(arrange, "Device Name", &SCDeviceBrowserController::setSortedFilter);
  EXPECT_TRUE(browser->sortedAscending());
  // The name is now the chosen item, so choosing it again turns the order round; a new key,
  // further down, takes over the direction it finds.
  choose(arrange, "Device Name", &SCDeviceBrowserController::setSortedFilter);
  EXPECT_FALSE(browser->sortedAscending());
  EXPECT_EQ(names(), (std::vector<std::string>{"Büro \"Nord\" *", "alpha desk"}));
  choose(arrange, "Device Model", &SCDeviceBrowserController::setSortedFilter);
  // Name and model put the fakes in the same order, alpha desk with Beta 1 before Büro with Zeta
  // 9. The list alone would not show which key is in use, so the identifier and the check marks
  // are looked at too.
  EXPECT_EQ(browser->sortedIdentifire(), "Device Model");
  EXPECT_EQ(arrange.itemAtIndex(0)->state(), 0);
  EXPECT_EQ(arrange.itemAtIndex(1)->state(), 1);
  EXPECT_EQ(names(), (std::vector<std::string>{"Büro \"Nord\" *", "alpha desk"}));  // Zeta, Beta: still descending
  choose(arrange, "Device Model", &SCDeviceBrowserController::setSortedFilter);
  EXPECT_EQ(names(), (std::vector<std::string>{"alpha desk", "Büro \"Nord\" *"}));
  EXPECT_EQ(SCDeviceBrowserController::sortDescriptorForKey("Details"), "connectionInfo");
  EXPECT_EQ(SCDeviceBrowserController::sortDescriptorForKey("Connection"), "connectionType");
  EXPECT_EQ(SCDeviceBrowserController::sortDescriptorForKey("anything"), "deviceName");
}

// Both pop-ups show an item of their own: a choice from the menu renews its
// title, in the label's colour and the pop-up's font; the menu's items stay.
TEST_F(DeviceBrowserTest, ThePopUpsShowTheirOwnItemTitledAfterTheChoice) {
  for (const auto& [popUp, index, title] :
       {std::tuple{browser->connectionTypeField(), 1L, "Bonjour"}, std::tuple{browser->arrangeField(), 2L, "Connection"}}) {
    auto& cell = popUp->popUpCell();
    EXPECT_FALSE(cell.usesItemFromMenu());
    auto own = cell.menuItem();
    ASSERT_TRUE(own);
    // chooseItemAtIndex() acts like a choice from the menu and runs the action;
    // selectItemAtIndex() below moves only the selection and leaves the title.
    popUp->chooseItemAtIndex(index);
    EXPECT_EQ(cell.menuItem(), own);
    // -1 means not in the menu: the shown item is the cell's own, and its title can change without
    // renaming an entry.
    EXPECT_EQ(popUp->menu()->indexOfItem(own.get()), -1);
    EXPECT_EQ(cell.displayedText().string(), title);
    const auto shown = cell.displayedText().attributesAtIndex(0);
    EXPECT_EQ(shown.foregroundColor, browser->attributedFilterTitleForString("x").attributesAtIndex(0).foregroundColor);
    EXPECT_EQ(shown.font, popUp->font());
    // A selection made without the menu leaves the shown title as it was.
    popUp->selectItemAtIndex(0);
    EXPECT_EQ(cell.displayedText().string(), title);
    popUp->chooseItemAtIndex(0);
    EXPECT_EQ(cell.displayedText().string(), popUp->itemAtIndex(0)->title());
  }
  // The loop ended with the first item of each pop-up, so the browser's filter must be back at
  // "All".
  EXPECT_EQ(browser->connectionTypeIdentifire(), "All");
}

TEST_F(DeviceBrowserTest, ModalRunEndsWithContinueCancelOrTheCloseButton) {
  auto loop = foundation::RunLoop::main();
  const foundation::RunLoopModes modal{foundation::kModalPanelRunLoopMode};
  // Closing the window answers 1.
  loop->perform([&] { browser->window()->performClose(nullptr); }, modal);
  EXPECT_EQ(browser->showBrowser(), 1u);
  EXPECT_FALSE(browser->window()->isVisible());

  // Continue with nothing selected is ignored; with a device it answers 0
  // and the banner switches to it.
  auto banner = SCScanBannerController::create();
  banner->loadViewIfNeeded();
  browser->setSearchFilter("alpha");
  loop->perform(
      [&] {
        EXPECT_TRUE(banner->isActive());
        browser->continueAfterDeviceSelection();
        EXPECT_TRUE(browser->window()->isVisible());
        browser->scanDeviceArrayController()->setSelectionIndexes({0});
        browser->continueAfterDeviceSelection();
      },
      modal);
  banner->selectDevice();
  EXPECT_EQ(browser->selectionResult(), 0u);
  ASSERT_TRUE(banner->currentScanDevice());
  EXPECT_EQ(banner->currentScanDevice()->deviceName(), "alpha desk");
  // selectDevice() returns when the browser closes, but connecting goes on, so the banner is
  // active a little longer.
  EXPECT_TRUE(spinUntil([&] { return !banner->isActive(); }));  // connecting, then done
  EXPECT_EQ(banner->scannerPopUp()->indexOfSelectedItem(), 0);

  // Cancel answers 1 and leaves the device.
  loop->perform([&] { browser->cancel(); }, modal);
  banner->selectDevice();
  EXPECT_EQ(browser->selectionResult(), 1u);
  EXPECT_EQ(banner->currentScanDevice()->deviceName(), "alpha desk");
}

// The list shows the arranged devices; a click selects a row and a double
// click on SANE's test scanner chooses it: the banner connects, then fits
// the presets to what the scanner can do.
TEST_F(DeviceBrowserTest, TheListSelectsAndADoubleClickChoosesTheTestScanner) {
  auto table = browser->deviceTable();
  ASSERT_TRUE(table);
  auto window = browser->window();
  ASSERT_TRUE(spinUntil([&] { return lists("frontend-tester"); }));
  EXPECT_EQ(table->numberOfRows(), long(names().size()));
  // Writes a picture of the window only when the variable is set; the outcome of the test does not
  // depend on it.
  if (const char* keep = std::getenv("QX_SCREENSHOT_DIR"))
    if (auto shot = appkit::renderWindow(*window)) imaging::writeImage(std::string(keep) + "/browser.png", imaging::Image{*shot, {}});

  auto clickRow = [&](long row, long clicks) {
    const auto r = table->rectOfRow(row);
    const auto at = table->convertPointToView({r.midX(), r.midY()}, nullptr);
    // A double click is two full pairs of down and up with click counts 1 and 2, as a user's mouse
    // sends them; a single event with count 2 would skip the first click.
    for (long n = 1; n <= clicks; ++n) {
      window->sendEvent(appkit::Event::mouseEvent(appkit::EventType::LeftMouseDown, at, 0, window, n));
      window->sendEvent(appkit::Event::mouseEvent(appkit::EventType::LeftMouseUp, at, 0, window, n));
    }
  };
  clickRow(1, 1);
  EXPECT_EQ(browser->scanDeviceArrayController()->selectionIndexes(), std::vector<std::size_t>{1});

  auto banner = SCScanBannerController::create();
  banner->loadViewIfNeeded();
  const auto n = names();
  const long testRow = long(std::find(n.begin(), n.end(), "frontend-tester") - n.begin());
  std::vector<std::string> tabs;
  // Records the banner's tabs in the order they come, because the connection tab is passed through
  // and is gone again by the time the test looks.
  auto watch = banner->observe("currentBannerIdentifier", foundation::ObservingOptions::None,
                               [&](const foundation::KeyValueChange&) { tabs.push_back(banner->currentBannerIdentifier()); });
  foundation::RunLoop::main()->perform([&] { clickRow(testRow, 2); }, {foundation::kModalPanelRunLoopMode});
  banner->selectDevice();
  EXPECT_EQ(browser->selectionResult(), 0u);
  ASSERT_TRUE(banner->currentScanDevice());
  EXPECT_EQ(banner->currentScanDevice()->icDeviceRep()->info().driverName, "test:0");
  ASSERT_TRUE(spinUntil([&] { return !banner->isConnecting(); }));
  ASSERT_FALSE(tabs.empty());
  EXPECT_EQ(tabs.front(), kSCDeviceConnectionTab);
  EXPECT_EQ(banner->currentBannerIdentifier(), kSCDeviceSelectionTab);
  EXPECT_FALSE(banner->shouldShowWarningMark());
  EXPECT_FALSE(banner->currentScanDevice()->capabilities().empty());
}

TEST(DeviceConnectionImageTest, BonjourAndUsbGiveTheirImagesAnythingElseNothing) {
  // Registration comes first: the lookup by name finds only what has been registered.
  SCDeviceConnectionToImageValueTransformer::registerTransformer();
  auto transformer =
      foundation::ValueTransformer::valueTransformerForName(SCDeviceConnectionToImageValueTransformer::kName);
  ASSERT_TRUE(transformer);
  std::vector<std::shared_ptr<appkit::Image>> images;  // names hold their images weakly
  for (const char* name : {"bonjour", "usb"}) {
    images.push_back(appkit::Image::imageWithSize({16, 16}));
    ASSERT_TRUE(images.back()->setName(name));
  }
  EXPECT_EQ(appkit::ImageValue::imageOf(transformer->transformedValue(foundation::PropertyValue(std::string("bonjour")))),
            images[0]);
  EXPECT_EQ(appkit::ImageValue::imageOf(transformer->transformedValue(foundation::PropertyValue(std::string("usb")))),
            images[1]);
  for (const foundation::PropertyValue& other :
       {foundation::PropertyValue(std::string("firewire")), foundation::PropertyValue(), foundation::PropertyValue(3)})
    EXPECT_FALSE(appkit::ImageValue::imageOf(transformer->transformedValue(other)));
  // Frees the names "bonjour" and "usb" for later tests in the process.
  appkit::Image::resetNamedImagesForTesting();
}

TEST(DeviceIconTest, TheDevicesOwnPictureAt64PointsElseTheDefault) {
  FakeScannerSpec spec;
  spec.name = "Pictured";
  spec.iconPath = QX_SOURCE_DIR "/lumiro/app/Resources/Device_Icon_Black.png";
  auto pictured = FakeScanners::add(spec);
  auto icon = deviceIcon(*pictured);
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->size(), (foundation::Size{64, 64}));
  spec.name = "Plain";
  spec.iconPath = "/nonexistent/icon.png";
  auto plain = FakeScanners::add(spec);
  auto fallback = deviceIcon(*plain);
  // Pointer equality: the fallback is the shared named image, not a copy of it.
  EXPECT_EQ(fallback, appkit::Image::imageNamed("DefaultDeviceIcon"));
  // No fixture cleans up for this test, and the fakes belong to the whole process.
  FakeScanners::removeAll();
}

}  // namespace
