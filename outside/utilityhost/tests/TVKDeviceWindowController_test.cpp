// The device window: the monitor's view along the top and the task area
// below, following the window's size; the monitor runs while the window
// shows; an unreachable report takes the connection offline; titles change
// only when they differ; the gradient and shadow label draw as they should.
#include <gtest/gtest.h>

#include "appkit/view_rendering.h"
#include "foundation/notification_center.h"
#include "utilityhost/TVKGradient.h"
#include "utilityhost/TVKNotifications.h"
#include "utilityhost/TVKShadowLabel.h"
#include "utilityhost/testhost/TVKTestHost.h"

namespace {

// A monitor with a view of known size that counts how often it is started and stopped. Of its 300
// by 90 view only the height survives in the window; the width is stretched to the window's.
class FixedMonitor final : public TVKMonitor {
 public:
  int starts = 0, stops = 0;
  void start() override { ++starts; }
  void stop() override { ++stops; }

 protected:
  void loadView() override { setView(std::make_shared<appkit::View>(foundation::Rect(0, 0, 300, 90))); }
};

}  // namespace

TEST(TVKDeviceWindowController, TheMonitorSitsAboveTheTaskArea) {
  TVKTestHost host;
  auto connection = TVKTestHost::connectionForURI("ipp://127.0.0.1:631/ipp/print");
  auto monitor = std::make_shared<FixedMonitor>();
  // Initialised directly rather than by class name, so this class needs no registration.
  ASSERT_TRUE(monitor->initWithPrinterConnection(connection));
  auto controller = host.openWindow(connection, monitor, "Office");
  ASSERT_TRUE(controller);
  EXPECT_EQ(controller->windowDevice()->name(), "Office");
  EXPECT_EQ(controller->windowDevice()->uri(), "ipp://127.0.0.1:631/ipp/print");
  auto window = controller->window();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->windowController(), controller);
  // openWindow() has already shown the window, and showing it must start the monitor exactly once.
  EXPECT_EQ(monitor->starts, 1);
  // Coordinates run upwards from the bottom left. The content is 640 by 420, so a monitor 90 high
  // starts at 420 - 90 = 330, and the task area fills the 330 below it.
  EXPECT_EQ(monitor->view()->frame(), foundation::Rect(0, 330, 640, 90));
  EXPECT_EQ(controller->taskArea()->frame(), foundation::Rect(0, 0, 640, 330));
  // After the resize the monitor keeps its height of 90 and the task area takes the rest: 500 - 90
  // = 410. Both become 800 wide.
  window->setFrame(foundation::Rect(0, 0, 800, 500));
  EXPECT_EQ(monitor->view()->frame(), foundation::Rect(0, 410, 800, 90));
  EXPECT_EQ(controller->taskArea()->frame(), foundation::Rect(0, 0, 800, 410));

  // Reported unreachable by its monitor: offline.
  EXPECT_TRUE(connection->isOnline());
  // The controller is the notification's object, which ties the report to this window. The
  // connection is checked without running the loop, so it must go offline during the post.
  foundation::NotificationCenter::defaultCenter().postNotificationName(TVKDeviceIsUnreachableNotification, controller);
  EXPECT_FALSE(connection->isOnline());
  EXPECT_EQ(host.logLinesContaining("unreachable"), 1u);

  window->close();
  // Read right after closing, before the test host's destructor asks the controller to close
  // again.
  EXPECT_EQ(monitor->stops, 1);
}

TEST(TVKDeviceWindowController, TitlesChangeOnlyWhenTheyDiffer) {
  TVKTestHost host;
  // Made without openWindow(), so the test host does not know this window and the test closes it
  // itself.
  auto window = appkit::Window::create(foundation::Rect(0, 0, 100, 100));
  int changes = 0;
  // The observation must stay in scope for changes to be counted. It is declared after the counter
  // it refers to, so it also ends first.
  auto observation = window->observe("title", foundation::ObservingOptions::None,
                                     [&](const foundation::KeyValueChange&) { ++changes; });
  updateWindowWithTitleIfNeeded(*window, "Lindvik - Office");
  updateWindowWithTitleIfNeeded(*window, "Lindvik - Office");
  EXPECT_EQ(window->title(), "Lindvik - Office");
  // The first call changes the title; the second finds the same text and must not set it again.
  EXPECT_EQ(changes, 1);
  window->close();
}

TEST(TVKGradientView, PaintsFromTheFirstColourAtTheBottomToTheLastAtTheTop) {
  TVKTestHost host;
  TVKGradientView view(foundation::Rect(0, 0, 40, 100));
  view.setGradient(std::make_shared<TVKGradient>(
      std::vector<appkit::Color>{appkit::Color::colorWithCalibratedWhite(0.25, 1), appkit::Color::colorWithCalibratedWhite(0.4, 1)},
      kTVKGradientDirectionVertical));
  // Renders the view by itself, with no window around it.
  auto bitmap = appkit::renderView(view);
  ASSERT_TRUE(bitmap);
  // Rows from the top: the top row is the lighter one.
  const int top = bitmap->sample(20, 0, 0), bottom = bitmap->sample(20, 99, 0);
  // White 0.4 is 102 of 255 and 0.25 is about 64. The whole ramp is some 38 levels over 100 rows,
  // so the tolerance of 4 covers rounding and the end rows lying slightly inside the ramp, but not
  // a reversed gradient.
  EXPECT_NEAR(top, 0.4 * 255, 4);
  EXPECT_NEAR(bottom, 0.25 * 255, 4);

  TVKShadowLabel label(foundation::Rect(0, 0, 100, 20), "Ready");
  EXPECT_FALSE(label.isEditable());
  EXPECT_FALSE(label.acceptsFirstResponder());
  // Asks the cell for the text as it is displayed, because the shadow and colour are attributes
  // that the plain string would not show.
  auto text = label.cell()->displayedText();
  ASSERT_TRUE(text.attributesAtIndex(0).shadow);
  EXPECT_EQ(text.attributesAtIndex(0).foregroundColor, appkit::Color::whiteColor());
}
