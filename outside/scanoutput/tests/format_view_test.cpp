// The format view edits the controller's parameters as a user does: each
// control writes its key and marks the parameters edited; the rows follow the
// chosen format; recognition formats and languages only with recognition.
#include <gtest/gtest.h>

#include <algorithm>

#include "scanoutput/SOConstants.h"
#include "scanoutput/SOFileFormatView.h"
#include "scanoutput/SOMainController.h"

namespace {

long indexOfTitle(const appkit::PopUpButton& popUp, const std::string& title) {
  auto titles = popUp.itemTitles();
  auto it = std::find(titles.begin(), titles.end(), title);
  return it == titles.end() ? -1 : it - titles.begin();
}

TEST(SOFileFormatView, ControlsWriteTheirKeysAndMarkTheParametersEdited) {
  auto controller = SOMainController::initWithUIType(3);
  auto view = controller->fileFormatView();
  EXPECT_EQ(view, controller->fileFormatView());  // made once
  const auto& p = controller->parametersDictionary();
  EXPECT_EQ(view->formatPopUp()->titleOfSelectedItem(), "PDF");
  EXPECT_FALSE(p.contains(kParametersEdited));
  EXPECT_EQ(view->offeredFormats(), (std::vector<std::string>{kDestImageJPEGType, kDestImageTIFFType, kDestImagePNGType,
                                                              kDestImageJPEG2000Type, kDestImagePDFType}));
  // PDF: quality and one document for all pages.
  EXPECT_FALSE(view->qualitySlider()->isHidden());
  EXPECT_FALSE(view->multiPageCheckbox()->isHidden());
  EXPECT_TRUE(view->languagePopUp()->isHidden());
  view->multiPageCheckbox()->performClick();
  EXPECT_FALSE(p.get(kPDF_MultiPageKey).boolValue(true));
  EXPECT_TRUE(p.get(kParametersEdited).boolValue());

  view->formatPopUp()->chooseItemAtIndex(indexOfTitle(*view->formatPopUp(), "JPEG"));
  EXPECT_EQ(p.get(kCurrentSelectedFileFormat).stringValue(), kDestImageJPEGType);
  EXPECT_TRUE(view->multiPageCheckbox()->isHidden());
  EXPECT_DOUBLE_EQ(view->qualitySlider()->doubleValue(), 0.85);
  view->qualitySlider()->setDoubleValue(0.5);
  view->qualitySlider()->performClick();
  EXPECT_DOUBLE_EQ(p.get(kJPEG_ImageQualityKey).doubleValue(), 0.5);
  EXPECT_DOUBLE_EQ(p.get(kPDF_ImageQualityKey).doubleValue(), 0.85);  // other formats keep theirs

  view->formatPopUp()->chooseItemAtIndex(indexOfTitle(*view->formatPopUp(), "TIFF"));
  EXPECT_TRUE(view->qualitySlider()->isHidden());
  EXPECT_FALSE(view->multiPageCheckbox()->isHidden());
  EXPECT_EQ(view->multiPageCheckbox()->state(), 1);  // TIFF's own key
}

TEST(SOFileFormatView, ShowsParametersSetLater) {
  auto controller = SOMainController::initWithUIType(3);
  auto view = controller->fileFormatView();
  controller->setParametersDictionary({{kCurrentSelectedFileFormat, kDestImageJPEG2000Type},
                                       {kJPEG2000_ImageQualityKey, 0.25},
                                       {kParametersEdited, true}});
  EXPECT_EQ(view->formatPopUp()->titleOfSelectedItem(), "JPEG 2000");
  EXPECT_DOUBLE_EQ(view->qualitySlider()->doubleValue(), 0.25);
  // Showing the parameters is no edit.
  controller->setParametersDictionary({{kCurrentSelectedFileFormat, kDestImagePNGType}});
  EXPECT_FALSE(controller->parametersDictionary().contains(kParametersEdited));
  EXPECT_TRUE(view->qualitySlider()->isHidden());
  EXPECT_TRUE(view->multiPageCheckbox()->isHidden());
}

TEST(SOFileFormatView, RecognitionFormatsAndLanguageOnlyWithRecognition) {
  auto controller = SOMainController::initWithUIType(3);
  controller->setParametersDictionary({{kCurrentSelectedFileFormat, kDestImagePDF_SearchType},
                                       {kPDFSearch_OCRTextLanguageKey, "en"}});
  auto view = controller->fileFormatView();
  // Without recognition a stored recognition format shows, and saves, as PDF.
  EXPECT_EQ(view->formatPopUp()->titleOfSelectedItem(), "PDF");
  EXPECT_EQ(controller->parametersDictionary().get(kCurrentSelectedFileFormat).stringValue(), kDestImagePDFType);
  EXPECT_EQ(indexOfTitle(*view->formatPopUp(), "Searchable PDF"), -1);

  controller->setEnableOCR(true);
  ASSERT_NE(indexOfTitle(*view->formatPopUp(), "Searchable PDF"), -1);
  view->formatPopUp()->chooseItemAtIndex(indexOfTitle(*view->formatPopUp(), "Plain Text"));
  const auto& p = controller->parametersDictionary();
  EXPECT_EQ(p.get(kCurrentSelectedFileFormat).stringValue(), kDestImageTXTType);
  EXPECT_FALSE(view->languagePopUp()->isHidden());
  EXPECT_TRUE(view->qualitySlider()->isHidden());
  // The installed English data is offered; the key was filled from the system's language.
  EXPECT_NE(indexOfTitle(*view->languagePopUp(), "English"), -1);
  EXPECT_FALSE(p.get(kTXT_OCRTextLangauge).stringValue().empty());
  view->languagePopUp()->chooseItemAtIndex(indexOfTitle(*view->languagePopUp(), "English"));
  EXPECT_EQ(p.get(kTXT_OCRTextLangauge).stringValue(), "en");
  EXPECT_TRUE(p.get(kParametersEdited).boolValue());

  // A stored language without installed data still shows, under its key.
  controller->setParametersDictionary({{kCurrentSelectedFileFormat, kDestImageRTFType}, {kRTF_OCRTextLanguageKey, "xx_test"}});
  EXPECT_EQ(view->languagePopUp()->titleOfSelectedItem(), "xx_test");
}

}  // namespace
