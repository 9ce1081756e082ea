// Closing the main window: its first child window (a popover's, say) is
// asked to close, and may refuse without keeping the main window open.
#include <gtest/gtest.h>

#include "appkit/tests/appkit_fixture.h"
#include "appkit/window.h"
#include "lumiro/app/SCMainWindowController.h"

namespace {

// Counts the times its window is asked to close and gives a scripted answer, which is a refusal
// until a test sets it otherwise.
struct CountingDelegate : appkit::WindowDelegate {
  int asked = 0;
  bool answer = false;
  bool windowShouldClose(appkit::Window&) override {
    ++asked;
    return answer;
  }
};

using MainWindowCloseTest = appkit::testing::AppKitTest;

TEST_F(MainWindowCloseTest, TheFirstChildWindowIsAskedToClose) {
  // The expectations below don't depend on the answer: a refusal must end just as consent does.
  for (bool agrees : {false, true}) {
    SCOPED_TRACE(agrees);
    auto window = appkit::Window::create(foundation::Rect(0, 0, 800, 600));
    auto controller = SCMainWindowController::create(window, SCBuildMainWindowLayout(*window));
    controller->awakeFromNib();
    window->makeKeyAndOrderFront();
    auto first = appkit::Window::create(foundation::Rect(10, 10, 200, 100));
    auto second = appkit::Window::create(foundation::Rect(20, 20, 200, 100));
    auto firstDelegate = std::make_shared<CountingDelegate>(), secondDelegate = std::make_shared<CountingDelegate>();
    firstDelegate->answer = agrees;
    first->setDelegate(firstDelegate);
    second->setDelegate(secondDelegate);
    // The order of adding matters: the counts below expect the child added first to be asked once
    // and the other not at all.
    window->addChildWindow(first);
    window->addChildWindow(second);
    // Shown before the close, so that finding it invisible afterwards proves something.
    first->orderFront();
    second->orderFront();
    window->close();
    EXPECT_EQ(firstDelegate->asked, 1);
    EXPECT_EQ(secondDelegate->asked, 0);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(first->isVisible());
    // Both children must be detached, even the one that refused and the one never asked.
    EXPECT_TRUE(window->childWindows().empty());
    controller->teardown();
  }
}

}  // namespace
