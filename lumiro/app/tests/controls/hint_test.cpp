// The scanner hint: icon, text and colours by background and device.
#include "controls_fixture.h"
#include "lumiro/app/SCMainWindowLayout.h"
#include "lumiro/app/SCUserAssistingView.h"

namespace {

using namespace lumiro::testing;
using appkit::Color;

// Stands in for the owner of the device list: the hint asks isDeviceSelected() and gets whatever
// the test last put in the field. Changing the field notifies nobody, so a test has to call
// refresh() on the view afterwards.
class Selection : public SCUserAssistingViewDelegate {
 public:
  bool selected = false;
  bool isDeviceSelected() const override { return selected; }
};

class Hint : public ControlsTest {};

TEST_F(Hint, IconsAndColoursFollowTheBackgroundAndTheDevice) {
  // The background decides between black and white, and the device decides the icon's stem and the
  // text. The icon's suffix names the foreground, so a black background takes the white icon. Grey
  // at 0.5 already counts as light, while the red counts as dark despite its 0.9 channel.
  struct Case {
    Color background;
    bool selected;
    const char* icon;
    Color foreground;
    const char* key;
  } cases[] = {
      {Color::blackColor(), false, "Device_Icon_Search_White", Color::whiteColor(),
       "Open the Scanner pop-up menu to find and select your scanner."},
      {Color::whiteColor(), false, "Device_Icon_Search_Black", Color::blackColor(),
       "Open the Scanner pop-up menu to find and select your scanner."},
      {SCCanvasBackgroundColor(50), true, "Device_Icon_White", Color::whiteColor(), "BEGIN_BANNER_MESSAGE"},
      {Color::colorWithCalibratedWhite(0.5, 1), true, "Device_Icon_Black", Color::blackColor(), "BEGIN_BANNER_MESSAGE"},
      {Color::colorWithCalibratedRed(0.9, 0.2, 0.1, 1), true, "Device_Icon_White", Color::whiteColor(),
       "BEGIN_BANNER_MESSAGE"},
  };
  // One view serves all the cases, so a value left over from the case before would fail the next.
  auto view = std::make_shared<SCUserAssistingView>(Rect(0, 0, 300, 200));
  auto selection = std::make_shared<Selection>();
  view->setDelegate(selection);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.icon);
    selection->selected = c.selected;
    view->setBackgroundColor(c.background);
    view->refresh();
    EXPECT_EQ(view->deviceIconName(), c.icon);
    EXPECT_EQ(view->foregroundColor(), c.foreground);
    EXPECT_EQ(view->textField->textColor(), c.foreground);
    // Without a string table the key itself is the text.
    EXPECT_EQ(view->descriptionText(), c.key);
  }
}

TEST_F(Hint, TheDerivedValuesAnnounceWithTheBackground) {
  auto view = std::make_shared<SCUserAssistingView>(Rect(0, 0, 300, 200));
  int foreground = 0, icon = 0, text = 0;
  // The tokens stay in a, b and c to the end of the test. The counters begin at 0 and count
  // changes, since no option asks for anything more.
  auto a = view->observe("foregroundColor", foundation::ObservingOptions::None, [&](auto&) { ++foreground; });
  auto b = view->observe("deviceIcon", foundation::ObservingOptions::None, [&](auto&) { ++icon; });
  auto c = view->observe("descriptionText", foundation::ObservingOptions::None, [&](auto&) { ++text; });
  view->setBackgroundColor(Color::whiteColor());
  view->setBackgroundColor(Color::whiteColor());  // the same: nothing
  EXPECT_EQ(foreground, 1);
  EXPECT_EQ(icon, 1);
  // The text depends on the device, not on the background, so it has nothing to announce.
  EXPECT_EQ(text, 0);
}

TEST_F(Hint, TheMainWindowStartsWithTheHintOnTheCanvasGreyAndADisabledFooter) {
  auto layout = SCBuildMainWindowLayout(*window);
  EXPECT_EQ(layout.assistingView->backgroundColor(), SCCanvasBackgroundColor(50));
  EXPECT_EQ(layout.footer->frame(), Rect(0, 0, 400, SCMainWindowLayout::kFooterHeight));
  // A list of base pointers lets one loop check footer buttons whatever their own types are.
  for (const auto& button : std::vector<std::shared_ptr<SCButtonView>>{
           layout.addButton, layout.removeButton, layout.batchButton, layout.rotateButton, layout.editButton,
           layout.infoButton, layout.sendButton}) {
    EXPECT_FALSE(button->isEnabled());
    EXPECT_FALSE(button->state());
    EXPECT_TRUE(record(*button).empty());  // nothing drawn at rest
  }
  window->setFrame(Rect(100, 100, 600, 500));
  // The canvas takes what the footer leaves, 500 - 50 = 450 high, over the full new width. The
  // window's own origin of (100, 100) does not enter, as the frame is relative to the content.
  EXPECT_EQ(layout.canvasArea->frame(), Rect(0, 50, 600, 450));
  // The send button keeps 12 points to the right edge, so it moves along when the window widens.
  EXPECT_EQ(layout.sendButton->frame().maxX(), 600 - 12);
}

}  // namespace
