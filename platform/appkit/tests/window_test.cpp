// Windows on screen (key, order, miniaturised), their lifetime when closed,
// closing, sheets, window controllers, views and the progress indicator.
#include "appkit/window.h"
#include "foundation/notification_center.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "appkit/progress_indicator.h"
#include "appkit/view.h"
#include "appkit/window_controller.h"
#include "appkit_fixture.h"

namespace appkit::testing {
namespace {

using foundation::Notification;
using foundation::NotificationCenter;
using foundation::Rect;
using ::testing::ElementsAre;

using WindowTest = AppKitTest;

// Drives windows through their public calls and checks the state left behind: who is key, what is
// visible, who still owns what. Tests that care about order append names or events to a local
// vector and compare it at the end. Their callbacks capture locals by reference, so each
// notification token is removed before those locals go. The app object used for the key window and
// the front to back order comes from the fixture.
TEST_F(WindowTest, KeyWindowAndOrderFollowLevelAndRecency) {
  auto a = Window::create({0, 0, 100, 100});
  auto b = Window::create({0, 0, 100, 100});
  auto floating = Window::create({0, 0, 50, 50});
  floating->setLevel(kFloatingWindowLevel);

  a->makeKeyAndOrderFront();
  b->makeKeyAndOrderFront();
  // Showing a window with orderFront does not make it key, so b keeps that role although floating
  // is now in front of it.
  floating->orderFront();
  EXPECT_TRUE(b->isKeyWindow());
  EXPECT_FALSE(a->isKeyWindow());
  EXPECT_EQ(app->keyWindow(), b);
  EXPECT_THAT(app->orderedWindows(), ElementsAre(floating, b, a));

  a->orderFront();  // in front of b, still behind the floating window
  EXPECT_THAT(app->orderedWindows(), ElementsAre(floating, a, b));

  // Ordering out the key window hands the key role to the frontmost other one.
  b->orderOut();
  EXPECT_FALSE(b->isVisible());
  EXPECT_FALSE(b->isKeyWindow());
  // With b gone the order is floating, then a, so floating becomes key although it was never asked
  // to.
  EXPECT_EQ(app->keyWindow(), floating);

  // A borderless window can be shown but does not take the key role, even when asked to outright;
  // floating stays key.
  auto borderless = Window::create({0, 0, 10, 10}, kWindowStyleBorderless);
  borderless->makeKeyAndOrderFront();
  EXPECT_TRUE(borderless->isVisible());
  EXPECT_FALSE(borderless->isKeyWindow());
  EXPECT_EQ(app->keyWindow(), floating);
}

TEST_F(WindowTest, MiniaturiseAndBack) {
  auto w = Window::create({0, 0, 100, 100});
  std::vector<std::string> notes;
  auto& center = NotificationCenter::defaultCenter();
  // The empty name matches notifications of every name, and passing the window limits them to
  // those it posts itself.
  auto token = center.addObserverForName("", w.get(), [&](const Notification& n) { notes.push_back(n.name()); });
  w->makeKeyAndOrderFront();
  w->miniaturize();
  EXPECT_TRUE(w->isMiniaturized());
  EXPECT_FALSE(w->isVisible());
  EXPECT_FALSE(w->isKeyWindow());
  w->deminiaturize();
  // The callback writes into notes, a local, so it has to be gone before the test returns.
  center.removeObserver(token);
  EXPECT_FALSE(w->isMiniaturized());
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->isKeyWindow());
  // The order matters as much as the names: the key role is given up before the window reports
  // being miniaturised, and is taken back only after it reports having returned.
  EXPECT_THAT(notes, ElementsAre(kWindowDidBecomeKeyNotification, kWindowDidResignKeyNotification,
                                 kWindowDidMiniaturizeNotification, kWindowDidDeminiaturizeNotification,
                                 kWindowDidBecomeKeyNotification));
}

TEST_F(WindowTest, ReleasedWhenClosedDecidesWhoKeepsTheWindow) {
  // Released when closed (the default): the application keeps it until closed.
  std::weak_ptr<Window> released;
  {
    // The inner scope drops the test's own strong reference, so from there on the weak pointer
    // shows whether the application alone keeps the window alive.
    auto w = Window::create({0, 0, 10, 10});
    w->orderFront();
    released = w;
  }
  ASSERT_FALSE(released.expired());
  EXPECT_EQ(app->windows().size(), 1u);
  // The pointer from lock() lives until the end of this statement, so the window outlasts its own
  // close() and is destroyed just before the next check.
  released.lock()->close();
  EXPECT_TRUE(released.expired());

  // Not released when closed: the owner keeps it, also across closing, and
  // it can be shown again.
  auto kept = Window::create({0, 0, 10, 10});
  kept->setReleasedWhenClosed(false);
  kept->makeKeyAndOrderFront();
  kept->close();
  EXPECT_FALSE(kept->isVisible());
  kept->makeKeyAndOrderFront();
  EXPECT_TRUE(kept->isVisible());
  std::weak_ptr<Window> weakKept = kept;
  // The window is on screen again at this point, yet dropping the owner's pointer destroys it: for
  // a window not released when closed, being visible does not add an owner. The application's list
  // must be empty afterwards too.
  kept.reset();
  EXPECT_TRUE(weakKept.expired());
  EXPECT_TRUE(app->windows().empty());
}

TEST_F(WindowTest, CloseTellsDelegateAndObserversAndPerformCloseAsks) {
  // Refuses to close until allow is set, and records each question and announcement, so the test
  // can tell a refused attempt from a completed one.
  struct Delegate : WindowDelegate {
    bool allow = false;
    std::vector<std::string> events;
    bool windowShouldClose(Window&) override {
      events.push_back("should");
      return allow;
    }
    void windowWillClose(const Notification& n) override {
      events.push_back(std::string("will:") + (n.object() ? "window" : "none"));
    }
  };
  auto w = Window::create({0, 0, 10, 10});
  w->setReleasedWhenClosed(false);
  auto d = std::make_shared<Delegate>();
  w->setDelegate(d);
  int closing = 0;
  auto& center = NotificationCenter::defaultCenter();
  auto token = center.addObserverForName(kWindowWillCloseNotification, w.get(), [&](const Notification& n) {
    EXPECT_TRUE(n.objectAs<Window>()->isVisible()) << "posted before the window goes";
    ++closing;
  });
  w->makeKeyAndOrderFront();
  // The delegate refuses, so this attempt adds one "should" and nothing else: no notification is
  // posted and the window stays up.
  w->performClose();
  EXPECT_TRUE(w->isVisible());
  d->allow = true;
  // Now the delegate agrees: a second "should" is followed by "will:window", and the observer
  // counts its only closing.
  w->performClose();
  center.removeObserver(token);
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(closing, 1);
  EXPECT_THAT(d->events, ElementsAre("should", "should", "will:window"));
}

TEST_F(WindowTest, SheetsEndWithTheirCodeWhileAttachedAndQueueBehindEachOther) {
  auto parent = Window::create({0, 0, 400, 300});
  auto first = Window::create({0, 0, 200, 100});
  auto second = Window::create({0, 0, 200, 100});
  std::vector<std::string> events;
  // The handler looks at the parent while it runs, which shows that a sheet is still attached when
  // its completion is called.
  parent->beginSheet(first, [&](ModalResponse code) {
    events.push_back("first:" + std::to_string(code) + (parent->attachedSheet() == first ? ":attached" : ""));
  });
  // Begun while first is attached, so it waits in the queue, hidden, until first has ended. Its
  // completion orders the sheet out itself, and the parent must already report no attached sheet
  // right after that call.
  parent->beginSheet(second, [&](ModalResponse code) {
    events.push_back("second:" + std::to_string(code));
    second->orderOut();  // the completion may dismiss the sheet itself
    events.push_back(parent->attachedSheet() ? "still attached" : "detached");
  });
  EXPECT_EQ(parent->attachedSheet(), first);
  EXPECT_EQ(first->sheetParent(), parent);
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(parent->queuedSheetCount(), 1u);
  EXPECT_FALSE(second->isVisible());

  // One call does the whole handover: it runs first's completion, hides first and attaches second,
  // so the checks below need no event loop in between.
  parent->endSheet(first, kModalResponseOK);
  EXPECT_FALSE(first->isVisible());
  EXPECT_FALSE(first->isSheet());
  EXPECT_EQ(parent->attachedSheet(), second);
  parent->endSheet(second, kModalResponseCancel);
  parent->endSheet(second, kModalResponseOK);  // ended already: nothing
  // The numbers are the response codes as text, 1 for OK and 0 for Cancel. A second run of
  // second's completion would add further entries and fail here.
  EXPECT_THAT(events, ElementsAre("first:1:attached", "second:0", "detached"));
  EXPECT_EQ(parent->attachedSheet(), nullptr);
}

TEST_F(WindowTest, ClosingAParentClosesItsSheet) {
  auto parent = Window::create({0, 0, 400, 300});
  parent->setReleasedWhenClosed(false);
  auto sheet = Window::create({0, 0, 200, 100});
  sheet->setReleasedWhenClosed(false);
  bool completed = false;
  parent->makeKeyAndOrderFront();
  parent->beginSheet(sheet, [&](ModalResponse) { completed = true; });
  // Takes the sheet down by another route than endSheet: it is detached and hidden, but its
  // completion is not called.
  parent->close();
  EXPECT_EQ(parent->attachedSheet(), nullptr);
  EXPECT_FALSE(sheet->isVisible());
  EXPECT_FALSE(completed) << "a sheet closed with its window does not end";
}

TEST_F(WindowTest, ChildWindowsMoveAndGoWithTheirParent) {
  auto parent = Window::create({0, 0, 400, 300});
  parent->setReleasedWhenClosed(false);
  auto child = Window::create({50, 60, 100, 80});
  child->setReleasedWhenClosed(false);
  auto other = Window::create({0, 0, 100, 80});
  parent->addChildWindow(child);
  parent->addChildWindow(child);  // once only
  EXPECT_EQ(parent->childWindows(), (std::vector<std::shared_ptr<Window>>{child}));
  EXPECT_EQ(child->parentWindow(), parent);
  // Moving the parent moves the child by as much; resizing alone does not.
  parent->setFrameOrigin({10, 5});
  // The parent went from (0, 0) to (10, 5), so the child's origin goes from (50, 60) to (60, 65)
  // and its size stays the same.
  EXPECT_EQ(child->frame(), Rect(60, 65, 100, 80));
  // The origin is unchanged, so the distance moved is zero and the child stays put while the
  // parent grows.
  parent->setFrame({10, 5, 500, 400});
  EXPECT_EQ(child->frame().origin, (foundation::Point{60, 65}));
  // A child that closes leaves its parent; another one is ordered out with it.
  parent->addChildWindow(other);
  parent->makeKeyAndOrderFront();
  child->orderFront();
  other->orderFront();
  // Closing takes other out of the parent's list, leaving child as the single entry for the checks
  // that follow.
  other->close();
  EXPECT_EQ(parent->childWindows().size(), 1u);
  parent->orderOut();
  EXPECT_FALSE(child->isVisible());
  // Closing the parent lets the child go without closing it.
  bool childClosed = false;
  // Listens to the child alone, since the parent posts the same notification when it closes.
  auto token = foundation::NotificationCenter::defaultCenter().addObserverForName(
      kWindowWillCloseNotification, child.get(), [&](const foundation::Notification&) { childClosed = true; });
  parent->makeKeyAndOrderFront();
  child->orderFront();
  // The child is hidden and loses its parent but posts no closing notification, so it remains an
  // open window that can be shown by itself.
  parent->close();
  foundation::NotificationCenter::defaultCenter().removeObserver(token);
  EXPECT_FALSE(childClosed);
  EXPECT_FALSE(child->isVisible());
  EXPECT_EQ(child->parentWindow(), nullptr);
  EXPECT_TRUE(parent->childWindows().empty());
}

TEST_F(WindowTest, GeometryContentViewAndObservableTitle) {
  auto w = Window::create({10, 20, 300, 200});
  EXPECT_EQ(w->contentView()->frame(), Rect(0, 0, 300, 200));
  EXPECT_EQ(w->contentView()->window(), w);
  // The odd width of 301 is chosen for the centring below, where it leaves a half to be rounded.
  w->setFrame({10, 20, 301, 200}, true);
  EXPECT_EQ(w->contentView()->frame(), Rect(0, 0, 301, 200));
  Screen::setMainScreenFrame({0, 0, 1000, 800}, {0, 0, 1000, 780});
  w->center();
  // Centring uses the second, visible frame: (1000 - 301) / 2 = 349.5, rounded down to 349, and
  // (780 - 200) / 2 = 290. The full height of 800 would have given 300.
  EXPECT_EQ(w->frame(), Rect(349, 290, 301, 200));

  std::vector<std::string> titles;
  auto observation = w->observe("title", foundation::ObservingOptions::New,
                                [&](const foundation::KeyValueChange& c) { titles.push_back(c.newValue.as<std::string>()); });
  w->setTitle("Scan");
  // Setting the title by key has to reach observers just as the setter does, and once per change,
  // hence exactly two titles.
  EXPECT_TRUE(w->setValueForKey(std::string("Pages"), "title"));
  EXPECT_THAT(titles, ElementsAre("Scan", "Pages"));

  w->setCollectionBehavior(kWindowCollectionBehaviorFullScreenPrimary);
  EXPECT_EQ(w->collectionBehavior(), 128u);
}

TEST_F(WindowTest, ViewsFollowTheirWindow) {
  auto w = Window::create({0, 0, 300, 200});
  auto group = std::make_shared<View>(Rect(10, 10, 100, 100));
  auto leaf = std::make_shared<ProgressIndicator>(Rect(0, 0, 80, 20));
  // The leaf joins the group before the group is in a window, so it has none yet; adding the group
  // later must pass the window down to the whole subtree.
  group->addSubview(leaf);
  EXPECT_EQ(leaf->window(), nullptr);
  w->contentView()->addSubview(group);
  EXPECT_EQ(leaf->window(), w);
  EXPECT_EQ(leaf->superview(), group);
  EXPECT_TRUE(leaf->isDescendantOf(*w->contentView()));
  group->addSubview(group);  // no cycles
  leaf->addSubview(group);
  // Both attempts above are ignored: a view can be added neither to itself nor to one of its own
  // descendants, so the group keeps its place under the content view.
  EXPECT_EQ(group->superview(), w->contentView());

  auto replacement = std::make_shared<View>();
  // The old content view takes its subtree out of the window, and the replacement, made without a
  // frame, is resized to fill the content area.
  w->setContentView(replacement);
  EXPECT_EQ(leaf->window(), nullptr);
  EXPECT_EQ(replacement->frame(), Rect(0, 0, 300, 200));
  leaf->removeFromSuperview();
  EXPECT_TRUE(group->subviews().empty());
}

TEST_F(WindowTest, ProgressIndicatorAnnouncesIndeterminateChanges) {
  auto indicator = std::make_shared<ProgressIndicator>();
  std::vector<std::pair<bool, bool>> changes;
  // Both options are needed, because the callback reads the old and the new value of each change.
  auto observation = indicator->observe("indeterminate", foundation::ObservingOptions::Old | foundation::ObservingOptions::New,
                                        [&](const foundation::KeyValueChange& c) {
                                          changes.emplace_back(c.oldValue.as<bool>(), c.newValue.as<bool>());
                                        });
  EXPECT_TRUE(indicator->isIndeterminate());
  indicator->setIndeterminate(false);
  indicator->setIndeterminate(true);
  EXPECT_THAT(changes, ElementsAre(std::make_pair(true, false), std::make_pair(false, true)));

  // Values are held within the range: 150 is cut to the maximum of 100.
  indicator->setDoubleValue(150);
  EXPECT_EQ(indicator->doubleValue(), 100);
  // Lowering the maximum pulls the current value down with it, from 100 to 50.
  indicator->setMaxValue(50);
  EXPECT_EQ(indicator->doubleValue(), 50);
  // 50 - 80 would be -30, which is raised to the minimum of 0.
  indicator->incrementBy(-80);
  EXPECT_EQ(indicator->doubleValue(), 0);

  indicator->setUsesThreadedAnimation(true);
  indicator->startAnimation();
  EXPECT_TRUE(indicator->isAnimating());
  indicator->stopAnimation();
  EXPECT_FALSE(indicator->isAnimating());
}

TEST_F(WindowTest, WindowControllerLoadsOnceShowsAndCloses) {
  // Builds its window in code instead of loading the named nib, and records the loading hooks in
  // the order they run.
  class Controller : public WindowController {
   public:
    Controller() : WindowController("ScanProgress") {}
    std::vector<std::string> events;

   protected:
    void windowWillLoad() override { events.push_back("will"); }
    void loadWindow() override {
      events.push_back("load");
      auto w = Window::create({0, 0, 320, 90});
      w->setLevel(kFloatingWindowLevel);
      setWindow(w);
    }
    void windowDidLoad() override {
      events.push_back("did");
      // The window is already set when this hook runs, so asking for it here returns it and does
      // not start loading again.
      window()->center();
    }
  };
  auto controller = std::make_shared<Controller>();
  EXPECT_FALSE(controller->isWindowLoaded());
  EXPECT_EQ(controller->windowNibName(), "ScanProgress");
  // The first request triggers the loading; the second one below returns the same window without
  // adding events.
  auto w = controller->window();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(controller->window(), w);
  EXPECT_THAT(controller->events, ElementsAre("will", "load", "did"));
  EXPECT_EQ(w->windowController(), controller);
  // Windows are released when closed by default, so the controller must have switched that off.
  // This is what lets it show the same window again after close().
  EXPECT_FALSE(w->isReleasedWhenClosed());
  EXPECT_EQ(w->level(), kFloatingWindowLevel);

  controller->showWindow(nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->isKeyWindow());
  controller->setDocumentEdited(true);
  EXPECT_TRUE(w->isDocumentEdited());
  controller->close();
  EXPECT_FALSE(w->isVisible());
  EXPECT_EQ(controller->window(), w) << "kept for the next show";

  // Even a controller with neither a nib name nor a window of its own answers with a window.
  auto plain = std::make_shared<WindowController>();
  EXPECT_NE(plain->window(), nullptr);
  auto given = Window::create({0, 0, 10, 10});
  EXPECT_EQ(WindowController::withWindow(given)->window(), given);
}

// Entering full screen tells the delegate first (its content may draw for
// the new size); leaving does not.
TEST_F(WindowTest, EnteringFullScreenTellsTheDelegate) {
  struct Delegate : WindowDelegate {
    int entering = 0;
    void windowWillEnterFullScreen(const Notification&) override { ++entering; }
  };
  auto w = Window::create({0, 0, 300, 200});
  auto d = std::make_shared<Delegate>();
  w->setDelegate(d);
  w->toggleFullScreen();
  EXPECT_TRUE(w->isFullScreen());
  EXPECT_EQ(d->entering, 1);
  // The same call leaves full screen this time, and the count has to stay at one.
  w->toggleFullScreen();
  EXPECT_FALSE(w->isFullScreen());
  EXPECT_EQ(d->entering, 1);
}

}  // namespace
}  // namespace appkit::testing
