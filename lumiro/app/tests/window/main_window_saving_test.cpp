// The main window's saves: Save As into a real folder, the quit, close and
// New Scan sheets whose Save answer saves first and then goes on, and the
// rule that a save that did not go through keeps the pages, the edited mark
// and the pending step.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "appkit/alert_responder.h"
#include "appkit/open_panel.h"
#include "appkit/tests/appkit_fixture.h"
#include "appkit/tests/drawing_fixture.h"
#include "foundation/bundle.h"
#include "foundation/user_defaults.h"
#include "imaging/image_file.h"
#include "lumiro/app/SCDestinationController.h"
#include "lumiro/app/SCMainWindowController.h"
#include "lumiro/pages/SCScanDocument.h"
#include "scanoutput/SOConstants.h"
#include "testsupport/main_loop.h"
#include "testsupport/testsupport.h"

namespace {

using appkit::AlertRecord;
using appkit::ModalResponse;

std::string text(const std::string& key) { return foundation::Bundle::mainBundle()->localizedString(key, {}); }

struct AnsweringResponder : appkit::AlertResponder {
  std::vector<AlertRecord> shown;
  std::optional<ModalResponse> respond(const AlertRecord& alert) override {
    shown.push_back(alert);
    return alert.buttons.front().returnCode;  // Save, OK
  }
};

class MainWindowSavingTest : public appkit::testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    home = std::make_unique<testsupport::TempHome>();
    foundation::UserDefaults::resetStandard();
    appkit::setAlertResponder(alerts);
    appkit::setOpenPanelResponder(panels);
    window = appkit::Window::create(foundation::Rect(0, 0, 1024, 700));
    SCMainWindowNeighbours neighbours;
    neighbours.terminate = [this] { ++terminations; };
    controller = SCMainWindowController::create(window, SCBuildMainWindowLayout(*window), neighbours);
    controller->awakeFromNib();
    for (const char* name : {"A", "B"}) {
      std::string path = files / (std::string(name) + ".png");
      ASSERT_TRUE(imaging::writeImage(path, imaging::Image{appkit::testing::solidBitmap(40, 30, {20, 90, 200, 255}), {}}));
      opened.push_back(SCScanDocument::documentWithURL(foundation::Url::fileURL(path)));
    }
    controller->openScanDocuments(opened);
    ASSERT_TRUE(window->isDocumentEdited());
  }
  void TearDown() override {
    controller->teardown();
    controller.reset();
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
  // Answers the save sheet: this folder, then Save.
  void answerSaveSheet(const std::string& destination) {
    ASSERT_TRUE(testsupport::runMainLoopUntil([&] {
      auto dc = controller->destinationController();
      return dc->saveWindowController() && window->attachedSheet() == dc->saveWindowController()->window();
    }));
    auto sheet = controller->destinationController()->saveWindowController();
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
  std::shared_ptr<AnsweringResponder> alerts = std::make_shared<AnsweringResponder>();
  std::shared_ptr<appkit::ScriptedOpenPanelResponder> panels = std::make_shared<appkit::ScriptedOpenPanelResponder>();
  std::shared_ptr<appkit::Window> window;
  std::shared_ptr<SCMainWindowController> controller;
  std::vector<std::shared_ptr<SCScanDocument>> opened;
  int terminations = 0;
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

}  // namespace
