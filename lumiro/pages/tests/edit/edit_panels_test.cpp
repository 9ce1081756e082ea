// The edit panels over real pages: slider snapping and the values they
// write, the ratio list's orientation and custom entries, the straighten
// section ending every page's straighten edit, and the names of resets.
#include <gtest/gtest.h>

#include "../editing/editing_test_support.h"
#include "../editing/page_test_support.h"
#include "appkit/array_controller.h"
#include "appkit/menu.h"
#include "appkit/pop_up_button.h"
#include "appkit/slider.h"
#include "foundation/undo_manager.h"
#include "foundation/value_transformer.h"
#include "lumiro/pages/SCAspectRatio.h"
#include "lumiro/pages/SCBounds.h"
#include "lumiro/pages/SCColorAdjustmentController.h"
#include "lumiro/pages/SCCropSettingsController.h"
#include "lumiro/pages/SCGeometrySettings.h"
#include "lumiro/pages/SCImageProcessingAttributes.h"
#include "lumiro/pages/SCScanDocument.h"
#include "lumiro/pages/SCScanDocumentManager.h"
#include "lumiro/pages/SCStraightenController.h"

namespace {

using foundation::Rect;
using foundation::Size;

// Fixture with two portrait pages of 400 by 600 in one document manager, the first one selected.
// The crop and straighten panels listen to that manager and follow its current page. The colour
// panel works on an attributes object instead, so a test that uses it hands over a page's
// attributes itself.
class EditPanels : public page_test::PageTest {
 protected:
  void SetUp() override {
    PageTest::SetUp();
    for (const char* name : {"A.tiff", "B.tiff"}) {
      pages.push_back(SCScanDocument::documentWithURL(writeImage(name, 400, 600)));  // portrait
      ASSERT_TRUE(pages.back());
    }
    list->addDocuments(pages);
    list->selectDocumentAtIndex(0);
    crop = SCCropSettingsController::defaultController();
    // The panels are attached only after the pages are added and one is selected, so they have a
    // current page from the start.
    crop->setDocumentManager(list);
    straighten = SCStraightenController::defaultStraightenController();
    straighten->setDocumentManager(list);
    colour = SCColorAdjustmentController::defaultColorAdjustController();
  }
  void TearDown() override {
    // The panels are detached before the list is released, so that none still refers to this
    // test's pages when the next one sets up its own.
    crop->setDocumentManager(nullptr);
    straighten->setDocumentManager(nullptr);
    colour->setImageAttributes(nullptr);
    list.reset();
    PageTest::TearDown();
  }
  // These are the first page's settings whatever page is selected. A test that moves to the second
  // page has to reach for pages[1] itself.
  std::shared_ptr<SCGeometrySettings> settings() const { return pages[0]->geometrySettings(); }
  // A pick in the pop-up: the entry whose title is given.
  void pick(const std::string& title) {
    auto selector = crop->mCropRectSelector();
    for (long i = 0; i < selector->numberOfItems(); ++i)
      if (selector->itemAtIndex(i)->title() == title) {
        selector->selectItemAtIndex(i);
        // Selecting an item in code stands for the user's click, so the action is sent by hand. A
        // title that is not found records a failure but does not stop the calling test.
        crop->performAction("ratioSelectorDidChange:", selector.get());
        return;
      }
    ADD_FAILURE() << "no item " << title;
  }
  void chooseOrientation(long tag) {
    auto item = crop->mCropRectSelector()->menu()->itemWithTag(tag);
    // A failed assertion leaves only this helper; the test that called it runs on with the failure
    // recorded.
    ASSERT_TRUE(item);
    crop->performAction("constraintTypeChanged:", item.get());
  }
  // The tag must belong to an item of the menu, since the item is used without a check.
  int state(long tag) const { return crop->mCropRectSelector()->menu()->itemWithTag(tag)->state(); }
  // Whether every standard entry but the square is landscape.
  bool standardsLandscape() const {
    // The ratio is width by height, so 6 x 4 gives 1.5 and 4 x 6 about 0.67. The square's 1 fails
    // neither this check nor the portrait one, and an empty list fails both, so a list that was
    // never filled cannot pass.
    for (const auto& r : crop->orientedRatios())
      if (r->floatValue() < 1) return false;
    return !crop->orientedRatios().empty();
  }
  bool standardsPortrait() const {
    for (const auto& r : crop->orientedRatios())
      if (r->floatValue() > 1) return false;
    return !crop->orientedRatios().empty();
  }

  testsupport::TempDir tmp{"pages-panels-tmp"};
  // Declared after the folder whose path it takes. Members are destroyed in reverse order, so the
  // override ends before the folder does.
  testsupport::ScopedEnv tmpdir{"TMPDIR", tmp.path()};
  std::shared_ptr<SCScanDocumentManager> list = std::make_shared<SCScanDocumentManager>();
  std::vector<std::shared_ptr<SCScanDocument>> pages;
  std::shared_ptr<SCCropSettingsController> crop;
  std::shared_ptr<SCStraightenController> straighten;
  std::shared_ptr<SCColorAdjustmentController> colour;
};

TEST_F(EditPanels, TintAndTemperatureSnapToTheirMiddleWithinTwoPercent) {
  auto attributes = pages[0]->colorAdjustmentSettings();
  colour->setImageAttributes(attributes);
  auto tint = colour->mTintSettingSlider();
  auto temperature = colour->mTempratureSettingSlider();
  EXPECT_DOUBLE_EQ(temperature->doubleValue(), 5000);  // 6500 K, through the transformer
  // Each row moves a slider to one value and names the value it should then show and the one the
  // attributes should hold under the key.
  const struct {
    std::shared_ptr<appkit::Slider> slider;
    double moved, shown;
    const char* key;
    double stored;
  } cases[] = {
      {tint, 3.9, 0, "tintValue", 0},            // under 4 units (2 % of 200) from the middle
      {tint, 4, 4, "tintValue", -4},             // at 4: stays, and is stored inverted
      {tint, -3.99, 0, "tintValue", 0},
      {temperature, 5119, 5000, "tempratureValue", 6500},  // under 120 of 6000 from 5000
      {temperature, 5120, 5120, "tempratureValue", -1},
  };
  for (const auto& c : cases) {
    c.slider->setDoubleValue(c.moved);
    // Setting the value alone is no drag, so the slider's own action goes to its own target.
    // Snapping and storing are both checked after it: 5119 lies 119 from the middle and falls back
    // to 5000, while 5120 lies exactly 120 away and stays.
    c.slider->sendAction(c.slider->action(), c.slider->target().get());
    EXPECT_DOUBLE_EQ(c.slider->doubleValue(), c.shown) << c.moved;
    const double stored = attributes->valueForKey(c.key).as<double>();
    // A negative number is a real expectation for the tint, as in 4 stored as -4. For the
    // temperature, -1 only marks a row whose exact result is not spelled out, and the stored value
    // need merely lie above 6500.
    if (c.stored >= 0 || c.key == std::string("tintValue"))
      EXPECT_NEAR(stored, c.stored, 1e-9) << c.moved;
    else
      EXPECT_GT(stored, 6500) << c.moved;
  }
  // The other sliders do not snap (no tick marks) and keep their ranges.
  auto exposure = colour->mExposureSettingSlider();
  EXPECT_EQ(exposure->minValue(), -2.5);
  EXPECT_EQ(colour->mSaturationSettingSlider()->maxValue(), 2.0);
  // So small a value would be lost if the slider fell back to zero, so finding 0.01 in the
  // attributes shows that it was left alone.
  exposure->setDoubleValue(0.01);
  colour->sliderValueDidChange(*exposure);
  EXPECT_DOUBLE_EQ(attributes->exposureValue(), 0.01);
  EXPECT_TRUE(colour->isResetEnabled());
  EXPECT_TRUE(colour->resetButton()->isEnabled());
  // The reset is made on the attributes and not through the panel, so the button can only go grey
  // if the panel observes them.
  attributes->resetToDefaultValues();  // as undo would
  EXPECT_FALSE(colour->resetButton()->isEnabled());
  auto invert = foundation::ValueTransformer::valueTransformerForName("SCInvertNumberTransformer");
  ASSERT_TRUE(invert);
  EXPECT_EQ(invert->transformedValue(12.0).as<double>(), -12.0);
}

TEST_F(EditPanels, LandscapeTurnsTheRatioAndEveryStandardEntryAndStaysChecked) {
  ASSERT_TRUE(standardsPortrait());
  // The page itself is 400 by 600, the same shape as 4 x 6, so a later change of the crop's shape
  // comes from the orientation and not from this pick.
  pick("4 x 6 (10 x 15 cm)");
  ASSERT_TRUE(settings()->constrained());
  EXPECT_TRUE(settings()->aspectRatio()->isEqual(*SCStandardRatio::standardRatioWithSize({4, 6})));
  EXPECT_EQ(state(kSCPortraitMenuItemTag), 1);
  EXPECT_EQ(state(kSCLandscapeMenuItemTag), 0);
  EXPECT_EQ(crop->mCropRectSelector()->selectedItem()->state(), 1);  // constrained: checked

  chooseOrientation(kSCLandscapeMenuItemTag);
  // The sides are swapped, 4 by 6 into 6 by 4, in the page's settings, in the standard entries and
  // in the selected entry. All three have to agree, or the list would show another ratio than the
  // page has.
  EXPECT_TRUE(settings()->aspectRatio()->isEqual(*SCStandardRatio::standardRatioWithSize({6, 4})));
  EXPECT_TRUE(standardsLandscape());
  EXPECT_TRUE(crop->selectedRatio()->isEqual(*SCStandardRatio::standardRatioWithSize({6, 4})));
  EXPECT_EQ(state(kSCLandscapeMenuItemTag), 1);
  EXPECT_EQ(state(kSCPortraitMenuItemTag), 0);
  // The crop rectangle must have been reshaped too, to 6 / 4 = 1.5, and not only the stored ratio.
  const Rect cropped = settings()->cropRect();
  EXPECT_NEAR(cropped.width() / cropped.height(), 1.5, 1e-3);

  chooseOrientation(kSCLandscapeMenuItemTag);  // again: nothing changes, still checked
  EXPECT_TRUE(settings()->aspectRatio()->isEqual(*SCStandardRatio::standardRatioWithSize({6, 4})));
  EXPECT_EQ(state(kSCLandscapeMenuItemTag), 1);

  pick("Square");
  // Turning a square changes nothing, so neither orientation is checked and the choice is
  // disabled.
  EXPECT_EQ(state(kSCLandscapeMenuItemTag), 0);
  EXPECT_EQ(state(kSCPortraitMenuItemTag), 0);
  EXPECT_FALSE(crop->isConstraintTypeEnabled());
}

TEST_F(EditPanels, TheListHasItsSeparatorsAndARotationTurnsImageSizeAndStandardEntries) {
  const auto entries = crop->entries();
  // The thirteen entries count the two separators, at 1 and 10. Entry 0 is the page's own size.
  ASSERT_EQ(entries.size(), 13u);
  EXPECT_EQ(entries[1], SCAspectRatio::placeholderRatio());
  EXPECT_EQ(entries[10], SCAspectRatio::placeholderRatio());
  auto menu = crop->mCropRectSelector()->menu();
  EXPECT_TRUE(menu->itemAtIndex(1)->isSeparatorItem());
  EXPECT_EQ(menu->itemAtIndex(1)->tag(), kSCRatioSeparatorTag);
  // Each item carries its index in the entries, with separators counted. Item 3 therefore holds 3
  // although a separator stands before it, and an item's number can be used on the entries
  // directly.
  EXPECT_EQ(menu->itemAtIndex(10)->representedObject().as<std::int64_t>(), 10);
  EXPECT_EQ(menu->itemAtIndex(3)->representedObject().as<std::int64_t>(), 3);

  pick("400 x 600 (Original)");
  const auto custom = crop->customRatio();
  // A quarter turn makes 400 by 600 into 600 by 400. Only the page's bounds are touched, so the
  // panel has to notice the change by itself.
  settings()->bounds()->setRotationAngle(90);
  ASSERT_TRUE(crop->imageSizeRatio());
  EXPECT_TRUE(crop->imageSizeRatio()->isEqual(*SCImageSizeRatio::imageSizeRatioWithSize({600, 400})));
  EXPECT_TRUE(crop->selectedRatio()->isEqual(*crop->imageSizeRatio()));
  EXPECT_TRUE(standardsLandscape());
  EXPECT_EQ(crop->customRatio(), custom);  // not the current ratio: unchanged
  EXPECT_EQ(crop->mCropRectSelector()->itemAtIndex(0)->title(), "600 x 400 (Original)");
}

TEST_F(EditPanels, ACustomSideThatIsNoPositiveNumberRefillsBothFields) {
  const Size before = crop->customRatio()->size();
  auto ratioBefore = settings()->aspectRatio();
  // The texts cover zero, a negative number, words and the special value nan. 1e40 fits a double
  // but lies beyond the largest float, about 3.4e38.
  for (const char* typed : {"0", "1e40", "nan", "-3", "abc"}) {
    crop->mCustomWidth()->setStringValue(typed);
    // This side is valid by itself, yet it is thrown away with the bad one: the fields go back to
    // 400 and 600 as a pair.
    crop->mCustomHeight()->setStringValue("2");
    crop->controlTextDidEndEditing(*crop->mCustomWidth());
    EXPECT_EQ(crop->mCustomWidth()->stringValue(), "400") << typed;
    EXPECT_EQ(crop->mCustomHeight()->stringValue(), "600") << typed;
    EXPECT_TRUE(crop->customRatio()->size() == before) << typed;
    EXPECT_TRUE(settings()->aspectRatio()->isEqual(*ratioBefore)) << typed;
  }
  // True accepts the text as typed, as in AppKit, so judging it is left to the end of editing.
  EXPECT_TRUE(crop->didFailToFormatString(*crop->mCustomWidth(), "x", "not a number"));

  crop->mCustomWidth()->setStringValue("3");
  crop->mCustomHeight()->setStringValue("2");
  // Editing ends in the height field this time, and both sides are still taken: 3 and 2 become one
  // custom ratio that is set on the page and selected in the list.
  crop->controlTextDidEndEditing(*crop->mCustomHeight());
  EXPECT_TRUE(settings()->aspectRatio()->isEqual(*SCCustomRatio::customRatioWithSize({3, 2})));
  EXPECT_TRUE(crop->selectedRatio()->isEqual(*SCCustomRatio::customRatioWithSize({3, 2})));
  EXPECT_TRUE(crop->cropView()->showsAuxiliaryView());

  // Tab in an empty field keeps the focus there; other commands pass.
  crop->mCustomWidth()->setStringValue("");
  EXPECT_TRUE(crop->doCommandBySelector(*crop->mCustomWidth(), "insertTab:"));
  EXPECT_FALSE(crop->doCommandBySelector(*crop->mCustomWidth(), "insertNewline:"));
  crop->mCustomWidth()->setStringValue("5");
  EXPECT_FALSE(crop->doCommandBySelector(*crop->mCustomWidth(), "insertTab:"));
}

TEST_F(EditPanels, TheCropPanelFollowsTheCurrentPage) {
  pick("5 x 7 (13 x 18 cm)");
  list->selectDocumentAtIndex(1);
  // The second page is unconstrained at its own ratio.
  EXPECT_TRUE(crop->selectedRatio()->isEqual(*pages[1]->geometrySettings()->aspectRatio()));
  // With the second page selected, the pick must reach that page only. The first page's 5 x 7 has
  // to survive it and show again when that page comes back.
  pick("Square");
  EXPECT_TRUE(pages[1]->geometrySettings()->constrained());
  EXPECT_TRUE(pages[0]->geometrySettings()->aspectRatio()->isEqual(*SCStandardRatio::standardRatioWithSize({5, 7})));
  list->selectDocumentAtIndex(0);
  EXPECT_TRUE(crop->selectedRatio()->isEqual(*SCStandardRatio::standardRatioWithSize({5, 7})));
}

TEST_F(EditPanels, OpeningOrClosingTheStraightenSectionEndsEveryPagesStraightenEdit) {
  // The new angle shows in the bounds at once, while the held bounds keep the old one until the
  // edit ends. The assertion below makes sure that the edits are still open before the section
  // moves.
  for (const auto& page : pages) page->geometrySettings()->bounds()->setStraightenAngle(5);
  for (const auto& page : pages)
    ASSERT_NE(page->geometrySettings()->heldBounds()->straightenAngle(), 5);
  straighten->straightenView()->setExpanded(true, false, false);
  for (const auto& page : pages) {
    // Ending the edit brings the held angle and the held crop level with the current ones, on the
    // unselected page as well.
    EXPECT_EQ(page->geometrySettings()->heldBounds()->straightenAngle(), 5);
    EXPECT_TRUE(page->geometrySettings()->heldCropRect() == page->geometrySettings()->cropRect());
  }
  // The control shows the current page's angle negated and writes it back so.
  EXPECT_DOUBLE_EQ(straighten->straightenControl()->doubleValue(), -5);
  straighten->straightenControl()->setDoubleValue(3);
  straighten->performAction("straightenValueDidChange:", straighten->straightenControl().get());
  EXPECT_DOUBLE_EQ(settings()->bounds()->straightenAngle(), -3);
}

TEST_F(EditPanels, EachResetNamesItsUndoAction) {
  auto attributes = pages[0]->colorAdjustmentSettings();
  colour->setImageAttributes(attributes);
  auto undo = window->undoManager();
  const struct {
    // The lambdas capture the test's locals by reference, so they may run only within this test.
    std::function<void()> change, reset;
    const char* name;
  } cases[] = {
      {[&] { attributes->setExposureValue(1); }, [&] { colour->performAction("resetAttributes:", nullptr); },
       "Reset Adjust"},
      {[&] { settings()->bounds()->setStraightenAngle(4); },
       [&] { straighten->performAction("resetStraighten:", nullptr); }, "Reset Straighten"},
      {[&] { settings()->setCropRect({10, 10, 100, 100}); }, [&] { crop->performAction("resetCropRect:", nullptr); },
       "Reset Crop"},
  };
  for (const auto& c : cases) {
    // The change gives the reset something to put back. Each runs as an event of its own, so the
    // name read afterwards is the reset's and not that of a group shared with the change.
    editing_test::runAsOneEvent(c.change);
    editing_test::runAsOneEvent(c.reset);
    EXPECT_EQ(undo->undoActionName(), c.name);
  }
  // A name alone would not show that a reset did its work, so the values are checked too: exposure
  // and angle are 0 again and the crop is the whole page.
  EXPECT_EQ(attributes->exposureValue(), 0);
  EXPECT_EQ(settings()->bounds()->straightenAngle(), 0);
  EXPECT_TRUE(settings()->cropRect() == Rect(0, 0, 400, 600));
}

}  // namespace
