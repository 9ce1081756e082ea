// The collapsible section box: its state machine on the controllable clock,
// its fill colour by pointer, and its drawing.
#include <gtest/gtest.h>

#include "appkit/animation.h"
#include "appkit/graphics_context.h"
#include "appkit/tracking_area.h"
#include "appkit/tests/appkit_fixture.h"
#include "appkit/view_rendering.h"
#include "appkit/window.h"
#include "foundation/clock.h"
#include "foundation/run_loop.h"
#include "lumiro/pages/SCCollapsibleBox.h"

namespace {

using appkit::Color;
using appkit::DrawingRecord;
using appkit::Event;
using appkit::EventType;
using appkit::LayoutAttribute;
using appkit::LayoutConstraint;
using appkit::LayoutRelation;
using foundation::Point;
using foundation::Rect;

class Recorder : public SCCollapsibleBoxDelegate {
 public:
  explicit Recorder(std::vector<std::string>& log) : log_(log) {}
  bool answers = true;
  bool respondsToSelector(const std::string&) const override { return answers; }
  void collapsibleBoxWillExpand(SCCollapsibleBox& b) override { note("will expand", b); }
  void collapsibleBoxWillCollapse(SCCollapsibleBox& b) override { note("will collapse", b); }
  void collapsibleBoxDidExpand(SCCollapsibleBox& b) override { note("did expand", b); }
  void collapsibleBoxDidCollapse(SCCollapsibleBox& b) override { note("did collapse", b); }

 private:
  void note(const std::string& what, SCCollapsibleBox& b) { log_.push_back(what + (b.isAnimating() ? " animating" : "")); }
  std::vector<std::string>& log_;
};

class CollapsibleBox : public appkit::testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    foundation::setCurrentClock(clock);
    window = appkit::Window::create(Rect(0, 0, 300, 400));
    window->makeKeyAndOrderFront();
    box = std::make_shared<SCCollapsibleBox>(Rect(10, 10, 280, 300));
    title = std::make_shared<appkit::View>(Rect(0, 270, 280, 30));
    content = std::make_shared<appkit::View>(Rect(0, 0, 280, 0));
    auxiliary = std::make_shared<appkit::View>(Rect(0, 0, 280, 0));
    content->setTranslatesAutoresizingMaskIntoConstraints(false);
    box->addSubview(title);
    box->addSubview(content);
    content->addSubview(auxiliary);
    window->contentView()->addSubview(box);
    contentHeight = LayoutConstraint::constraintWithItem(content, LayoutAttribute::Height, LayoutRelation::Equal,
                                                         nullptr, LayoutAttribute::NotAnAttribute, 1, 123);
    auxiliaryHeight = LayoutConstraint::constraintWithItem(auxiliary, LayoutAttribute::Height, LayoutRelation::Equal,
                                                           nullptr, LayoutAttribute::NotAnAttribute, 1, 77);
    content->addConstraint(contentHeight);
    auxiliary->addConstraint(auxiliaryHeight);
    box->setTitleView(title);
    box->setContentHeight(100);
    box->setAuxiliaryViewHeight(40);
    box->setContentHeightConstraint(contentHeight);
    box->setAuxiliaryViewHeightConstraint(auxiliaryHeight);
    box->setDelegate(delegate);
    box->awakeFromNib();
  }
  void TearDown() override {
    appkit::AnimationContext::finishAllForTesting();
    window.reset();
    foundation::setCurrentClock(nullptr);
    AppKitTest::TearDown();
  }
  // Lets virtual time pass and runs what fell due, then the main queue.
  void advance(double seconds) {
    clock->advance(seconds);
    for (int i = 0; i < 3; ++i)
      foundation::RunLoop::main()->runMode(foundation::kDefaultRunLoopMode, foundation::Date::now(), false);
  }
  void send(EventType type, Point p) { window->sendEvent(Event::mouseEvent(type, p, 0, window)); }

  std::shared_ptr<foundation::ManualClock> clock = std::make_shared<foundation::ManualClock>(foundation::Date(500));
  std::vector<std::string> log;
  std::shared_ptr<Recorder> delegate = std::make_shared<Recorder>(log);
  std::shared_ptr<appkit::Window> window;
  std::shared_ptr<SCCollapsibleBox> box;
  std::shared_ptr<appkit::View> title, content, auxiliary;
  std::shared_ptr<LayoutConstraint> contentHeight, auxiliaryHeight;
  const Point onTitle{50, 295}, offTitle{50, 100};
};

TEST_F(CollapsibleBox, LoadsClosedEnabledAndCustom) {
  EXPECT_TRUE(box->isEnabled());
  EXPECT_FALSE(box->isExpanded());
  EXPECT_EQ(box->boxType(), appkit::BoxType::Custom);
  EXPECT_EQ(box->cornerRadius(), 7);
  EXPECT_EQ(box->borderWidth(), 0);
  EXPECT_FALSE(box->autoresizesSubviews());
  EXPECT_EQ(contentHeight->constant(), 0);
  EXPECT_EQ(auxiliaryHeight->constant(), 0);
  ASSERT_EQ(title->trackingAreas().size(), 1u);
  EXPECT_EQ(title->trackingAreas()[0]->options(), 0x381u);
  EXPECT_EQ(title->trackingAreas()[0]->owner(), box.get());
  EXPECT_TRUE(log.empty());
}

TEST_F(CollapsibleBox, AClickOnTheTitleOpensItWithTheDidCallAfterTheAnimation) {
  send(EventType::LeftMouseDown, onTitle);
  send(EventType::LeftMouseUp, onTitle);
  EXPECT_TRUE(box->isExpanded());
  EXPECT_TRUE(box->isAnimating());
  EXPECT_EQ(log, std::vector<std::string>{"will expand"});
  advance(0.1);
  EXPECT_GT(contentHeight->constant(), 0);
  EXPECT_LT(contentHeight->constant(), 100);
  EXPECT_EQ(log.size(), 1u);
  advance(0.1);
  EXPECT_FALSE(box->isAnimating());
  EXPECT_EQ(contentHeight->constant(), 100);
  // The did-call came from the main queue, after animating was cleared.
  EXPECT_EQ(log, (std::vector<std::string>{"will expand", "did expand"}));
  window->layoutIfNeeded();
  EXPECT_EQ(content->frame().height(), 100);  // the constraint placed the content
}

TEST_F(CollapsibleBox, OpeningAnOpenBoxTellsNobody) {
  box->setExpanded(true, false);
  log.clear();
  box->setExpanded(true);
  advance(0.3);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(box->isExpanded());
  EXPECT_EQ(contentHeight->constant(), 100);
}

TEST_F(CollapsibleBox, AReleaseOutsideTheTitleDoesNotToggle) {
  send(EventType::LeftMouseDown, onTitle);
  send(EventType::LeftMouseDragged, offTitle);
  send(EventType::LeftMouseUp, offTitle);
  EXPECT_FALSE(box->isExpanded());
  EXPECT_TRUE(log.empty());
}

TEST_F(CollapsibleBox, ADisabledBoxKeepsItsStateWhateverIsAsked) {
  box->setExpanded(true, false);
  log.clear();
  box->setEnabled(false);
  box->collapseSilently();
  box->setExpanded(false);
  send(EventType::LeftMouseDown, onTitle);
  send(EventType::LeftMouseUp, onTitle);
  advance(0.3);
  EXPECT_TRUE(box->isExpanded());
  EXPECT_TRUE(log.empty());
}

TEST_F(CollapsibleBox, CollapseSilentlyAnimatesAndTellsNobody) {
  box->setExpanded(true, false);
  log.clear();
  box->collapseSilently();
  EXPECT_TRUE(box->isAnimating());
  advance(0.25);
  EXPECT_FALSE(box->isExpanded());
  EXPECT_EQ(contentHeight->constant(), 0);
  EXPECT_TRUE(log.empty());
}

TEST_F(CollapsibleBox, TheAuxiliaryRowOfAClosedBoxChangesOnlyItsConstant) {
  box->setShowsAuxiliaryView(true);
  EXPECT_FALSE(box->isAnimating());
  EXPECT_EQ(auxiliaryHeight->constant(), 40);
  EXPECT_EQ(contentHeight->constant(), 0);
  box->setExpanded(true);
  advance(0.25);
  EXPECT_EQ(contentHeight->constant(), 140);
  box->setShowsAuxiliaryView(false);
  EXPECT_TRUE(box->isAnimating());  // an open box animates it
  advance(0.25);
  EXPECT_EQ(auxiliaryHeight->constant(), 0);
  EXPECT_EQ(contentHeight->constant(), 100);
}

TEST_F(CollapsibleBox, ADelegateThatDoesNotAnswerIsNotCalled) {
  delegate->answers = false;
  box->setExpanded(true);
  advance(0.25);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(box->isExpanded());
}

TEST_F(CollapsibleBox, TheFillFollowsThePointerAndTheState) {
  EXPECT_EQ(box->fillColor(), SCCollapsibleBox::defaultColor());
  send(EventType::MouseMoved, offTitle);
  send(EventType::MouseMoved, onTitle);
  EXPECT_EQ(box->fillColor(), SCCollapsibleBox::highlightedColor());
  send(EventType::LeftMouseDown, onTitle);
  EXPECT_EQ(box->fillColor(), SCCollapsibleBox::pressedColor());
  send(EventType::LeftMouseDragged, offTitle);
  send(EventType::LeftMouseUp, offTitle);
  EXPECT_EQ(box->fillColor(), SCCollapsibleBox::defaultColor());
  box->setExpanded(true, false);
  EXPECT_EQ(box->fillColor(), SCCollapsibleBox::pressedColor());
}

TEST_F(CollapsibleBox, TheClosedBoxDrawsItsGradientLineAndOutline) {
  auto context = appkit::GraphicsContext::recordingContext(Rect(0, 0, 280, 300));
  box->setFillColor(SCCollapsibleBox::defaultColor());
  {
    appkit::CurrentContextScope scope(context);
    box->drawRect(box->bounds());
  }
  const auto& r = context->records();
  ASSERT_EQ(r.size(), 4u);
  EXPECT_EQ(r[0].kind, DrawingRecord::Kind::Gradient);
  EXPECT_EQ(r[0].colors, (std::vector<Color>{Color::colorWithCalibratedWhite(0.12, 1),
                                            Color::colorWithCalibratedWhite(0.28, 1)}));
  EXPECT_EQ(r[0].start.x, r[0].end.x);  // 90 degrees: straight up
  EXPECT_LT(r[0].start.y, r[0].end.y);
  EXPECT_EQ(r[1].kind, DrawingRecord::Kind::Stroke);
  EXPECT_EQ(r[1].path.elements()[0].points[0], (Point{4, 303}));
  EXPECT_EQ(r[1].path.elements()[1].points[0], (Point{276, 303}));
  EXPECT_EQ(r[1].path.lineCapStyle(), appkit::LineCapStyle::Round);
  EXPECT_DOUBLE_EQ(r[1].path.lineWidth(), 1.5);
  EXPECT_EQ(r[1].color, Color::colorWithCalibratedWhite(0.3, 1));
  EXPECT_EQ(r[2].kind, DrawingRecord::Kind::Fill);  // the box's own fill
  EXPECT_EQ(r[2].color, SCCollapsibleBox::defaultColor());
  EXPECT_EQ(r[3].kind, DrawingRecord::Kind::Stroke);
  EXPECT_EQ(r[3].path.bounds(), Rect(0.3, 0.3, 279.4, 299.4));
  EXPECT_DOUBLE_EQ(r[3].path.lineWidth(), 0.6);
  EXPECT_EQ(r[3].color, Color::blackColor());

  // In pixels: the gradient shows through the default fill, darker at the bottom.
  auto pixels = appkit::renderView(*box);
  ASSERT_TRUE(pixels);
  auto at = [&](int x, int y) { return pixels->sample(x, pixels->height() - 1 - y, 0); };
  EXPECT_LT(at(140, 20), at(140, 250));
  box->setExpanded(true, false);
  context->clearRecords();
  {
    appkit::CurrentContextScope scope(context);
    box->drawRect(box->bounds());
  }
  EXPECT_EQ(context->records().size(), 2u);  // open: fill and outline only
}

}  // namespace
