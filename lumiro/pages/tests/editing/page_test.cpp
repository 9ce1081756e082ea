// Pages from real files: the three sources, the page dictionary's round
// trip and its malformed forms, the shared undo manager, scan order.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "appkit/application.h"
#include "appkit/window.h"
#include "foundation/geometry.h"
#include "foundation/undo_manager.h"
#include "imaging/image_file.h"
#include "lumiro/pages/SCBounds.h"
#include "lumiro/pages/SCGeometrySettings.h"
#include "lumiro/pages/SCImageProcessingAttributes.h"
#include "lumiro/pages/SCScanDocument.h"
#include "lumiro/pages/SCUndoHandler.h"
#include "lumiro/pages/SCUtilites.h"
#include "lumiro/pages/URLAdditions.h"
#include "page_test_support.h"
#include "scanoutput/SOFileNameGenerator.h"

using foundation::Dictionary;
using foundation::PropertyDictionary;
using foundation::Rect;
using foundation::Size;
using foundation::Url;

using page_test::PageTest;

namespace {

TEST_F(PageTest, APageFromAFileHasTheWholeOrientedOriginalAsItsDefaultGeometry) {
  Url url = writeImage("turned.tiff", 3000, 2000, 6);
  auto page = SCScanDocument::documentWithURL(url);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->originalImage()->URL(), url);
  ASSERT_TRUE(page->previewImage());
  EXPECT_FALSE(page->autoProcessedImage());
  EXPECT_EQ(page->uniqueIdentifier().size(), 36u);
  EXPECT_NE(page->uniqueIdentifier(), SCScanDocument::documentWithURL(url)->uniqueIdentifier());
  EXPECT_TRUE(page->isValid());
  EXPECT_FALSE(page->isEdited());
  EXPECT_FALSE(page->geometrySettingsHandler());  // settings come on first request

  auto geometry = page->geometrySettings();
  ASSERT_TRUE(geometry);
  EXPECT_TRUE(foundation::Rect(0, 0, 2000, 3000) == geometry->cropRect()) << toString(geometry->cropRect());
  EXPECT_EQ(geometry->bounds()->initialSize(), (Size{2000, 3000}));
  EXPECT_EQ(page->geometrySettings(), geometry);
  // Made with their handlers, on the main window's undo manager.
  ASSERT_TRUE(page->geometrySettingsHandler());
  EXPECT_EQ(page->geometrySettingsHandler()->undoManager(), window->undoManager());
  auto color = page->colorAdjustmentSettings();
  ASSERT_TRUE(page->colorAdjustmentSettingsHandler());
  EXPECT_EQ(page->undoHandlerForSettings(*geometry), page->geometrySettingsHandler());
  EXPECT_EQ(page->undoHandlerForSettings(*color), page->colorAdjustmentSettingsHandler());
  auto otherColor = std::make_shared<SCImageProcessingAttributes>();
  otherColor->setExposureValue(1);
  EXPECT_FALSE(page->undoHandlerForSettings(*otherColor));

  color->setExposureValue(0.5);
  EXPECT_TRUE(page->isEdited());
}

TEST_F(PageTest, NoPageWithoutAReadableOriginal) {
  std::ofstream(dir / "junk.tiff") << "not an image";
  EXPECT_FALSE(SCScanDocument::documentWithURL(std::nullopt));
  EXPECT_FALSE(SCScanDocument::documentWithURL(Url::fileURL(dir / "missing.tiff")));
  EXPECT_FALSE(SCScanDocument::documentWithURL(Url::fileURL(dir / "junk.tiff")));
  EXPECT_FALSE(SCScanDocument::documentWithURL(Url::fromString("http://127.0.0.1/x.tiff")));
}

TEST_F(PageTest, SharedUndoManagerIsTheScanWindowsThroughTheDelegate) {
  EXPECT_EQ(SCUtilites::sharedUndoManager(), window->undoManager());
  EXPECT_EQ(window->undoManager(), window->undoManager());
  delegate->window.reset();
  EXPECT_FALSE(SCUtilites::sharedUndoManager());
  appkit::Application::shared()->setDelegate(nullptr);
  EXPECT_FALSE(SCUtilites::sharedUndoManager());
  // Without an undo manager the page has settings but no handlers.
  auto page = SCScanDocument::documentWithURL(writeImage("plain.tiff", 40, 30));
  ASSERT_TRUE(page && page->geometrySettings() && page->colorAdjustmentSettings());
  EXPECT_FALSE(page->geometrySettingsHandler());
  EXPECT_FALSE(page->colorAdjustmentSettingsHandler());

  std::string id = SCUtilites::uniqueIdentifier();
  ASSERT_EQ(id.size(), 36u);
  for (std::size_t i = 0; i < id.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23)
      EXPECT_EQ(id[i], '-');
    else
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(id[i])) || (id[i] >= 'A' && id[i] <= 'F')) << id;
  }
}

TEST_F(PageTest, PerImageDictionaries) {
  Url original = writeImage("scan.tiff", 400, 300);
  Url processed = writeImage("scan-processed.tiff", 380, 280);
  const std::string path = original.path();

  // The same file as processed image: none.
  auto same = SCScanDocument::documentWithAnalysisData(
      {{kSCAnalysisOriginalImagePathKey, path}, {kSCAnalysisScanImageFilePathKey, path}});
  ASSERT_TRUE(same);
  EXPECT_FALSE(same->autoProcessedImage());
  EXPECT_FALSE(same->isEnabledOCR());

  auto other = SCScanDocument::documentWithAnalysisData({{kSCAnalysisOriginalImagePathKey, path},
                                                          {kSCAnalysisScanImageFilePathKey, processed.path()},
                                                          {kSCAnalysisScannedByOCRSupportedDeviceKey, true}});
  ASSERT_TRUE(other && other->autoProcessedImage());
  EXPECT_EQ(other->autoProcessedImage()->URL(), processed);
  EXPECT_TRUE(other->isEnabledOCR());

  // Detected bounds: the crop and straighten angle, with handlers at once.
  auto detected = SCScanDocument::documentWithAnalysisData(
      {{kSCAnalysisOriginalImagePathKey, path},
       {kSCAnalysisBoundInfoKey, PropertyDictionary{{kSCAnalysisCropRectValueKey, Rect(10, 20, 200, 150)},
                                                    {kSCAnalysisStraightenAngleKey, 2.5}}}});
  ASSERT_TRUE(detected && detected->geometrySettingsHandler());
  EXPECT_TRUE(Rect(10, 20, 200, 150) == detected->geometrySettings()->cropRect());
  EXPECT_DOUBLE_EQ(detected->geometrySettings()->bounds()->straightenAngle(), 2.5);
  EXPECT_DOUBLE_EQ(detected->geometrySettings()->bounds()->rotationAngle(), 0);

  // Bounds that make no settings leave the default geometry for later;
  // wrong types count as absent.
  for (const PropertyDictionary& boundInfo :
       {PropertyDictionary{{kSCAnalysisStraightenAngleKey, 3.0}},
        PropertyDictionary{{kSCAnalysisCropRectValueKey, "not a rectangle"}},
        PropertyDictionary{{kSCAnalysisCropRectValueKey, Rect(0, 0, 0, 10)}}}) {
    auto page = SCScanDocument::documentWithAnalysisData(
        {{kSCAnalysisOriginalImagePathKey, path}, {kSCAnalysisBoundInfoKey, boundInfo}});
    ASSERT_TRUE(page);
    EXPECT_FALSE(page->geometrySettingsHandler());
    EXPECT_TRUE(Rect(0, 0, 400, 300) == page->geometrySettings()->cropRect());
  }
  auto textForm = SCScanDocument::documentWithAnalysisData(
      {{kSCAnalysisOriginalImagePathKey, path},
       {kSCAnalysisBoundInfoKey, PropertyDictionary{{kSCAnalysisCropRectValueKey, "{{1, 2}, {30, 40}}"}}}});
  ASSERT_TRUE(textForm);
  EXPECT_TRUE(Rect(1, 2, 30, 40) == textForm->geometrySettings()->cropRect());

  for (const PropertyDictionary& bad : {PropertyDictionary{},
                                        PropertyDictionary{{kSCAnalysisOriginalImagePathKey, 12}},
                                        PropertyDictionary{{kSCAnalysisOriginalImagePathKey, ""}},
                                        PropertyDictionary{{kSCAnalysisOriginalImagePathKey, dir / "gone.tiff"}}})
    EXPECT_FALSE(SCScanDocument::documentWithAnalysisData(bad));
  // A processed image that is not there is still taken as named (it is
  // read lazily); wrong types leave it out.
  auto wrongType = SCScanDocument::documentWithAnalysisData(
      {{kSCAnalysisOriginalImagePathKey, path}, {kSCAnalysisScanImageFilePathKey, 7}});
  ASSERT_TRUE(wrongType);
  EXPECT_FALSE(wrongType->autoProcessedImage());
}

TEST_F(PageTest, ThePageDictionaryRoundTrip) {
  Url original = writeImage("round.tiff", 400, 300);
  Url processed = writeImage("round-processed.tiff", 400, 300);
  auto page = SCScanDocument::documentWithAnalysisData({{kSCAnalysisOriginalImagePathKey, original.path()},
                                                         {kSCAnalysisScanImageFilePathKey, processed.path()},
                                                         {kSCAnalysisScannedByOCRSupportedDeviceKey, true}});
  ASSERT_TRUE(page);
  page->colorAdjustmentSettings()->setBrightnessValue(0.25);
  page->colorAdjustmentSettings()->setTempratureValue(5200);
  auto geometry = page->geometrySettings();
  geometry->setCropRect(Rect(20, 30, 200, 100));
  geometry->bounds()->setRotationAngle(90);
  geometry->bounds()->setStraightenAngle(-4);
  geometry->setShouldScaleToFit(true);

  Dictionary stored = page->propertyListRepresentation();
  EXPECT_EQ(*stored.get(kSCPageUniqueIdentifierKey).string(), page->uniqueIdentifier());
  ASSERT_TRUE(stored.get(kSCPageOriginalImagePathKey).data());
  ASSERT_TRUE(stored.get(kSCPageImageFilePathKey).data());
  ASSERT_TRUE(stored.get(kSCPageImageEditingAttributesKey).data());
  EXPECT_TRUE(stored.get(kSCPageEnabledOCRKey).boolValue());
  EXPECT_EQ(stored, page->propertyListRepresentation());  // the same bytes each time

  auto back = SCScanDocument::documentWithPropertyListRepresentation(stored);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->uniqueIdentifier(), page->uniqueIdentifier());
  EXPECT_EQ(back->originalImage()->URL(), original);
  ASSERT_TRUE(back->autoProcessedImage());
  EXPECT_EQ(back->autoProcessedImage()->URL(), processed);
  EXPECT_EQ(back->colorAdjustmentSettings()->propertyListRepresentation(),
            page->colorAdjustmentSettings()->propertyListRepresentation());
  ASSERT_TRUE(back->geometrySettingsHandler());
  EXPECT_TRUE(back->geometrySettings()->isEqual(*geometry));
  EXPECT_TRUE(back->isEnabledOCR());
  EXPECT_TRUE(back->isEdited());
}

TEST_F(PageTest, PageDictionariesThatMakeNoPageOrOnlyDefaults) {
  Url original = writeImage("cached.tiff", 400, 300);
  auto page = SCScanDocument::documentWithURL(original);
  ASSERT_TRUE(page);
  Dictionary stored = page->propertyListRepresentation();

  // The original replaced by another file (the old one kept aside, so the
  // newcomer cannot get its inode): the bookmark is stale.
  std::filesystem::rename(original.path(), dir / "cached-old.tiff");
  writeImage("cached.tiff", 400, 300);
  EXPECT_FALSE(SCScanDocument::documentWithPropertyListRepresentation(stored));

  stored = SCScanDocument::documentWithURL(original)->propertyListRepresentation();
  auto without = [&](const char* key) {
    Dictionary d = stored;
    d.erase(key);
    return d;
  };
  auto with = [&](const char* key, foundation::Value value) {
    Dictionary d = stored;
    d.set(key, std::move(value));
    return d;
  };
  EXPECT_FALSE(SCScanDocument::documentWithPropertyListRepresentation({}));
  EXPECT_FALSE(SCScanDocument::documentWithPropertyListRepresentation(without(kSCPageOriginalImagePathKey)));
  EXPECT_FALSE(SCScanDocument::documentWithPropertyListRepresentation(
      with(kSCPageOriginalImagePathKey, original.path())));
  EXPECT_FALSE(SCScanDocument::documentWithPropertyListRepresentation(
      with(kSCPageOriginalImagePathKey, foundation::Data{'b', 'a', 'd'})));

  // Wrong or missing values elsewhere: a page with defaults for them.
  struct Case {
    const char* name;
    Dictionary dictionary;
  };
  const Case cases[] = {
      {"no geometry", without(kSCPageImageEditingAttributesKey)},
      {"truncated geometry", with(kSCPageImageEditingAttributesKey, foundation::Data{'b', 'p', 'l', 'i', 's', 't'})},
      {"geometry of the wrong type", with(kSCPageImageEditingAttributesKey, "settings")},
      {"colours of the wrong type", with(kSCPageImageProcessKey, 3)},
      {"identifier of the wrong type", with(kSCPageUniqueIdentifierKey, 5)},
      {"processed image not a bookmark", with(kSCPageImageFilePathKey, "/etc/passwd")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto back = SCScanDocument::documentWithPropertyListRepresentation(c.dictionary);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->uniqueIdentifier().size(), 36u);
    EXPECT_FALSE(back->autoProcessedImage());
    EXPECT_TRUE(Rect(0, 0, 400, 300) == back->geometrySettings()->cropRect());
    EXPECT_EQ(back->colorAdjustmentSettings()->propertyListRepresentation(),
              SCImageProcessingAttributes::defaultAttributes());
  }
}

TEST_F(PageTest, ScanOrderFollowsTheOutputFrameworksNames) {
  auto& names = SOFileNameGenerator::sharedFileNameGenerator();
  std::string first = names.uniqueScanName(), second = names.uniqueScanName();
  auto earlier = SCScanDocument::documentWithURL(writeImage(first + ".tiff", 20, 20));
  auto later = SCScanDocument::documentWithURL(writeImage(second + ".tiff", 20, 20));
  auto unnamed = SCScanDocument::documentWithURL(writeImage("holiday.tiff", 20, 20));
  ASSERT_TRUE(earlier && later && unnamed);
  EXPECT_TRUE(earlier->wasScannedEarlierThan(*later));
  EXPECT_FALSE(later->wasScannedEarlierThan(*earlier));
  EXPECT_FALSE(earlier->wasScannedEarlierThan(*earlier));
  EXPECT_FALSE(earlier->wasScannedEarlierThan(*unnamed));
}

}  // namespace
