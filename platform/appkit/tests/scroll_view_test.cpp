// Clip and scroll views: the scroll constraint, a subclass that centres a
// small document, scrolling followed by the scrollers, scrollers shown only
// when needed, and the content view replaced with the document kept.
#include "appkit/scroll_view.h"

#include <gtest/gtest.h>

#include "appkit/clip_view.h"
#include "appkit_fixture.h"
#include "foundation/notification_center.h"

namespace appkit::testing {
namespace {

using foundation::Point;
using foundation::Rect;
using foundation::Size;

using ScrollViewTest = AppKitTest;

TEST_F(ScrollViewTest, TheClipViewKeepsTheDocumentInView) {
  auto clip = std::make_shared<ClipView>(Rect(0, 0, 100, 100));
  auto document = std::make_shared<View>(Rect(0, 0, 300, 200));
  clip->setDocumentView(document);
  struct Case {
    Point proposed;
    Point constrained;
  } cases[] = {{{50, 50}, {50, 50}}, {{-20, 500}, {0, 100}}, {{250, -1}, {200, 0}}};
  for (const auto& c : cases) EXPECT_EQ(clip->constrainScrollPoint(c.proposed), c.constrained);
  clip->scrollToPoint({250, 150});
  EXPECT_EQ(clip->bounds().origin, (Point{200, 100}));
  EXPECT_EQ(clip->documentVisibleRect(), Rect(200, 100, 100, 100));
  // A document that shrinks pulls the origin back in; one smaller than the
  // clip view stays at its own origin.
  document->setFrameSize({150, 50});
  EXPECT_EQ(clip->bounds().origin, (Point{50, 0}));
  clip->setFrameSize({200, 200});
  EXPECT_EQ(clip->bounds().origin, (Point{0, 0}));
}

// Centres a document smaller than itself with a negative origin.
class CentringClipView : public ClipView {
 public:
  using ClipView::ClipView;
  Point constrainScrollPoint(Point p) override {
    const Size d = documentView()->frame().size, f = frame().size;
    auto axis = [](double v, double doc, double clip) {
      return clip > doc ? (doc - clip) / 2 : std::max(0.0, std::min(v, doc - clip));
    };
    return {axis(p.x, d.width, f.width), axis(p.y, d.height, f.height)};
  }
};

TEST_F(ScrollViewTest, AClipViewOfItsOwnCentresASmallDocument) {
  auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 200, 100));
  auto clip = std::make_shared<CentringClipView>();
  scroll->setContentView(clip);
  auto document = std::make_shared<View>(Rect(0, 0, 100, 400));
  scroll->setDocumentView(document);
  EXPECT_EQ(scroll->contentView(), clip);
  EXPECT_EQ(clip->frame(), Rect(0, 0, 200, 100));
  EXPECT_EQ(clip->bounds().origin, (Point{-50, 0}));
  // Its frame centres the document too, as the document grows.
  document->setFrameSize({150, 400});
  EXPECT_EQ(clip->bounds().origin, (Point{-25, 0}));
}

TEST_F(ScrollViewTest, ScrollersTakeTheirRoomAndFollowTheScroll) {
  auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 200, 100));
  scroll->setHasVerticalScroller(true);
  scroll->setHasHorizontalScroller(true);
  scroll->setAutohidesScrollers(true);
  auto document = std::make_shared<View>(Rect(0, 0, 150, 90));
  scroll->setDocumentView(document);
  // Fits: no scrollers, the clip view has all the room.
  EXPECT_TRUE(scroll->verticalScroller()->isHidden());
  EXPECT_TRUE(scroll->horizontalScroller()->isHidden());
  EXPECT_EQ(scroll->contentSize(), (Size{200, 100}));

  // Taller: the vertical scroller shows, 15 points wide at the right.
  document->setFrameSize({190, 300});
  EXPECT_FALSE(scroll->verticalScroller()->isHidden());
  EXPECT_EQ(scroll->verticalScroller()->frame().width(), Scroller::scrollerWidth());
  EXPECT_EQ(scroll->verticalScroller()->frame().minX(), 185);
  // …which leaves 185 points across, less than the document's 190: the
  // horizontal scroller has to show as well.
  EXPECT_FALSE(scroll->horizontalScroller()->isHidden());
  EXPECT_EQ(scroll->contentSize(), (Size{185, 85}));

  // Scrolled to the top of an unflipped document: the knob is at 0.
  scroll->contentView()->scrollToPoint({0, 300});
  EXPECT_EQ(scroll->contentView()->bounds().origin, (Point{0, 215}));
  EXPECT_DOUBLE_EQ(scroll->verticalScroller()->doubleValue(), 0);
  EXPECT_NEAR(scroll->verticalScroller()->knobProportion(), 85.0 / 300, 1e-12);
  scroll->contentView()->scrollToPoint({0, 0});
  EXPECT_DOUBLE_EQ(scroll->verticalScroller()->doubleValue(), 1);

  // Without autohiding both stay, and the scroll view's own size change retiles.
  scroll->setAutohidesScrollers(false);
  document->setFrameSize({10, 10});
  EXPECT_FALSE(scroll->verticalScroller()->isHidden());
  scroll->setFrameSize({300, 200});
  EXPECT_EQ(scroll->contentSize(), (Size{285, 185}));
  EXPECT_EQ(Scroller::scrollerWidth(ControlSize::Regular, ScrollerStyle::Overlay), 0);
}

TEST_F(ScrollViewTest, ScrollingPostsTheClipViewsBoundsChange) {
  auto scroll = std::make_shared<ScrollView>(Rect(0, 0, 100, 100));
  scroll->setDocumentView(std::make_shared<View>(Rect(0, 0, 500, 500)));
  int notes = 0;
  auto& center = foundation::NotificationCenter::defaultCenter();
  auto token = center.addObserverForName(kViewBoundsDidChangeNotification, scroll->contentView().get(),
                                         [&](const foundation::Notification&) { ++notes; });
  scroll->contentView()->scrollToPoint({10, 10});
  scroll->contentView()->scrollToPoint({10, 10});
  EXPECT_EQ(notes, 1);
  center.removeObserver(token);
}

}  // namespace
}  // namespace appkit::testing
