// The footer's button views: which clicks they report, how their state
// follows the mouse, and their background.
#include <functional>

#include "appkit/bezier_path.h"
#include "controls_fixture.h"
#include "lumiro/app/SCButtonView.h"

namespace {

using namespace lumiro::testing;

// Records the calls it answers; answers all of them unless told otherwise.
class RecordingDelegate : public SCButtonViewDelegate {
 public:
  // Returned for whatever selector a view asks about, so one flag switches all the calls below on
  // or off together.
  bool answers = true;
  std::vector<std::string> calls;
  bool respondsToSelector(const std::string&) const override { return answers; }
  void performRotateClick(const Event& e) override { calls.push_back("rotate " + type(e)); }
  void performSendClick() override { calls.push_back("send"); }
  void performRemoveClick(const Event& e) override { calls.push_back("remove " + type(e)); }
  // Reads the state during the call itself, so the recorded text shows whether the view changed
  // before or after telling its delegate.
  void performBatchClick(SCButtonView& v) override { calls.push_back(v.state() ? "batch on" : "batch off"); }
  void performEditClick() override { calls.push_back("edit"); }
  void performInfoClick() override { calls.push_back("info"); }
  void performAddClick() override { calls.push_back("add"); }

 private:
  // Keeps the event type in the record, so "rotate up" proves that the release was passed on and
  // not the press.
  static std::string type(const Event& e) { return e.type() == EventType::LeftMouseUp ? "up" : "other"; }
};

struct Kind {
  const char* name;
  std::function<std::shared_ptr<SCButtonView>()> make;
  // True if a click flips the state and leaves it there until the next click; false if the state
  // is on only while the button is held.
  bool toggles;
  const char* call;  // what one click inside reports
};

// Each frame spans x 10 to 50 and y 10 to 40, which puts the fixture's inside point (30, 25) at
// its centre and (200, 200) well clear of it.
const Kind kKinds[] = {
    {"rotate", [] { return std::make_shared<SCPushInButtonView>(Rect(10, 10, 40, 30)); }, false, "rotate up"},
    {"send", [] { return std::make_shared<SCNormalButtonView>(Rect(10, 10, 40, 30)); }, false, "send"},
    {"remove", [] { return std::make_shared<SCRemoveButtonView>(Rect(10, 10, 40, 30)); }, false, "remove up"},
    {"batch", [] { return std::make_shared<SCBatchButtonView>(Rect(10, 10, 40, 30)); }, false, "batch off"},
    {"edit", [] { return std::make_shared<SCToggleEditButtonView>(Rect(10, 10, 40, 30)); }, true, "edit"},
    {"info", [] { return std::make_shared<SCToggleInfoButtonView>(Rect(10, 10, 40, 30)); }, true, "info"},
    {"add", [] { return std::make_shared<SCAddButtonView>(Rect(10, 10, 40, 30)); }, true, "add"},
};

class ButtonViews : public ControlsTest {
 protected:
  // Earlier views stay in the window at the same frame, so the loops rely on the newest, frontmost
  // one getting the mouse.
  std::shared_ptr<SCButtonView> make(const Kind& kind) {
    auto view = kind.make();
    add(view);
    view->setDelegate(delegate);
    return view;
  }
  std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
  const Point inside{30, 25}, outside{200, 200};
};

TEST_F(ButtonViews, StartDisabledAndIgnoreTheMouseUntilEnabled) {
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    // One delegate serves all kinds within a test, so calls left by the previous kind must go
    // first.
    delegate->calls.clear();
    auto view = make(kind);
    EXPECT_FALSE(view->isEnabled());
    send(EventType::LeftMouseDown, inside);
    EXPECT_FALSE(view->state());
    send(EventType::LeftMouseUp, inside);
    EXPECT_FALSE(view->state());
    EXPECT_TRUE(delegate->calls.empty());
  }
}

TEST_F(ButtonViews, ReportEachClickInsideWithTheStateAlreadyChanged) {
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    delegate->calls.clear();
    auto view = make(kind);
    view->setIsEnabled(true);
    send(EventType::LeftMouseDown, inside);
    // Momentary views show pressed from the mouse-down on; toggles wait.
    EXPECT_EQ(view->state(), !kind.toggles);
    send(EventType::LeftMouseUp, inside);
    EXPECT_EQ(view->state(), kind.toggles);
    // The second click turns a toggle off again, while a momentary view goes on and back off, so
    // both kinds end off.
    click(inside);
    EXPECT_FALSE(view->state());
    // For the batch view this also fixes the order: "batch off" can only be recorded if the state
    // was cleared before the delegate was called.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{kind.call, kind.call}));
  }
}

TEST_F(ButtonViews, AReleaseOutsideOnlyClearsAMomentaryView) {
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    delegate->calls.clear();
    auto view = make(kind);
    view->setIsEnabled(true);
    // A toggle starts from on here, since from off a release that wrongly cleared it would go
    // unnoticed.
    if (kind.toggles) click(inside);  // on
    const bool before = view->state();
    // The click that turned a toggle on was reported too, so the list is emptied again before the
    // release outside is tried.
    delegate->calls.clear();
    pressAndRelease(inside, outside);
    EXPECT_EQ(view->state(), kind.toggles ? before : false);
    EXPECT_TRUE(delegate->calls.empty());
  }
}

TEST_F(ButtonViews, ADelegateThatDoesNotAnswerIsNotCalled) {
  delegate->answers = false;
  for (const auto& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    auto view = make(kind);
    view->setIsEnabled(true);
    click(inside);
    EXPECT_EQ(view->state(), kind.toggles);
  }
  // Nothing empties the list inside the loop, so this one check covers every kind.
  EXPECT_TRUE(delegate->calls.empty());
}

TEST_F(ButtonViews, DrawTheirBackgroundOnlyWhileOn) {
  auto view = std::make_shared<SCAddButtonView>(Rect(0, 0, 40, 30));
  EXPECT_TRUE(record(*view).empty());
  // Turns the state on without a click, a delegate or setIsEnabled, so drawing depends on the
  // state alone.
  view->enableBackground();
  EXPECT_TRUE(view->state());
  const auto records = record(*view);
  // The fixture leaves clip records out, so just the gradient and the outline over it are counted.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].kind, DrawingRecord::Kind::Gradient);
  EXPECT_EQ(records[0].colors[0], appkit::Color::colorWithCalibratedWhite(0.35, 1));
  EXPECT_EQ(records[0].colors[1], appkit::Color::colorWithCalibratedWhite(0.55, 1));
  EXPECT_EQ(records[0].path.bounds(), Rect(0, 0, 40, 30));
  EXPECT_EQ(records[1].kind, DrawingRecord::Kind::Stroke);
  EXPECT_DOUBLE_EQ(records[1].path.lineWidth(), 0.2);
  view->disableBackground();
  EXPECT_TRUE(record(*view).empty());
}

}  // namespace
