// The task editor's type views of the format controller: the type pop-up
// follows the parameters and the recognition offer, its tags name the detail
// views, titles map back to format keys, and the detail view's controls
// write their keys and mark the parameters edited.
#include <gtest/gtest.h>

#include "scanoutput/SOConstants.h"
#include "scanoutput/SOMainController.h"
#include "scanoutput/SOTypeMainView.h"
#include "scanoutput/SOTypeSubView.h"

namespace {

TEST(SOTypeViews, TypesTagsAndTitles) {
  auto controller = SOMainController::initWithUIType(0);
  controller->setParametersDictionary({{kCurrentSelectedFileFormat, kDestImagePNGType}});
  auto main = controller->typeMainView();
  EXPECT_EQ(main, controller->typeMainView());
  auto button = main->typeButton();
  EXPECT_EQ(button->itemTitles(), (std::vector<std::string>{"JPEG", "TIFF", "PNG", "JPEG 2000", "PDF"}));
  EXPECT_EQ(button->titleOfSelectedItem(), "PNG");
  for (const auto& item : button->menu()->items()) {
    EXPECT_TRUE(item->action().empty());  // a pop-up that takes the menu over sends its own action
    EXPECT_EQ(main->outputTypeKeyForLocalizedName(item->title()), main->typeSubViewIdentifierForTag(item->tag()));
  }
  EXPECT_EQ(main->outputTypeKeyForLocalizedName("Bitmap"), std::nullopt);
  EXPECT_EQ(main->typeSubViewIdentifierForTag(-1), "");
  EXPECT_EQ(main->typeSubViewIdentifierForTag(99), "");

  // Recognition offered: the same menu object gains the recognition types,
  // and a stored recognition type is selected once offered.
  auto menu = button->menu();
  controller->setParametersDictionary({{kCurrentSelectedFileFormat, kDestImageRTFType}});
  EXPECT_EQ(button->titleOfSelectedItem(), "JPEG");
  controller->setEnableOCR(true);
  EXPECT_EQ(button->menu(), menu);
  EXPECT_EQ(button->numberOfItems(), 8);
  EXPECT_EQ(button->titleOfSelectedItem(), "Rich Text (RTF)");
  EXPECT_EQ(main->outputTypeKeyForLocalizedName("Searchable PDF"), std::optional<std::string>(kDestImagePDF_SearchType));

  // The type button itself stores the chosen type without marking an edit.
  button->chooseItemAtIndex(button->menu()->indexOfItemWithTitle("TIFF"));
  EXPECT_EQ(controller->parametersDictionary().get(kCurrentSelectedFileFormat).stringValue(), kDestImageTIFFType);
  EXPECT_FALSE(controller->parametersDictionary().contains(kParametersEdited));
  EXPECT_EQ(controller->typeSubView()->selectedIdentifier(), kDestImageTIFFType);
}

TEST(SOTypeViews, DetailViewShowsAndEditsTheOptionsOfEachType) {
  struct Case {
    const char* type;
    bool quality, multiPage, language;
  } cases[] = {
      {kDestImageJPEGType, true, false, false},      {kDestImageTIFFType, false, true, false},
      {kDestImagePNGType, false, false, false},      {kDestImagePDFType, true, true, false},
      {kDestImagePDF_SearchType, false, true, true}, {kDestImageTXTType, false, true, true},
  };
  auto controller = SOMainController::initWithUIType(0);
  controller->setEnableOCR(true);
  auto sub = controller->typeSubView();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    sub->selectTypeViewWithIdentifier(c.type);
    EXPECT_EQ(sub->qualitySlider() != nullptr, c.quality);
    EXPECT_EQ(sub->multiPageCheckbox() != nullptr, c.multiPage);
    EXPECT_EQ(sub->languagePopUp() != nullptr, c.language);
    EXPECT_FALSE(sub->contentBox()->contentView()->subviews().empty());
  }
  sub->selectTypeViewWithIdentifier("Bitmap");
  EXPECT_TRUE(sub->contentBox()->contentView()->subviews().empty());

  const auto& p = controller->parametersDictionary();
  sub->selectTypeViewWithIdentifier(kDestImagePDFType);
  EXPECT_TRUE(sub->multiPageCheckbox()->state() == 1);
  sub->multiPageCheckbox()->performClick();
  EXPECT_FALSE(p.get(kPDF_MultiPageKey).boolValue(true));
  EXPECT_TRUE(p.get(kParametersEdited).boolValue());
  sub->qualitySlider()->setDoubleValue(0.5);
  sub->qualitySlider()->performClick();
  EXPECT_DOUBLE_EQ(p.get(kPDF_ImageQualityKey).doubleValue(), 0.5);
  // Shown again, the view reads the parameters afresh.
  sub->selectTypeViewWithIdentifier(kDestImageJPEGType);
  sub->selectTypeViewWithIdentifier(kDestImagePDFType);
  EXPECT_EQ(sub->multiPageCheckbox()->state(), 0);
  EXPECT_DOUBLE_EQ(sub->qualitySlider()->doubleValue(), 0.5);

  sub->selectTypeViewWithIdentifier(kDestImageTXTType);
  auto languages = sub->languagePopUp();
  ASSERT_GT(languages->numberOfItems(), 0);
  EXPECT_EQ(languages->titleOfSelectedItem(), languages->itemTitles()[languages->indexOfSelectedItem()]);
  languages->chooseItemAtIndex(languages->numberOfItems() - 1);
  EXPECT_FALSE(p.get(kTXT_OCRTextLangauge).stringValue().empty());
}

}  // namespace
