// Printing the main window's pages: the print panel as a sheet with its
// options, one PDF sheet a page in list order, each image fitted to the sheet
// and centred (read back with poppler), and a cancelled panel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "appkit/alert_responder.h"
#include "appkit/print_info.h"
#include "appkit/tests/appkit_fixture.h"
#include "appkit/tests/drawing_fixture.h"
#include "appkit/tests/print_fixture.h"
#include "imaging/image_file.h"
#include "lumiro/app/SCMainWindowController.h"
#include "lumiro/pages/SCScanDocument.h"
#include "testsupport/testsupport.h"

namespace {

using appkit::testing::Pixel;
using ::testing::HasSubstr;

// The smallest box holding every pixel of nearly this colour, in pixels
// from the top left: x, y, width, height (all 0 when there is none).
struct Box {
  int x = 0, y = 0, width = 0, height = 0;
};
Box boxOf(const imaging::Bitmap& page, const Pixel& colour) {
  int x0 = page.width(), y0 = page.height(), x1 = -1, y1 = -1;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) {
      bool same = true;
      for (int c = 0; c < 3; ++c) same = same && std::abs(int(page.sample(x, y, c)) - colour[c]) <= 8;
      if (!same) continue;
      x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
    }
  if (x1 < 0) return {};
  return {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

class PrintingTest : public appkit::testing::AppKitTest {
 protected:
  void SetUp() override {
    AppKitTest::SetUp();
    window = appkit::Window::create(foundation::Rect(0, 0, 1024, 700));
    controller = SCMainWindowController::create(window, SCBuildMainWindowLayout(*window));
    controller->awakeFromNib();
    shared = appkit::PrintInfo::sharedPrintInfo();
    auto info = std::make_shared<appkit::PrintInfo>();
    info->setJobDisposition(appkit::PrintJobDisposition::Save);
    info->setJobSavingPath(pdf);
    appkit::PrintInfo::setSharedPrintInfo(info);
  }
  void TearDown() override {
    appkit::PrintInfo::setSharedPrintInfo(shared);
    controller->teardown();
    controller.reset();
    AppKitTest::TearDown();
  }

  void openPage(const std::string& name, int width, int height, Pixel colour) {
    const std::string path = dir / (name + ".png");
    ASSERT_TRUE(imaging::writeImage(path, imaging::Image{appkit::testing::solidBitmap(width, height, colour), {}}));
    auto page = SCScanDocument::documentWithURL(foundation::Url::fileURL(path));
    ASSERT_TRUE(page);
    controller->openScanDocuments({page});
  }
  bool printEnded() {
    return runMainLoopUntil([&] { return !window->attachedSheet() && responder->shownCount() > 0; }, 20);
  }

  testsupport::TempDir dir{"lumiro-print"};
  const std::string pdf = dir / "pages.pdf";
  // The machine's own print system is never asked.
  testsupport::ScopedEnv server{"CUPS_SERVER", dir / "no-cups.sock"};
  testsupport::ScopedEnv printer{"PRINTER", std::nullopt};
  std::shared_ptr<appkit::PrintInfo> shared;
  std::shared_ptr<appkit::Window> window;
  std::shared_ptr<SCMainWindowController> controller;
};

TEST_F(PrintingTest, ThreePagesGiveThreeSheetsInListOrderEachFittedAndCentred) {
  const Pixel red{220, 20, 20, 255}, green{20, 200, 40, 255}, blue{30, 40, 210, 255};
  openPage("wide", 400, 200, red);
  openPage("tall", 150, 300, green);
  openPage("square", 240, 240, blue);
  responder->answerButton("Print");
  controller->print();
  ASSERT_TRUE(printEnded());

  // The panel came up as a sheet on the main window with its options.
  const auto panel = responder->shown().front();
  EXPECT_TRUE(panel.sheet);
  EXPECT_EQ(panel.parentWindowTitle, window->title());
  EXPECT_THAT(panel.informativeText, HasSubstr("3 pages to the PDF file \"" + pdf + "\""));
  for (const char* option : {"1 copy", "paper iso_a4_210x297mm", "portrait", "scale 100%"})
    EXPECT_THAT(panel.informativeText, HasSubstr(option));

  const std::string info = appkit::testing::pdfInfo(pdf);
  EXPECT_THAT(info, HasSubstr("Pages:           3"));
  EXPECT_THAT(info, HasSubstr("Page size:       595.276 x 841.89 pts (A4)"));

  // On the 595 x 842 sheet (72 dpi): the 2:1 page fills the width, the 1:2
  // page the height, the square one the width; each about the centre.
  struct Expected {
    Pixel colour;
    double width, height;
  };
  const Expected expected[] = {{red, 595.3, 297.6}, {green, 420.9, 841.9}, {blue, 595.3, 595.3}};
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE("sheet " + std::to_string(n));
    const auto& e = expected[n - 1];
    const auto page = appkit::testing::pdfPage(pdf, n, dir);
    ASSERT_NEAR(page.width(), 595, 1);
    const Box box = boxOf(page, e.colour);
    EXPECT_NEAR(box.width, e.width, 2);
    EXPECT_NEAR(box.height, e.height, 2);
    EXPECT_NEAR(box.x + box.width / 2.0, page.width() / 2.0, 1.5);
    EXPECT_NEAR(box.y + box.height / 2.0, page.height() / 2.0, 1.5);
  }
}

TEST_F(PrintingTest, ACancelledPanelPrintsNothingAndNoPagesShowNoPanel) {
  controller->print();
  runMainLoopUntil([] { return false; }, 0.05);
  EXPECT_EQ(responder->shownCount(), 0u);
  EXPECT_FALSE(window->attachedSheet());

  openPage("only", 100, 100, {0, 0, 0, 255});
  responder->answerButton("Cancel");
  controller->print();
  ASSERT_TRUE(printEnded());
  EXPECT_THAT(responder->shown().front().informativeText, HasSubstr("1 page "));
  EXPECT_FALSE(std::filesystem::exists(pdf));
}

}  // namespace
