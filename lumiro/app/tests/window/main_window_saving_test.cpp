// The main window's saves: Save As into a real folder, the quit, close and
// New Scan sheets whose Save answer saves first and then goes on, the rule
// that a save that did not go through keeps the pages, the edited mark and
// the pending step, and pages scanned from SANE's test scanner, one rotated,
// saved twice through the sheet.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "appkit/alert_responder.h"
#include "appkit/open_panel.h"
#include "appkit/tests/appkit_fixture.h"
#include "appkit/tests/drawing_fixture.h"
#include "capture_devices.h"
#include "foundation/bundle.h"
#include "foundation/strings.h"
#include "foundation/timer.h"
#include "foundation/undo_manager.h"
#include "foundation/user_defaults.h"
#include "imagecapture/scanner_device.h"
#include "imaging/image_file.h"
#include "imaging/render_context.h"
#include "lumiro/app/SCDestinationController.h"
#include "lumiro/app/SCMainWindowController.h"
#include "lumiro/pages/SCBounds.h"
#include "lumiro/pages/SCGeometrySettings.h"
#include "lumiro/pages/SCImage.h"
#include "lumiro/pages/SCImageGenerator.h"
#include "lumiro/pages/SCImageProcessingAttributes.h"
#include "lumiro/pages/SCScanDocument.h"
#include "scancapture/SCPConstants.h"
#include "scanoutput/SOConstants.h"
#include "scanoutput/SOFileFormatView.h"
#include "scanoutput/SOMainController.h"
#include "scanoutput/SOSaveProgressView.h"
#include "testsupport/main_loop.h"
#include "testsupport/testsupport.h"

namespace {

using appkit::AlertRecord;
using appkit::ModalResponse;

using window_test::text;

// A main window with nothing on it yet, its save sheet answered by script.
class SavingWindowTest : public appkit::testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    home = std::make_unique<testsupport::TempHome>();
    foundation::UserDefaults::resetStandard();
    appkit::setAlertResponder(alerts);
    appkit::setOpenPanelResponder(panels);
    window = appkit::Window::create(foundation::Rect(0, 0, 1024, 700));
    delegate->window = window;
    appkit::Application::shared()->setDelegate(delegate);
    SCMainWindowNeighbours neighbours;
    neighbours.terminate = [this] { ++terminations; };
    controller = SCMainWindowController::create(window, SCBuildMainWindowLayout(*window), neighbours);
    controller->awakeFromNib();
  }
  void TearDown() override {
    controller->teardown();
    controller.reset();
    appkit::Application::shared()->setDelegate(nullptr);
    appkit::setOpenPanelResponder(nullptr);
    AppKitTest::TearDown();
    foundation::UserDefaults::resetStandard();
    home.reset();
  }
  std::string folder(const std::string& name) {
    testsupport::makeDirectories(files / name);
    return std::filesystem::canonical(files / name).string();
  }
  // A folder nobody may write into, root included.
  std::string readOnlyFolder() {
    if (::geteuid() == 0) return "/proc/1";
    std::string path = folder("locked");
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    return path;
  }
  void waitForSaveSheet() {
    ASSERT_TRUE(testsupport::runMainLoopUntil([&] {
      auto dc = controller->destinationController();
      return dc->saveWindowController() && window->attachedSheet() == dc->saveWindowController()->window();
    }));
  }
  // Answers the save sheet as a user does: a name typed over the one shown
  // and a format chosen (when given), this folder, then Save.
  void answerSaveSheet(const std::string& destination, const std::string& name = "",
                       const std::string& formatTitle = "") {
    waitForSaveSheet();
    auto sheet = controller->destinationController()->saveWindowController();
    if (!name.empty()) {
      auto field = sheet->prefixField();
      for (int i = 0; i < 64 && !field->editingString().empty(); ++i) field->doCommand("deleteBackward:");
      field->insertText(name);
    }
    if (!formatTitle.empty()) {
      auto popUp = controller->destinationController()->outputManagerController()->fileFormatView()->formatPopUp();
      auto titles = popUp->itemTitles();
      auto found = std::find(titles.begin(), titles.end(), formatTitle);
      ASSERT_NE(found, titles.end()) << formatTitle;
      popUp->chooseItemAtIndex(found - titles.begin());
    }
    panels->choose({destination});
    sheet->selectDestination();
    ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return sheet->currentDestination()->URL().path() == destination; }));
    sheet->save();
  }
  bool waitForSaveEnd() {
    return testsupport::runMainLoopUntil([&] { return !controller->isSaving(); }, std::chrono::seconds(60));
  }
  std::size_t pageCount() { return controller->documentManager()->scanDocuments().size(); }

  std::unique_ptr<testsupport::TempHome> home;
  testsupport::TempDir files{"lumiro-saving"};
  // Answers Save, OK unless told otherwise.
  std::shared_ptr<window_test::ProbingResponder> alerts = std::make_shared<window_test::ProbingResponder>();
  std::shared_ptr<appkit::ScriptedOpenPanelResponder> panels = std::make_shared<appkit::ScriptedOpenPanelResponder>();
  std::shared_ptr<window_test::ScanWindowDelegate> delegate = std::make_shared<window_test::ScanWindowDelegate>();
  std::shared_ptr<appkit::Window> window;
  std::shared_ptr<SCMainWindowController> controller;
  int terminations = 0;
};

// Two pages opened from image files.
class MainWindowSavingTest : public SavingWindowTest {
 protected:
  void SetUp() override {
    SavingWindowTest::SetUp();
    for (const char* name : {"A", "B"}) {
      std::string path = files / (std::string(name) + ".png");
      ASSERT_TRUE(imaging::writeImage(path, imaging::Image{appkit::testing::solidBitmap(40, 30, {20, 90, 200, 255}), {}}));
      opened.push_back(SCScanDocument::documentWithURL(foundation::Url::fileURL(path)));
    }
    controller->openScanDocuments(opened);
    ASSERT_TRUE(window->isDocumentEdited());
  }
  std::vector<std::shared_ptr<SCScanDocument>> opened;
};

TEST_F(MainWindowSavingTest, SaveAsWritesThePagesAndClearsTheEditedMark) {
  std::string out = folder("out");
  controller->saveAs();
  answerSaveSheet(out);
  EXPECT_TRUE(controller->isSaving());
  // No second Save As while one runs.
  appkit::MenuItem saveItem("", kSCSaveAsAction);
  EXPECT_FALSE(controller->validateMenuItem(saveItem));
  ASSERT_TRUE(waitForSaveEnd());
  EXPECT_TRUE(controller->validateMenuItem(saveItem));
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return !window->isDocumentEdited(); }));
  EXPECT_TRUE(controller->isScanDocSave());
  EXPECT_TRUE(std::filesystem::exists(out + "/Scan.pdf"));
  EXPECT_EQ(pageCount(), 2u);
  EXPECT_TRUE(controller->layout().removeButton->isEnabled());
  EXPECT_TRUE(alerts->shown.empty());
}

TEST_F(MainWindowSavingTest, QuitWithSaveIntoAReadOnlyFolderShowsWhyAndKeepsRunning) {
  controller->askToSave();
  answerSaveSheet(readOnlyFolder());
  testsupport::runMainLoopUntil([] { return false; }, std::chrono::milliseconds(100));
  ASSERT_EQ(alerts->shown.size(), 2u);  // the quit sheet, then the refusal
  EXPECT_EQ(alerts->shown[0].messageText, text("QUIT_ALERT_TITLE"));
  EXPECT_FALSE(alerts->shown[1].sheet);
  EXPECT_NE(alerts->shown[1].informativeText.find("cannot be written"), std::string::npos);
  EXPECT_EQ(terminations, 0);
  EXPECT_FALSE(controller->isSaving());
  EXPECT_TRUE(window->isDocumentEdited());
  EXPECT_EQ(pageCount(), 2u);

  // Asked again, a good folder saves and the quit goes on.
  controller->askToSave();
  answerSaveSheet(folder("out"));
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return terminations == 1; }, std::chrono::seconds(60)));
  EXPECT_FALSE(window->isDocumentEdited());
}

TEST_F(MainWindowSavingTest, OnlyASaveThatWentThroughClearsTheMarkAndRunsThePendingStep) {
  struct Case {
    std::optional<foundation::Error> error;
    bool goesOn;
  } cases[] = {
      {foundation::Error(kSOMOutputErrorDomain, kSOMSaveNotSaved), false},
      {foundation::Error(kSOMOutputErrorDomain, kSOMErrorWriteFailed), false},
      {std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error ? c.error->code() : 0);
    window->setDocumentEdited(true);
    int ran = 0;
    controller->saveScannedImagesAndPerformBlock([&] { ++ran; });
    auto dc = controller->destinationController();
    dc->saveWindowController()->cancel();  // the sheet is not needed here
    controller->destinationControllerWillSave(*dc);
    EXPECT_FALSE(controller->layout().removeButton->isEnabled());
    controller->destinationControllerDidSaveWithError(*dc, c.error ? &*c.error : nullptr);
    EXPECT_EQ(ran, c.goesOn ? 1 : 0);
    EXPECT_EQ(window->isDocumentEdited(), !c.goesOn);
    EXPECT_EQ(controller->isScanDocSave(), c.goesOn);
    EXPECT_TRUE(controller->layout().removeButton->isEnabled());
    EXPECT_EQ(pageCount(), 2u);
  }
}

TEST_F(MainWindowSavingTest, NewScanSaveAnswerSavesThenStartsAfresh) {
  std::string out = folder("out");
  controller->scanNewItem();
  answerSaveSheet(out);
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return pageCount() == 0; }, std::chrono::seconds(60)));
  EXPECT_TRUE(std::filesystem::exists(out + "/Scan.pdf"));
  EXPECT_FALSE(window->isDocumentEdited());
  ASSERT_GE(alerts->shown.size(), 1u);
  EXPECT_EQ(alerts->shown[0].messageText, text("QUIT_ALERT_TITLE"));
}

TEST_F(MainWindowSavingTest, CloseSheetSaveAnswerSavesThenQuits) {
  EXPECT_FALSE(controller->windowShouldClose(*window));
  answerSaveSheet(folder("out"));
  ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return terminations == 1; }, std::chrono::seconds(60)));
  EXPECT_TRUE(controller->canTerminateApplication());
}

// Pages scanned from SANE's test scanner on the flatbed: small, and wider
// than high so that a turn shows in the saved files.
class ScannedPagesSavingTest : public SavingWindowTest {
 protected:
  static constexpr double kResolution = 50;
  void SetUp() override {
    SavingWindowTest::SetUp();
    device = window_test::saneTestDevice();
    ASSERT_TRUE(device);
    // The test backend keeps its options across the sessions of a process.
    // Its own options go last, over the scan area and resolution the
    // flatbed asks for (its resolutions list offers nothing this low).
    device->icDeviceRep()->setVendorOptions({{"read-return-value", "Default"}, {"read-delay", false}, {"read-limit", false},
                                             {"resolution", kResolution}, {"br-y", 120.0}});
    controller->setCurrentScanDevice(device);
    auto banner = controller->scanBannerController();
    ASSERT_TRUE(window_test::spinUntil([&] { return !banner->isConnecting() && banner->currentScanDevice() == device; }));
  }
  void TearDown() override {
    if (device) device->icDeviceRep()->setVendorOptions({});
    SavingWindowTest::TearDown();
  }
  // Scans pages one after another: Scan Next Item, then Done.
  void scanPages(int count) {
    int asked = 0;
    alerts->answer = [&](const AlertRecord& alert) {
      EXPECT_EQ(alert.messageText, text("SCAN_COMPLETED_BANNER_TITLE"));
      return ++asked < count ? appkit::kAlertFirstButtonReturn : appkit::kAlertSecondButtonReturn;
    };
    auto preset = SCPScanPreset::presetWithParameters({{kSCMSourceOptionName, kSCMSourceFlatbed},
                                                       {kSCMResolutionOptionName, int(kResolution)},
                                                       {kSCMModeOptionName, kSCMModeGrayscale},
                                                       {kSCMCropOptionName, kSCMCropSizeNone}});
    controller->scanBannerControllerDidRequestScanFromDevice(*controller->scanBannerController(), device, preset);
    ASSERT_TRUE(window_test::spinUntil([&] { return asked == count && !controller->isScanInProgress(); }));
    alerts->answer = nullptr;
    alerts->shown.clear();
  }
  // Each page's size in points, as the PDF's reader gives it.
  static std::vector<foundation::Size> pdfPageSizes(const std::string& path) {
    auto info = testsupport::run({"pdfinfo", "-f", "1", "-l", "99", path});
    std::vector<foundation::Size> sizes;
    for (const std::string& line : foundation::split(info.output, "\n")) {
      double w = 0, h = 0;
      int n = 0;
      if (std::sscanf(line.c_str(), "Page %d size: %lf x %lf", &n, &w, &h) == 3) sizes.push_back({w, h});
    }
    return sizes;
  }

  std::shared_ptr<SCPScanDevice> device;
};

TEST_F(ScannedPagesSavingTest, ARotatedScanAndAnUneditedOneSaveAsTIFFThenAsPDF) {
  scanPages(2);
  auto pages = controller->documentManager()->scanDocuments();
  ASSERT_EQ(pages.size(), 2u);
  ASSERT_EQ(controller->documentManager()->currentDocument(), pages[1]);
  auto scanned = imaging::readImage(pages[1]->originalImage()->URL()->path());
  ASSERT_TRUE(scanned);
  const int w = scanned->bitmap.width(), h = scanned->bitmap.height();
  ASSERT_NE(w, h);  // a turn must show
  ASSERT_NEAR(scanned->properties.dpiWidth, kResolution, 0.5);

  // Rotate Left from the menu, undone and redone.
  appkit::MenuItem item("", kSCRotateImageAction);
  item.setTag(11);
  controller->performAction(kSCRotateImageAction, &item);
  auto undo = window->undoManager();
  EXPECT_EQ(undo->undoActionName(), text("ROTATE_LEFT"));
  window_test::spinFor(0.02);  // the event's undo group closes
  auto angle = [&] { return pages[1]->geometrySettings()->bounds()->rotationAngle(); };
  EXPECT_DOUBLE_EQ(angle(), 90);
  undo->undo();
  EXPECT_DOUBLE_EQ(angle(), 0);
  ASSERT_TRUE(undo->canRedo());
  undo->redo();
  EXPECT_DOUBLE_EQ(angle(), 90);
  EXPECT_TRUE(pages[1]->isEdited());
  EXPECT_FALSE(pages[0]->isEdited());
  EXPECT_TRUE(window->isDocumentEdited());

  // Saved as one TIFF under the typed name.
  const std::string out = folder("out");
  controller->saveAs();
  answerSaveSheet(out, "Receipts", "TIFF");
  ASSERT_TRUE(waitForSaveEnd());
  EXPECT_TRUE(alerts->shown.empty());
  EXPECT_FALSE(window->isDocumentEdited());
  EXPECT_FALSE(undo->canUndo());
  auto written = imaging::readAllPages(out + "/Receipts.tiff");
  ASSERT_TRUE(written);
  ASSERT_EQ(written->size(), 2u);
  // The unedited page went over as the file it was scanned into.
  auto& handed = pages[0]->autoProcessedImage() ? pages[0]->autoProcessedImage() : pages[0]->originalImage();
  auto own = imaging::readImage(handed->URL()->path());
  ASSERT_TRUE(own);
  EXPECT_EQ((*written)[0].bitmap.toRGBA8(), own->bitmap.toRGBA8());
  EXPECT_NEAR((*written)[0].properties.dpiWidth, kResolution, 0.5);
  // The rotated one went over turned.
  EXPECT_EQ((*written)[1].bitmap.width(), h);
  EXPECT_EQ((*written)[1].bitmap.height(), w);

  // The next save starts with that name and format; as PDF it gives two
  // pages beside the TIFF, the rotated one turned.
  controller->saveAs();
  waitForSaveSheet();
  auto sheet = controller->destinationController()->saveWindowController();
  EXPECT_EQ(sheet->prefixField()->stringValue(), "Receipts");
  EXPECT_EQ(controller->destinationController()->outputManagerController()->fileFormatView()->formatPopUp()->titleOfSelectedItem(),
            "TIFF");
  EXPECT_EQ(sheet->currentDestination()->URL().path(), out);
  answerSaveSheet(out, "", "PDF");
  ASSERT_TRUE(waitForSaveEnd());
  EXPECT_TRUE(alerts->shown.empty());
  EXPECT_FALSE(window->isDocumentEdited());
  EXPECT_TRUE(std::filesystem::exists(out + "/Receipts.tiff"));
  auto sizes = pdfPageSizes(out + "/Receipts.pdf");
  ASSERT_EQ(sizes.size(), 2u);
  EXPECT_NEAR(sizes[0].width, w * 72.0 / kResolution, 1);
  EXPECT_NEAR(sizes[0].height, h * 72.0 / kResolution, 1);
  EXPECT_NEAR(sizes[1].width, h * 72.0 / kResolution, 1);
  EXPECT_NEAR(sizes[1].height, w * 72.0 / kResolution, 1);
  EXPECT_EQ(controller->documentManager()->scanDocuments().size(), 2u);
}

// Twelve edited pages of a photograph-like pattern: a quarter turn, a
// straighten, a crop and colour changes on each, all different.
class EditedPagesSavingTest : public SavingWindowTest {
 protected:
  static constexpr int kPages = 12, kWidth = 900, kHeight = 1200;
  static constexpr double kResolution = 100;
  void SetUp() override {
    SavingWindowTest::SetUp();
    window->makeKeyAndOrderFront();
    std::vector<std::shared_ptr<SCScanDocument>> pages;
    for (int i = 0; i < kPages; ++i) {
      imaging::Image image;
      image.bitmap = *imaging::Bitmap::create(kWidth, kHeight, imaging::PixelFormat::RGB, 8);
      std::uint32_t seed = 17 + i;
      for (int y = 0; y < kHeight; ++y) {
        std::uint8_t* row = image.bitmap.row(y);
        for (int x = 0; x < kWidth; ++x) {
          seed = seed * 1664525u + 1013904223u;
          const int grain = int(seed >> 28);
          row[3 * x] = std::uint8_t((x * 255 / kWidth + i * 20 + grain) % 256);
          row[3 * x + 1] = std::uint8_t((y * 255 / kHeight + grain) % 256);
          row[3 * x + 2] = std::uint8_t(((x + y) / 9 % 2) * 120 + 60 + grain);
        }
      }
      image.properties.dpiWidth = image.properties.dpiHeight = kResolution;
      const std::string path = files / ("page" + std::to_string(i) + ".tiff");
      ASSERT_TRUE(imaging::writeImage(path, image));
      auto page = SCScanDocument::documentWithURL(foundation::Url::fileURL(path));
      ASSERT_TRUE(page);
      pages.push_back(page);
    }
    controller->openScanDocuments(pages);
    for (int i = 0; i < kPages; ++i) {
      auto& page = pages[i];
      auto geometry = page->geometrySettings();
      geometry->bounds()->setRotationAngle(i % 2 ? 90 : 270);
      geometry->bounds()->setStraightenAngle(i % 3 ? 1.5 : -1.5);
      // In pixels of the turned page.
      geometry->setCropRect(foundation::Rect(60 + 4 * i, 50, kHeight - 200, kWidth - 140 - 3 * i));
      page->colorAdjustmentSettings()->setSaturationValue(i % 2 ? 1.4 : 0.6);
      page->colorAdjustmentSettings()->setExposureValue(0.3 - 0.05 * i);
      ASSERT_TRUE(page->isEdited());
      settings.push_back(std::make_pair(*geometry->archivedData(),
                                        page->colorAdjustmentSettings()->propertyListRepresentation()));
    }
    // PDF pages at full quality, so that they compare closely.
    foundation::UserDefaults::standard().setObject(
        foundation::Dictionary{{kCurrentSelectedFileFormat, kDestImagePDFType}, {kPDF_ImageQualityKey, 1.0}},
        kSCDestinationSettingsKey);
  }
  // The main run loop's longest wait between two ticks of a 50 ms timer,
  // from restart() on (the Save button's own work, which stores the
  // settings and destinations as it closes the sheet, comes before).
  struct TickWatch {
    void restart() {
      last = std::chrono::steady_clock::now();
      longest = 0;
    }
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    double longest = 0;
    std::shared_ptr<foundation::Timer> timer = foundation::Timer::scheduled(0.05, true, [this](foundation::Timer&) {
      auto now = std::chrono::steady_clock::now();
      longest = std::max(longest, std::chrono::duration<double>(now - last).count());
      last = now;
    });
    ~TickWatch() { timer->invalidate(); }
  };
  std::vector<std::pair<foundation::Data, foundation::Dictionary>> settings;
};

TEST_F(EditedPagesSavingTest, PagesRenderWhileTheWindowTicksCancelLeavesNothingAndThePDFMatchesEachPage) {
  auto pages = controller->documentManager()->scanDocuments();
  ASSERT_EQ(pages.size(), std::size_t(kPages));

  // Cancel after the fifth page: no file under the name, nothing else left
  // in the folder, the pages as they were.
  const std::string out = folder("out");
  controller->saveAs();
  {
    TickWatch ticks;
    answerSaveSheet(out, "Album");
    ticks.restart();
    auto output = controller->destinationController()->outputManagerController();
    ASSERT_TRUE(output->isSaving());
    ASSERT_TRUE(testsupport::runMainLoopUntil([&] { return output->savedPageCount() >= 5; }, std::chrono::seconds(120)));
    auto progress = output->saveProgressView();
    ASSERT_TRUE(progress);
    EXPECT_EQ(window->attachedSheet(), progress->sheet());
    EXPECT_EQ(progress->progressIndicator()->doubleValue(), double(output->savedPageCount()));
    progress->cancelButton()->performClick();
    ASSERT_TRUE(waitForSaveEnd());
    EXPECT_LT(output->savedPageCount(), std::size_t(kPages));
    EXPECT_LE(ticks.longest, 0.1);
  }
  EXPECT_TRUE(std::filesystem::is_empty(out));
  EXPECT_TRUE(alerts->shown.empty());
  EXPECT_FALSE(window->attachedSheet());
  EXPECT_TRUE(window->isDocumentEdited());
  for (int i = 0; i < kPages; ++i) {
    EXPECT_TRUE(pages[i]->isEdited());
    EXPECT_TRUE(std::filesystem::exists(pages[i]->originalImage()->URL()->path()));
    EXPECT_EQ(*pages[i]->geometrySettings()->archivedData(), settings[i].first);
    EXPECT_EQ(pages[i]->colorAdjustmentSettings()->propertyListRepresentation(), settings[i].second);
  }

  // The whole save, with the window ticking all along.
  controller->saveAs();
  double longest = 0;
  {
    TickWatch ticks;
    answerSaveSheet(out, "Album");
    ticks.restart();
    ASSERT_TRUE(waitForSaveEnd());
    longest = ticks.longest;
  }
  EXPECT_LE(longest, 0.1);
  EXPECT_TRUE(alerts->shown.empty());
  EXPECT_FALSE(window->isDocumentEdited());
  const std::string pdf = out + "/Album.pdf";
  ASSERT_TRUE(std::filesystem::exists(pdf));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), std::filesystem::directory_iterator()), 1);

  // Each page of the PDF is its page rendered alone.
  for (int i = 0; i < kPages; ++i) {
    SCOPED_TRACE(i);
    auto image = SCImageGenerator::createImageForSavingFromDocument(pages[i]);
    ASSERT_TRUE(image);
    auto pipeline = image->CIImageRepresentation();
    imaging::RenderContext context;
    auto expected = context.createBitmap(*pipeline, pipeline->extent().integral(), 8);
    ASSERT_TRUE(expected);
    const std::string prefix = files / ("rendered" + std::to_string(i));
    const std::string n = std::to_string(i + 1);
    auto meanDifference = [&](const std::string& file) {
      auto read = imaging::readImage(file);
      EXPECT_TRUE(read);
      if (!read) return 255.0;
      auto got = *read->bitmap.toRGBA8();
      EXPECT_EQ(got.width(), expected->width());
      EXPECT_EQ(got.height(), expected->height());
      if (got.width() != expected->width() || got.height() != expected->height()) return 255.0;
      double sum = 0;
      for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x)
          for (int c = 0; c < 3; ++c) sum += std::abs(int(got.sample(x, y, c)) - int(expected->sample(x, y, c)));
      return sum / (3.0 * got.width() * got.height());
    };
    // The page as a reader shows it, at its own resolution and cut to its
    // pixels (its size in points may round up by one); poppler's own JPEG
    // decoding differs a little from libjpeg's.
    ASSERT_EQ(testsupport::run({"pdftoppm", "-png", "-r", "100", "-W", std::to_string(expected->width()), "-H",
                                std::to_string(expected->height()), "-f", n, "-l", n, "-singlefile", pdf, prefix})
                  .exitCode,
              0);
    EXPECT_LE(meanDifference(prefix + ".png"), 8.0);
    // The page's image as the PDF holds it: the rendering, compressed.
    ASSERT_EQ(testsupport::run({"pdfimages", "-f", n, "-l", n, "-j", pdf, prefix}).exitCode, 0);
    EXPECT_LE(meanDifference(prefix + "-000.jpg"), 1.0);
  }
}

}  // namespace

