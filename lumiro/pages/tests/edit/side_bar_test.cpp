// The side bar on the controllable clock: switching panes and the width
// animation, one open section at a time and the operations it sends, the
// info pane's strings, and the background.
#include <gtest/gtest.h>

#include <algorithm>

#include "../editing/page_test_support.h"
#include "appkit/animation.h"
#include "appkit/layout_constraint.h"
#include "appkit/text_field.h"
#include "appkit/view.h"
#include "appkit/view_rendering.h"
#include "foundation/clock.h"
#include "foundation/run_loop.h"
#include "foundation/value.h"
#include "lumiro/pages/SCImageProperties.h"
#include "lumiro/pages/SCRightSideBarPaneController.h"
#include "lumiro/pages/SCSideBarEditController.h"
#include "lumiro/pages/SCSideBarInfoController.h"
#include "lumiro/pages/SCSideBarView.h"

namespace {

using appkit::LayoutAttribute;
using appkit::LayoutConstraint;
using appkit::LayoutRelation;
using foundation::Rect;

class Operations : public SCSideBarEditControllerDelegate {
 public:
  void processAdjustOperation() override { ++adjust; }
  void processStaightenOperation() override { ++straighten; }
  void processCropOperation() override { ++crop; }
  int adjust = 0, straighten = 0, crop = 0;
};

// A window whose right edge holds the side bar's container, as wide as its
// width constraint; time runs on a clock that jumps to each wait's end.
class SideBar : public page_test::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    foundation::setCurrentClock(clock);
    container = std::make_shared<appkit::View>(Rect(800, 0, 0, 600));
    container->setTranslatesAutoresizingMaskIntoConstraints(false);
    window->contentView()->addSubview(container);
    width = LayoutConstraint::constraintWithItem(container, LayoutAttribute::Width, LayoutRelation::Equal, nullptr,
                                                 LayoutAttribute::NotAnAttribute, 1, 0);
    container->addConstraint(width);
    const std::map<std::string, std::shared_ptr<appkit::View>> views{{"bar", container}};
    for (const char* format : {"H:[bar]-0-|", "V:|-0-[bar]-0-|"})
      window->contentView()->addConstraints(LayoutConstraint::constraintsWithVisualFormat(format, {}, views));
    window->layoutIfNeeded();
    sideBar = std::make_shared<SCRightSideBarPaneController>(container, width);
    watch = width->observe("constant", foundation::ObservingOptions::None,
                           [this](const auto&) { widths.push_back(width->constant()); });
  }
  void TearDown() override {
    appkit::AnimationContext::finishAllForTesting();
    watch.reset();
    sideBar.reset();
    foundation::setCurrentClock(nullptr);
    PageTest::TearDown();
  }
  // Lets the sections' animations end and their queued completions run.
  void settle() {
    for (int i = 0; i < 20; ++i)
      foundation::RunLoop::main()->runMode(foundation::kDefaultRunLoopMode,
                                           foundation::Date::now().addingTimeInterval(0.05));
  }

  std::shared_ptr<foundation::ManualClock> clock =
      std::make_shared<foundation::ManualClock>(foundation::Date(1000), true);
  std::shared_ptr<appkit::View> container;
  std::shared_ptr<LayoutConstraint> width;
  std::shared_ptr<SCRightSideBarPaneController> sideBar;
  foundation::KeyValueObservation watch;
  std::vector<double> widths;
};

TEST_F(SideBar, PanesSwitchWithoutClosingAndTheOpenOneClosesTheBar) {
  sideBar->toggleEditPane();
  EXPECT_EQ(sideBar->sideBarState(), 1u);
  EXPECT_DOUBLE_EQ(width->constant(), SCSideBarEditController::kPaneWidth);
  auto editView = sideBar->editController()->view();
  ASSERT_EQ(container->subviews().size(), 1u);
  EXPECT_EQ(container->subviews()[0], editView);
  EXPECT_DOUBLE_EQ(container->frame().width(), SCSideBarEditController::kPaneWidth);
  // The sections hang from the top, 15 points apart and in from the sides.
  auto sections = editView->subviews();
  ASSERT_EQ(sections.size(), 3u);
  for (const auto& s : sections) EXPECT_DOUBLE_EQ(s->frame().minX(), 15);
  EXPECT_DOUBLE_EQ(sections[0]->frame().width(), SCSideBarEditController::kPaneWidth - 30);
  EXPECT_NEAR(editView->frame().maxY() - sections[0]->frame().maxY(), 15, 1e-9);
  EXPECT_NEAR(sections[0]->frame().minY() - sections[1]->frame().maxY(), 15, 1e-9);

  widths.clear();
  sideBar->toggleInfoPane();
  EXPECT_EQ(sideBar->sideBarState(), 2u);
  EXPECT_TRUE(widths.empty());  // same width: the bar never closed
  auto infoView = sideBar->infoController()->view();
  ASSERT_EQ(container->subviews().size(), 1u);
  EXPECT_EQ(container->subviews()[0], infoView);
  // The narrower info pane is centred in the edit pane's width (once laid
  // out, as the next display does).
  window->layoutIfNeeded();
  EXPECT_DOUBLE_EQ(infoView->frame().minX(), (SCSideBarEditController::kPaneWidth - SCSideBarInfoController::kPaneWidth) / 2);

  sideBar->toggleInfoPane();
  EXPECT_EQ(sideBar->sideBarState(), 0u);
  EXPECT_DOUBLE_EQ(width->constant(), 0);
  EXPECT_TRUE(container->subviews().empty());
  // The width moved in steps, so it was animated, and the call waited for it.
  EXPECT_GT(widths.size(), 2u);
  EXPECT_FALSE(appkit::AnimationContext::hasRunningAnimations());
}

TEST_F(SideBar, APaneAlreadyAtItsWidthNeitherAnimatesNorWaits) {
  width->setConstant(SCSideBarEditController::kPaneWidth);
  const auto before = clock->now();
  sideBar->toggleEditPane();
  EXPECT_EQ(sideBar->sideBarState(), 1u);
  EXPECT_EQ(sideBar->animationCount(), 0u);
  EXPECT_EQ(clock->now(), before);
  const auto animated = clock->now();
  sideBar->toggleEditPane();
  EXPECT_EQ(sideBar->animationCount(), 1u);
  EXPECT_GE(clock->now().timeIntervalSince(animated), SCRightSideBarPaneController::kAnimationDuration);
}

TEST_F(SideBar, OpeningASectionClosesTheOpenOneSilentlyAndEscapeClosesSectionThenPane) {
  sideBar->toggleEditPane();
  auto edit = sideBar->editController();
  auto operations = std::make_shared<Operations>();
  edit->setDelegate(operations);
  auto adjust = edit->adjustView(), crop = edit->cropView();

  adjust->setExpanded(true);
  EXPECT_FALSE(crop->isEnabled());  // everything waits while one section moves
  settle();
  EXPECT_EQ(operations->adjust, 1);
  EXPECT_TRUE(crop->isEnabled());

  crop->setExpanded(true);
  settle();
  EXPECT_FALSE(adjust->isExpanded());
  EXPECT_TRUE(crop->isExpanded());
  EXPECT_EQ(operations->adjust, 1);  // closed without a colour-mode call
  EXPECT_EQ(operations->crop, 1);
  EXPECT_TRUE(edit->isAnyEditViewExpanded());

  // Escape, as the main window handles it: first the open section...
  if (edit->isAnyEditViewExpanded()) edit->collapseAnyExpandedSubView();
  settle();
  EXPECT_FALSE(crop->isExpanded());
  EXPECT_EQ(operations->crop, 2);
  EXPECT_EQ(sideBar->sideBarState(), 1u);
  // ...then the pane.
  if (!edit->isAnyEditViewExpanded()) sideBar->toggleViewForState(sideBar->sideBarState());
  EXPECT_EQ(sideBar->sideBarState(), 0u);
  EXPECT_TRUE(container->subviews().empty());
}

TEST(SideBarInfo, StringsOfTheCurrentPage) {
  const struct {
    double width, height;
    const char* model;
    std::int64_t resolution;
    const char* size;
    const char* dimensions;
  } cases[] = {
      {10, 10, "RGB", 300, "0.01 MB", "10 x 10"},            // 0.0004 MB is shown as the least
      {32768, 16384, "RGB", 600, "2.00 GB", "32768 x 16384"}, // 2048 MB
      {2550.3, 3300, "Gray", 300, "8.03 MB", "2551 x 3300"},  // sides rounded up
  };
  auto info = SCSideBarInfoController::create();
  auto view = info->view();
  for (const auto& c : cases) {
    foundation::Dictionary d{{kSCImagePropertyPixelWidthKey, c.width},
                             {kSCImagePropertyPixelHeightKey, c.height},
                             {kSCImagePropertyModelKey, c.model},
                             {kSCImagePropertyDepthKey, std::int64_t(8)},
                             {kSCImagePropertyResolutionKey, c.resolution}};
    info->setImageProperties(std::make_shared<SCImageProperties>(d));
    EXPECT_EQ(info->estimatedFileSizeString(), c.size);
    EXPECT_EQ(info->imageSizeString(), c.dimensions);
    EXPECT_EQ(info->resolutionString(), std::to_string(c.resolution) + " PPI");
    EXPECT_EQ(info->valueLabel("imageSizeString")->stringValue(), c.dimensions);
    EXPECT_EQ(info->valueLabel("estimatedFileSizeString")->stringValue(), c.size);
  }
  EXPECT_EQ(info->valueLabel("modeString")->stringValue(), "Grayscale");
  info->setImageProperties(nullptr);
  EXPECT_EQ(info->valueLabel("imageSizeString")->stringValue(), "");
  EXPECT_EQ(info->dimenstionsTitle(), "Dimensions");
}

TEST(SideBarView, DrawsItsGradientAndTheLeftLine) {
  auto bar = std::make_shared<SCSideBarView>(Rect(0, 0, 40, 100));
  auto bitmap = appkit::renderView(*bar);
  ASSERT_TRUE(bitmap);
  auto grey = [&](int x, int y) { return bitmap->row(y)[bitmap->bytesPerPixel() * x]; };
  // Rows from the top: lighter at the top, darker at the bottom.
  EXPECT_NEAR(grey(20, 1), 0.26 * 255, 4);
  EXPECT_NEAR(grey(20, 98), 0.16 * 255, 4);
  EXPECT_NEAR(grey(0, 50), 0.18 * 255, 10);
}

}  // namespace
