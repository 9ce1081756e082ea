// Saves of pages through the save sheet and the output framework into real
// folders: the files carry the confirmed name and extension, edited pages go
// over as their rendering and unedited ones as their own files, the
// parameters of one save start the next, and failures reach the delegate.
#include <filesystem>

#include "foundation/strings.h"

#include "lumiro/app/SCDestinationController.h"
#include "lumiro/pages/SCBounds.h"
#include "lumiro/pages/SCGeometrySettings.h"
#include "lumiro/pages/SCImageProcessingAttributes.h"
#include "saving_fixture.h"
#include "scanoutput/SOConstants.h"
#include "scanoutput/SOFileFormatView.h"
#include "scanoutput/SOUtility.h"

namespace {

using savingtest::SavingTest;

// Runs saves from sheet to disk, then compares what the delegate was told with the files, stored
// defaults and image data that result. The fixture gives the controller a recorder as its
// delegate, and both use the same window, so the tests can tell the save sheet from the progress
// that follows it. One helper carries a save from opening the sheet to its end, which arrives only
// while the main loop runs. Tests that need to stop halfway, cancel or decline take the same steps
// by hand. Provider and recognition checks need no finished save.
struct Recorder : SCDestinationControllerDelegate {
  std::shared_ptr<appkit::Window> window;
  int willSave = 0, didSave = 0;
  // A successful save leaves this untouched, so an error from an earlier save in the same test
  // stays set.
  std::optional<foundation::Error> error;
  std::shared_ptr<appkit::Window> documentWindow() override { return window; }
  void destinationControllerWillSave(SCDestinationController&) override { ++willSave; }
  void destinationControllerDidSaveWithError(SCDestinationController&, const foundation::Error* e) override {
    ++didSave;
    if (e) error = *e;
  }
};

// Types the name into the field as the user does (it is being edited).
void typeName(appkit::TextField& field, const std::string& name) {
  // Each pass deletes backwards once until the field is empty. The limit of 64 keeps a field that
  // never empties from hanging the test, but a longer old name would leave a remainder in front of
  // the new one.
  for (int i = 0; i < 64 && !field.editingString().empty(); ++i) field.doCommand("deleteBackward:");
  field.insertText(name);
}

// Directory order is unspecified, so the names are sorted to let tests compare the whole list.
// Hidden entries and subfolders are listed too, which means a stray temporary file also fails the
// comparison.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) out.push_back(entry.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class DestinationTest : public SavingTest {
 protected:
  void SetUp() override {
    // The base fixture goes first because the recorder takes over its window.
    SavingTest::SetUp();
    recorder = std::make_shared<Recorder>();
    recorder->window = window;
    controller = SCDestinationController::create();
    controller->setDelegate(recorder);
  }
  void TearDown() override {
    controller.reset();
    // The version override is static and would carry over into later tests. Clearing it here also
    // covers a test that stopped early at a failed assertion.
    SOUtility::setSystemVersionStringForTesting(std::nullopt);
    SavingTest::TearDown();
  }
  // Opens the sheet, answers it as a user would (name, format, folder), and
  // waits for the end of the save.
  void saveThroughSheet(const std::vector<std::shared_ptr<SCScanDocument>>& pages, const std::string& name,
                        const std::string& formatTitle, const std::string& destination) {
    controller->saveDocumentsToFolder(pages);
    auto sheet = controller->saveWindowController();
    // A failed ASSERT leaves only this helper; the calling test carries on after it.
    ASSERT_EQ(window->attachedSheet(), sheet->window());
    // Remembering the count lets one test save repeatedly: after a first save the wait is for 2,
    // not for a value already reached.
    int before = recorder->didSave;
    // An empty name or format keeps what the sheet came up with, which is how a test sees values
    // carried over from the save before.
    if (!name.empty()) typeName(*sheet->prefixField(), name);
    auto view = controller->outputManagerController()->fileFormatView();
    if (!formatTitle.empty()) {
      auto titles = view->formatPopUp()->itemTitles();
      // The title has to be in the pop-up: for one that is missing, the search gives the index one
      // past the last item.
      view->formatPopUp()->chooseItemAtIndex(std::find(titles.begin(), titles.end(), formatTitle) - titles.begin());
    }
    // The panel's answer has to be in place before the sheet asks for a folder.
    panels->choose({destination});
    sheet->selectDestination();
    // The chosen folder arrives through the main loop. Saving before it does would use the
    // destination the sheet had until then.
    ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return sheet->currentDestination()->URL().path() == destination; }));
    sheet->save();
    // The save sheet is gone; what hangs from the window now is the save's progress.
    EXPECT_NE(window->attachedSheet(), sheet->window());
    ASSERT_TRUE(controller->isSaving());
    ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return recorder->didSave > before; }, std::chrono::seconds(60)));
    EXPECT_FALSE(controller->isSaving());
    EXPECT_FALSE(window->attachedSheet());
  }

  std::shared_ptr<Recorder> recorder;
  std::shared_ptr<SCDestinationController> controller;
};

TEST_F(DestinationTest, SavesUnderTheConfirmedNameAndTheNextSaveStartsFromIt) {
  // The sizes make turn and order visible: 60 by 40 turned by 90 degrees must come out 40 by 60,
  // while the second page stays 50 by 30.
  auto rotated = page("one.png", 60, 40);
  rotated->geometrySettings()->bounds()->setRotationAngle(90);
  ASSERT_TRUE(rotated->isEdited());
  auto plain = page("two.png", 50, 30);
  ASSERT_FALSE(plain->isEdited());
  std::string out = folder("out");

  saveThroughSheet({rotated, plain}, "Invoice", "TIFF", out);
  EXPECT_FALSE(recorder->error) << recorder->error->localizedDescription();
  EXPECT_EQ(recorder->willSave, 1);
  ASSERT_EQ(namesIn(out), std::vector<std::string>{"Invoice.tiff"});
  auto written = imaging::readAllPages(out + "/Invoice.tiff");
  ASSERT_TRUE(written);
  // Both pages go into a single TIFF, so the folder holds one file with two images.
  ASSERT_EQ(written->size(), 2u);
  // The rotated page went over turned, the unedited one as its own file.
  EXPECT_EQ((*written)[0].bitmap.width(), 40);
  EXPECT_EQ((*written)[0].bitmap.height(), 60);
  EXPECT_EQ((*written)[1].bitmap.width(), 50);
  EXPECT_EQ((*written)[1].bitmap.height(), 30);
  EXPECT_NEAR((*written)[1].properties.dpiWidth, 150, 0.5);

  // The stored parameters: name and format of the first save, edited.
  auto settings = foundation::UserDefaults::standard().dictionaryForKey(kSCDestinationSettingsKey);
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->get(kDestinationFileName).stringValue(), "Invoice");
  EXPECT_EQ(settings->get(kCurrentSelectedFileFormat).stringValue(), kDestImageTIFFType);
  EXPECT_TRUE(settings->get(kParametersEdited).boolValue());

  // The second save starts with them, and a taken name gets a number.
  controller->saveDocumentsToFolder({rotated, plain});
  EXPECT_EQ(controller->saveWindowController()->fileName(), "Invoice");
  EXPECT_EQ(controller->saveWindowController()->prefixField()->stringValue(), "Invoice");
  EXPECT_EQ(controller->outputManagerController()->fileFormatView()->formatPopUp()->titleOfSelectedItem(), "TIFF");
  EXPECT_EQ(controller->saveWindowController()->currentDestination()->URL().path(), out);  // last used
  // The sheet has to be closed first, because a save requested while one is open is ignored.
  controller->saveWindowController()->cancel();
  saveThroughSheet({rotated, plain}, "", "PDF", out);
  // Invoice.pdf does not clash with Invoice.tiff, so the name stays without a number here.
  EXPECT_EQ(namesIn(out), (std::vector<std::string>{"Invoice.pdf", "Invoice.tiff"}));
  auto info = testsupport::run({"pdfinfo", out + "/Invoice.pdf"});
  auto pages = info.output.find("Pages:");
  ASSERT_NE(pages, std::string::npos) << info.output;
  // Skips the six characters of "Pages:" and takes the rest of that line: for "Pages:   2" the cut
  // is "   2", which trims to "2".
  EXPECT_EQ(foundation::trimmed(info.output.substr(pages + 6, info.output.find('\n', pages) - pages - 6)), "2");
}

TEST_F(DestinationTest, TheImageHandedOverForEachKindOfPage) {
  std::string processedPath = writePNG("processed.png", 20, 10);
  // Builds a page with a crop rectangle from the scanner's analysis, with or without a processed
  // scan. Each variant writes its own original, c1.png or c2.png, so the second does not overwrite
  // the first.
  auto cropped = [&](bool withProcessed) {
    foundation::PropertyDictionary analysis{
        {kSCAnalysisOriginalImagePathKey, writePNG(withProcessed ? "c1.png" : "c2.png", 80, 60)},
        {kSCAnalysisBoundInfoKey, foundation::PropertyDictionary{{kSCAnalysisCropRectValueKey, foundation::Rect(5, 5, 20, 10)}}}};
    if (withProcessed) analysis.set(kSCAnalysisScanImageFilePathKey, processedPath);
    auto document = SCScanDocument::documentWithAnalysisData(analysis);
    EXPECT_TRUE(document);
    return document;
  };
  auto whole = page("whole.png", 30, 20);
  auto autoCropped = cropped(true);
  auto noProcessed = cropped(false);
  auto edited = page("edited.png", 30, 20);
  // An exposure change makes the page edited without turning it, so a rendering is expected but no
  // orientation flag.
  edited->colorAdjustmentSettings()->setExposureValue(1);
  auto turned = page("turned.png", 30, 20);
  turned->geometrySettings()->bounds()->setRotationAngle(90);

  struct Case {
    std::shared_ptr<SCScanDocument> page;
    bool rendering;
    // Compared only for pages that go over as a file; renderings leave it empty.
    std::string path;
    bool rotateFlag;
  } cases[] = {
      {whole, false, whole->originalImage()->URL()->path(), false},
      {autoCropped, false, processedPath, false},
      // No automatically processed scan: its own image still goes over.
      {noProcessed, false, noProcessed->originalImage()->URL()->path(), false},
      {edited, true, "", false},
      {turned, true, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page->description());
    // Guards the table itself: an edited page may not be listed as going over as its own file.
    ASSERT_FALSE(c.page->isEdited() && !c.rendering);
    auto provider = SCDestinationController::imageProviderOfDocument(c.page);
    ASSERT_TRUE(provider);
    EXPECT_EQ(provider->holdsImage(), c.rendering);
    if (!c.rendering) {
      EXPECT_EQ(provider->imagePath(), c.path);
    }
    const auto& a = provider->attributes();
    EXPECT_EQ(a.get(kSOUseCurrentImageOrientationKey).boolValue(), c.rotateFlag);
    EXPECT_EQ(a.get(kSOImageDPIKey).integerValue(), 150);
    // Only the presence of these is checked, since their values differ from page to page.
    for (const char* key : {kSOEstimatedImageSizeKey, kSOImageDepthKey, kSOImageOrientationKey, kSOImageColorModelKey})
      EXPECT_TRUE(a.contains(key)) << key;
  }
  auto image = SCDestinationController::imageProviderOfDocument(turned)->loadImage();
  ASSERT_TRUE(image);
  // The 30 by 20 page turned by 90 degrees is 20 by 30; a second turn would make it 30 by 20
  // again.
  EXPECT_EQ(image->bitmap.width(), 20);  // turned once, not twice
  EXPECT_EQ(image->bitmap.height(), 30);
  EXPECT_EQ(SCDestinationController::imageProviderOfDocument(nullptr), nullptr);
}

TEST_F(DestinationTest, RecognitionIsOfferedWhenAPageCameFromADeviceWithIt) {
  auto plain = page("plain.png", 10, 10);
  foundation::PropertyDictionary analysis{{kSCAnalysisOriginalImagePathKey, writePNG("ocr.png", 10, 10)},
                                          {kSCAnalysisScannedByOCRSupportedDeviceKey, true}};
  auto recognised = SCScanDocument::documentWithAnalysisData(analysis);
  ASSERT_TRUE(recognised);
  EXPECT_FALSE(SCDestinationController::shouldEnableOCR({plain}));
  // One page from such a device is enough, even beside pages without it.
  EXPECT_TRUE(SCDestinationController::shouldEnableOCR({plain, recognised}));
  controller->saveDocumentsToFolder({plain});
  EXPECT_FALSE(controller->outputManagerController()->isOCREnabled());
  controller->saveWindowController()->cancel();
  controller->saveDocumentsToFolder({plain, recognised});
  EXPECT_TRUE(controller->outputManagerController()->isOCREnabled());
  auto titles = controller->outputManagerController()->fileFormatView()->formatPopUp()->itemTitles();
  EXPECT_NE(std::find(titles.begin(), titles.end(), "Searchable PDF"), titles.end());
  controller->saveWindowController()->cancel();
  EXPECT_FALSE(controller->isSaving());
  // Cancelling a sheet is not reported to the delegate as a finished save.
  EXPECT_EQ(recorder->didSave, 0);
}

TEST_F(DestinationTest, DeclinedConfirmationEndsSilentlyAndFailuresReachTheDelegate) {
  auto one = page("one.png", 20, 20);
  std::string out = folder("out");
  // Declined: nothing saved, nothing told, the attempt's settings not kept.
  controller->saveDocumentsToFolder({one});
  // The handler goes on the output controller that belongs to the open sheet, so it is set after
  // the sheet opens and before save() asks it.
  controller->outputManagerController()->setConfirmationHandler([](const std::string&, int) { return false; });
  typeName(*controller->saveWindowController()->prefixField(), "Declined");
  controller->saveWindowController()->save();
  EXPECT_FALSE(controller->isSaving());
  // The condition is never true, so the loop runs for the full 50 ms and gives a late delegate
  // call the chance to show up.
  testsupport::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(recorder->willSave + recorder->didSave, 0);
  EXPECT_FALSE(foundation::UserDefaults::standard().dictionaryForKey(kSCDestinationSettingsKey));

  // A page whose file is gone when the framework reads it: the framework's error, unchanged.
  std::filesystem::remove(one->originalImage()->URL()->path());
  saveThroughSheet({one}, "Lost", "PNG", out);
  ASSERT_TRUE(recorder->error);
  EXPECT_EQ(recorder->error->domain(), kSOMOutputErrorDomain);
  EXPECT_EQ(recorder->error->code(), kSOMErrorUnreadableImage);
  // A failed save leaves no partial file behind.
  EXPECT_TRUE(namesIn(out).empty());
}

TEST_F(DestinationTest, ASecondSaveWhileOneIsUnderWayIsIgnored) {
  auto one = page("one.png", 20, 20);
  controller->saveDocumentsToFolder({one});
  auto sheet = controller->saveWindowController();
  auto output = controller->outputManagerController();
  controller->saveDocumentsToFolder({one});  // the sheet is open
  // The same objects as before show that the second request neither rebuilt the sheet nor reset
  // its settings.
  EXPECT_EQ(controller->saveWindowController(), sheet);
  EXPECT_EQ(controller->outputManagerController(), output);
  // The request is dropped, not queued behind the open sheet.
  EXPECT_EQ(window->queuedSheetCount(), 0u);

  std::string out = folder("out");
  panels->choose({out});
  sheet->selectDestination();
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return sheet->currentDestination()->URL().path() == out; }));
  sheet->save();
  ASSERT_TRUE(controller->isSaving());
  controller->saveDocumentsToFolder({one});  // the save runs
  EXPECT_EQ(controller->outputManagerController(), output);
  EXPECT_NE(window->attachedSheet(), sheet->window());  // no second save sheet, only the progress
  EXPECT_EQ(window->queuedSheetCount(), 0u);
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return recorder->didSave == 1; }, std::chrono::seconds(60)));
  EXPECT_FALSE(window->attachedSheet());
  EXPECT_FALSE(recorder->error);
  // Nothing was typed or stored before, so this is the name and format a first save starts with.
  EXPECT_EQ(namesIn(out), std::vector<std::string>{"Scan.pdf"});
}

TEST_F(DestinationTest, OnTheOldSystemTheCheckWaitsATenthOfASecond) {
  SOUtility::setSystemVersionStringForTesting("10.8.5");
  auto one = page("one.png", 20, 20);
  std::string out = folder("out");
  controller->saveDocumentsToFolder({one});
  // The handler receives the full target path, extension included, and the number of files. It
  // captures the folder by reference, so that string has to outlive the save.
  controller->outputManagerController()->setConfirmationHandler([&](const std::string& path, int files) {
    EXPECT_EQ(path, out + "/Late.jpg");
    EXPECT_EQ(files, 1);
    return true;
  });
  auto sheet = controller->saveWindowController();
  typeName(*sheet->prefixField(), "Late");
  // Sets the format through the parameters instead of the pop-up; the path given to the handler
  // must then end in .jpg.
  controller->outputManagerController()->setParametersDictionary({{kCurrentSelectedFileFormat, kDestImageJPEGType}});
  panels->choose({out});
  sheet->selectDestination();
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return sheet->currentDestination()->URL().path() == out; }));
  // The clock starts before save(), so the measured time covers the whole delay.
  auto start = std::chrono::steady_clock::now();
  sheet->save();
  EXPECT_FALSE(controller->isSaving());  // not yet confirmed
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return controller->isSaving(); }));
  // The bound is 90 ms, not 100, which leaves room for a timer that fires slightly early. There is
  // no check that the wait is short.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90));
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return recorder->didSave == 1; }, std::chrono::seconds(60)));
  EXPECT_EQ(namesIn(out), std::vector<std::string>{"Late.jpg"});
}

}  // namespace
