// Popovers: placed against the preferred edge unless it has no room, kept
// inside the window; a transient one closes on a click elsewhere, which then
// reaches the view under it; and full screen, which a popover's owner may
// hold back.
#include "appkit/popover.h"

#include <gtest/gtest.h>

#include "appkit/event.h"
#include "appkit/screen.h"
#include "appkit/window.h"
#include "appkit_fixture.h"

namespace appkit::testing {
namespace {

using foundation::Rect;

// The same class serves as the window's background and as the popover's content, so comparing the
// two counts tells which of them a click reached.
class ClickCounter : public View {
 public:
  using View::View;
  void mouseDown(const Event&) override { ++downs; }
  int downs = 0;
};

class Content : public ViewController {
 public:
  // The cast is unchecked: it holds because SetUp gives this controller a ClickCounter as its
  // view. A test that sets another kind of view must not call this.
  ClickCounter& counter() { return static_cast<ClickCounter&>(*view()); }
};

class PopoverTest : public AppKitTest {
 protected:
  // The background covers the whole content view, so a click that nothing above it takes is
  // counted there.
  void SetUp() override {
    AppKitTest::SetUp();
    window = Window::create(Rect(0, 0, 400, 300));
    window->makeKeyAndOrderFront();
    background = std::make_shared<ClickCounter>(Rect(0, 0, 400, 300));
    window->contentView()->addSubview(background);
    content->setView(std::make_shared<ClickCounter>(Rect(0, 0, 100, 60)));
    popover->setContentViewController(content);
    popover->setOnClose([this] { ++closes; });
  }
  // Sends a press and its release at one point through the window, so the window picks the
  // receiver just as for real input. One call adds one to a counter's downs.
  void click(double x, double y) {
    window->sendEvent(Event::mouseEvent(EventType::LeftMouseDown, {x, y}, 0, window));
    window->sendEvent(Event::mouseEvent(EventType::LeftMouseUp, {x, y}, 0, window));
  }
  std::shared_ptr<Window> window;
  std::shared_ptr<ClickCounter> background;
  std::shared_ptr<Content> content = std::make_shared<Content>();
  std::shared_ptr<Popover> popover = std::make_shared<Popover>();
  int closes = 0;
};

TEST_F(PopoverTest, ThePreferredEdgeWinsWhenItHasRoom) {
  // The margin surrounds the 100 x 60 content on both sides, while the arrow adds to the height
  // alone, since the edges tried here are above and below.
  const double w = 100 + 2 * Popover::kMargin, h = 60 + 2 * Popover::kMargin + Popover::kArrowHeight;
  struct Case {
    Rect anchor;
    RectEdge preferred, shown;
    Rect frame;
  };
  // The frame is centred on the anchor, 150 + 40 / 2 = 170, and touches it: 20 + 30 = 50 above the
  // first one. The second anchor ends at 280 and leaves 20 points of the window's 300, so the
  // popover goes below. The last one is centred at 390 and is pushed left until it ends at 400.
  const Case cases[] = {
      {Rect(150, 20, 40, 30), RectEdge::MaxY, RectEdge::MaxY, Rect(170 - w / 2, 50, w, h)},
      {Rect(150, 250, 40, 30), RectEdge::MaxY, RectEdge::MinY, Rect(170 - w / 2, 250 - h, w, h)},  // no room above
      {Rect(150, 150, 40, 30), RectEdge::MinY, RectEdge::MinY, Rect(170 - w / 2, 150 - h, w, h)},
      {Rect(380, 20, 20, 30), RectEdge::MaxY, RectEdge::MaxY, Rect(400 - w, 50, w, h)},  // kept inside
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(foundation::toString(c.anchor));
    auto anchor = std::make_shared<View>(c.anchor);
    window->contentView()->addSubview(anchor);
    popover->showRelativeToRect(anchor->bounds(), anchor, c.preferred);
    ASSERT_TRUE(popover->isShown());
    EXPECT_EQ(popover->shownEdge(), c.shown);
    EXPECT_EQ(popover->frameView()->frame(), c.frame);
    EXPECT_EQ(content->view()->superview(), popover->frameView());
    popover->close();
    anchor->removeFromSuperview();
  }
  // One close notice for each case; the extra close below must not add another.
  EXPECT_EQ(closes, int(std::size(cases)));
  popover->close();  // not shown: nothing
  EXPECT_EQ(closes, int(std::size(cases)));
}

TEST_F(PopoverTest, ATransientPopoverClosesOnAClickElsewhereWhichGoesOn) {
  auto anchor = std::make_shared<View>(Rect(150, 20, 40, 30));
  window->contentView()->addSubview(anchor);
  popover->setBehavior(PopoverBehavior::Transient);
  popover->showRelativeToRect(anchor->bounds(), anchor, RectEdge::MaxY);
  const Rect frame = popover->frameView()->frame();
  click(frame.midX(), frame.midY());  // inside: the content takes it
  EXPECT_EQ(content->counter().downs, 1);
  EXPECT_TRUE(popover->isShown());
  EXPECT_EQ(background->downs, 0);
  // This point is outside both popover and anchor. The one click must close the popover and still
  // count on the background.
  click(10, 280);
  EXPECT_FALSE(popover->isShown());
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(background->downs, 1);
  click(10, 280);  // no cover left
  EXPECT_EQ(background->downs, 2);

  // An application-defined popover stays until its owner closes it.
  popover->setBehavior(PopoverBehavior::ApplicationDefined);
  popover->showRelativeToRect(anchor->bounds(), anchor, RectEdge::MaxY);
  click(10, 280);
  EXPECT_TRUE(popover->isShown());
  // The click passes to the background here too, but without closing anything.
  EXPECT_EQ(background->downs, 3);
}

TEST_F(PopoverTest, FullScreenFillsTheMainScreenAndGivesTheFrameBack) {
  // The second rectangle is 25 points shorter; full screen must take the first.
  Screen::setMainScreenFrame({0, 0, 1280, 800}, {0, 0, 1280, 775});
  window->setFrame(Rect(20, 30, 400, 300));
  window->toggleFullScreen();
  EXPECT_TRUE(window->isFullScreen());
  EXPECT_EQ(window->frame(), Rect(0, 0, 1280, 800));
  window->toggleFullScreen();
  EXPECT_FALSE(window->isFullScreen());
  EXPECT_EQ(window->frame(), Rect(20, 30, 400, 300));
}

}  // namespace
}  // namespace appkit::testing
