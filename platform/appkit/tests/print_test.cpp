// Printing: print information, views that lay out their own pages and views
// paginated for them, read back from the PDF with poppler's tools; the print
// panel answered like alerts, as a sheet too; the failures (nothing to
// print, an unwritable file, no CUPS library, no printer, a refused job)
// ending with their errors; and a real job to the IPP printer emulator
// through the CUPS library.
#include "appkit/print_operation.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>


#include "appkit/bezier_path.h"
#include "appkit/color.h"
#include "appkit/detail/cups_library.h"
#include "appkit/errors.h"
#include "appkit/print_info.h"
#include "appkit/printer.h"
#include "appkit/view.h"
#include "appkit/window.h"
#include "appkit_fixture.h"
#include "drawing_fixture.h"
#include "print_fixture.h"
#include "foundation/user_defaults.h"
#include "imaging/image_file.h"
#include "testsupport/ipp_peers.h"
#include "testsupport/testsupport.h"

namespace appkit::testing {
namespace {

using foundation::Rect;
using foundation::Size;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A4 in points, from millimetres at 25.4 to the inch and 72 points to the inch: about 595.28 x
// 841.89.
constexpr double kA4Width = 210 * 72 / 25.4, kA4Height = 297 * 72 / 25.4;

// Pages of a 2:1 picture each, fitted into the imageable bounds and centred
// as a page view does: its own pages, drawn in the sheet's coordinates.
class PagesView : public View {
 public:
  // The 10 x 10 frame plays no part in the drawing, which takes its size from the print
  // information.
  explicit PagesView(std::vector<Color> pages) : View(Rect(0, 0, 10, 10)), pages_(std::move(pages)) {}
  // Returning true tells the operation that the view makes its own pages, numbered from 1. With no
  // colours the range is empty, which is how the failure test gets a document with nothing to
  // print.
  bool knowsPageRange(PageRange& range) override {
    range = {1, static_cast<long>(pages_.size())};
    return true;
  }
  // Chooses the colour for the drawRect that follows, so it has to be called for a page before
  // that page is drawn. Pages count from 1 and colours from 0. Outside an operation there is no
  // sheet to measure, and the result is an empty rectangle.
  Rect rectForPage(long page) override {
    asked.push_back(page);
    index_ = page - 1;
    auto op = PrintOperation::currentOperation();
    return op ? op->printInfo()->imageablePageBounds() : Rect();
  }
  // Takes the sheet from the current operation, so it works only while one is running. The scaling
  // factor is applied here because the operation leaves it to views that make their own pages.
  void drawRect(const Rect&) override {
    auto op = PrintOperation::currentOperation();
    ASSERT_TRUE(op);
    drawnPages.push_back(op->currentPage());
    const Rect b = op->printInfo()->imageablePageBounds();
    double w = b.width(), h = b.width() / 2;
    // The height is cut first and the width then follows from the new height; the other way round
    // the picture would lose its 2:1 shape. On upright A4 the picture is about 595 x 298, so this
    // does not apply.
    if (h > b.height()) h = b.height(), w = 2 * h;
    w *= op->printInfo()->scalingFactor();
    h *= op->printInfo()->scalingFactor();
    pages_[index_].setFill();
    rectFill(Rect(b.midX() - w / 2, b.midY() - h / 2, w, h));
  }
  // Page numbers in the order of the calls. They are not cleared between operations, so a view
  // printed twice holds both runs.
  std::vector<long> asked, drawnPages;

 private:
  std::vector<Color> pages_;
  std::size_t index_ = 0;
};

// A tall view: red in its upper half, blue in its lower half.
class TallView : public View {
 public:
  using View::View;
  // The origin is at the bottom left, so the half that starts at height / 2 is the upper one.
  void drawRect(const Rect&) override {
    Color::blueColor().setFill();
    rectFill(Rect(0, 0, bounds().width(), bounds().height() / 2));
    Color::redColor().setFill();
    rectFill(Rect(0, bounds().height() / 2, bounds().width(), bounds().height() / 2));
  }
};

class PrintTest : public AppKitTest {
 protected:
  // Points the standard defaults at a domain of the tests' own, so that the library path set by
  // useCupsLibrary does not land in the usual one. TearDown switches back.
  void SetUp() override {
    AppKitTest::SetUp();
    foundation::UserDefaults::resetStandard("com.qx.test.appkit.print");
  }
  void TearDown() override {
    foundation::UserDefaults::resetStandard();
    AppKitTest::TearDown();
  }
  // Print information that writes to a file, so that no printer is needed. The path is not checked
  // here; the failure tests pass an empty one and one in a folder that does not exist.
  std::shared_ptr<PrintInfo> savingTo(const std::string& path) {
    auto info = std::make_shared<PrintInfo>();
    info->setJobDisposition(PrintJobDisposition::Save);
    info->setJobSavingPath(path);
    return info;
  }
  // Names the library to load as the CUPS library. It has to be called before the printing call
  // that is meant to use it.
  static void useCupsLibrary(const std::string& path) {
    foundation::UserDefaults::standard().registerDefaults({{detail::CupsLibrary::kLibraryPathKey, path}});
  }

  // Declared ahead of server and bus because both build their paths from its root, and members are
  // initialised in the order of declaration.
  testsupport::TempHome home;
  // The print system of this machine is never asked: no server, no bus.
  testsupport::ScopedEnv server{"CUPS_SERVER", home.root() + "/no-cups.sock"};
  testsupport::ScopedEnv bus{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + home.root() + "/no-bus"};
  // PRINTER and LPDEST can name a default printer for CUPS. Both are cleared, so that the settings
  // of whoever runs the tests do not supply one.
  testsupport::ScopedEnv printer{"PRINTER", std::nullopt};
  testsupport::ScopedEnv lpdest{"LPDEST", std::nullopt};
  testsupport::TempDir dir;
};

TEST_F(PrintTest, PrintInformationPaperOrientationAndImageableBounds) {
  PrintInfo info;
  EXPECT_EQ(info.paperName(), "iso_a4_210x297mm");
  // Compared with a tolerance, as the size comes from millimetres and is not a whole number of
  // points.
  EXPECT_TRUE(foundation::nearlyEqual(info.paperSize(), Size{kA4Width, kA4Height}));
  EXPECT_EQ(info.dictionary().get(kPrintScalingFactor).doubleValue(), 1.0);
  // The dictionary and the accessor share one value: what is written to the dictionary shows in
  // scalingFactor, and something that is not a number reads as 1.0.
  info.dictionary().set(kPrintScalingFactor, 0.5);
  EXPECT_EQ(info.scalingFactor(), 0.5);
  info.dictionary().set(kPrintScalingFactor, "nonsense");
  EXPECT_EQ(info.scalingFactor(), 1.0);

  EXPECT_FALSE(info.setPaperName("no_such_paper"));
  ASSERT_TRUE(info.setPaperName("na_letter_8.5x11in"));
  EXPECT_EQ(info.imageablePageBounds(), Rect(0, 0, 612, 792));  // no printer margins known
  Printer::Media media;
  media.left = 10, media.right = 20, media.top = 30, media.bottom = 40;
  info.takePrinterMargins(media);
  // The origin is the left and bottom margin, 10 and 40. The rest is 612 - 10 - 20 = 582 by 792 -
  // 30 - 40 = 722.
  EXPECT_EQ(info.imageablePageBounds(), Rect(10, 40, 582, 722));
  info.setOrientation(PaperOrientation::Landscape);
  EXPECT_EQ(info.paperSize(), (Size{792, 612}));
  // The margins belong to the paper and turn with it: the bottom one, 40, is now at the left and
  // the right one, 20, at the bottom. That leaves 792 - 40 - 30 = 722 by 612 - 20 - 10 = 582.
  EXPECT_EQ(info.imageablePageBounds(), Rect(40, 20, 722, 582));
  info.setJobDisposition(PrintJobDisposition::Save);  // a file has no margins
  EXPECT_EQ(info.imageablePageBounds(), Rect(0, 0, 792, 612));
}

TEST_F(PrintTest, AViewsOwnPagesGoOneASheetIntoThePDF) {
  auto view = std::make_shared<PagesView>(std::vector<Color>{Color::redColor(), Color::greenColor(), Color::blueColor()});
  const std::string path = dir / "three.pdf";
  auto op = PrintOperation::printOperationWithView(view, savingTo(path));
  op->setShowsPrintPanel(false);
  ASSERT_TRUE(op->runOperation()) << (op->error() ? op->error()->description() : "");
  EXPECT_FALSE(op->error());
  EXPECT_EQ(op->pageCount(), 3);
  // Each page is asked for once and in order, and drawn in that same order; PagesView depends on
  // this pairing for its colours.
  EXPECT_THAT(view->asked, ElementsAre(1, 2, 3));
  EXPECT_THAT(view->drawnPages, ElementsAre(1, 2, 3));
  // The current operation is set just for the run, and must be gone afterwards.
  EXPECT_FALSE(PrintOperation::currentOperation());

  const std::string info = pdfInfo(path);
  EXPECT_THAT(info, HasSubstr("Pages:           3"));
  EXPECT_THAT(info, HasSubstr("Page size:       595.276 x 841.89 pts (A4)"));
  // The 2:1 picture fills the width and half the height, centred.
  const Pixel colours[] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
  for (int page = 1; page <= 3; ++page) {
    auto b = pdfPage(path, page, dir);
    // pdfPage gives an empty bitmap when the page could not be rendered, so the size is checked
    // before pixels are read.
    ASSERT_GE(b.width(), 595);
    EXPECT_TRUE(near(pixelAt(b, 297, 420), colours[page - 1], 4)) << page;
    EXPECT_TRUE(near(pixelAt(b, 2, 420), colours[page - 1], 4)) << page;
    // At 72 dpi a pixel is a point. The picture is about 298 high, so it reaches 149 to either
    // side of the middle near 421: 145 away is still colour, 155 away is paper.
    EXPECT_TRUE(near(pixelAt(b, 297, 420 + 145), colours[page - 1], 4)) << page;
    EXPECT_TRUE(near(pixelAt(b, 297, 420 + 155), {255, 255, 255, 255}, 4)) << page;
    EXPECT_TRUE(near(pixelAt(b, 297, 420 - 155), {255, 255, 255, 255}, 4)) << page;
  }

  // At scale 0.5 the view halves its picture, still centred; the print
  // operation itself does not scale such a view.
  auto half = savingTo(dir / "half.pdf");
  half->setScalingFactor(0.5);
  // Pages 2 to 2 give a file of one page. The view is still asked for page 2, so the file's page 1
  // has the second colour.
  half->setPageRange(2, 2);
  auto op2 = PrintOperation::printOperationWithView(view, half);
  op2->setShowsPrintPanel(false);
  ASSERT_TRUE(op2->runOperation());
  EXPECT_THAT(pdfInfo(dir / "half.pdf"), HasSubstr("Pages:           1"));
  auto b = pdfPage(dir / "half.pdf", 1, dir);
  EXPECT_TRUE(near(pixelAt(b, 297, 420), colours[1], 4));
  // Halved, the picture is about 298 x 149. Its left edge is near 149, so 297 - 145 = 152 is
  // inside and 297 - 152 = 145 is outside. It reaches about 74 up and down, so 76 is outside too.
  EXPECT_TRUE(near(pixelAt(b, 297 - 145, 420), colours[1], 4));
  EXPECT_TRUE(near(pixelAt(b, 297 - 152, 420), {255, 255, 255, 255}, 4));
  EXPECT_TRUE(near(pixelAt(b, 297, 420 + 76), {255, 255, 255, 255}, 4));
}

TEST_F(PrintTest, OtherViewsArePaginatedWithinTheMargins) {
  // 400 x 1200 points: two pages of the 451 x 662 area within A4's margins,
  // the first showing the top of the view.
  auto tall = std::make_shared<TallView>(Rect(0, 0, 400, 1200));
  // The empty rectangle stands for the whole view, as the page count shows: 1200 points at 662 to
  // a page make two.
  auto op = PrintOperation::PDFOperationWithView(tall, {}, dir / "tall.pdf");
  ASSERT_TRUE(op->runOperation());
  EXPECT_EQ(op->pageCount(), 2);
  auto first = pdfPage(dir / "tall.pdf", 1, dir);
  // Rows are counted from the bottom of the sheet here. Page 1 shows the view from 1200 down to
  // about 538, and the colours meet at 600, so all but the lowest part of it is red.
  EXPECT_TRUE(near(pixelAt(first, 300, 500), {255, 0, 0, 255}, 4));  // top of the view: red
  EXPECT_TRUE(near(pixelAt(first, 300, 820), {255, 255, 255, 255}, 4));  // the top margin
  auto second = pdfPage(dir / "tall.pdf", 2, dir);
  // The second page has the remaining 538 points, which all lie in the blue half.
  EXPECT_TRUE(near(pixelAt(second, 300, 500), {0, 0, 255, 255}, 4));

  // Fit in both directions: one page, shrunk and centred.
  auto fit = savingTo(dir / "fit.pdf");
  fit->setHorizontalPagination(PrintingPaginationMode::Fit);
  fit->setVerticalPagination(PrintingPaginationMode::Fit);
  auto op2 = PrintOperation::printOperationWithView(tall, fit);
  op2->setShowsPrintPanel(false);
  ASSERT_TRUE(op2->runOperation());
  EXPECT_EQ(op2->pageCount(), 1);
  auto page = pdfPage(dir / "fit.pdf", 1, dir);
  // 1200 high in 662: scale 0.5517, 220.7 wide, centred across the sheet.
  EXPECT_TRUE(near(pixelAt(page, 297, 700), {255, 0, 0, 255}, 4));
  // Low on the sheet is the bottom of the view, so one page now shows both colours.
  EXPECT_TRUE(near(pixelAt(page, 297, 150), {0, 0, 255, 255}, 4));
  EXPECT_TRUE(near(pixelAt(page, 297 - 115, 420), {255, 255, 255, 255}, 4));
  // Half of 220.7 is about 110, so 105 from the centre is inside the view and 115 is outside. Row
  // 400 is just below the middle, where red meets blue.
  EXPECT_TRUE(near(pixelAt(page, 297 - 105, 400), {0, 0, 255, 255}, 4));
}

TEST_F(PrintTest, ThePrintPanelIsAnsweredAsAlertsAre) {
  auto view = std::make_shared<PagesView>(std::vector<Color>{Color::redColor(), Color::blueColor()});
  auto info = savingTo(dir / "p.pdf");
  auto op = PrintOperation::printOperationWithView(view, info);
  op->printPanel()->setOptions(0x2001F);
  // Answers are queued before the run, because runOperation returns only after the panel has been
  // answered.
  responder->answerButton("Cancel");
  EXPECT_FALSE(op->runOperation());
  EXPECT_FALSE(op->error());  // cancelled is no failure
  EXPECT_FALSE(testsupport::fileExists(dir / "p.pdf"));
  ASSERT_EQ(responder->shownCount(), 1u);
  const auto shown = responder->shown()[0];
  EXPECT_EQ(shown.messageText, "Print");
  EXPECT_THAT(shown.buttonTitles(), ElementsAre("Print", "Cancel"));
  EXPECT_EQ(shown.codeOfButton("Print"), kModalResponseOK);
  // The panel states the page count, so the view's page range must be known before the panel is
  // shown, and not just when drawing starts.
  EXPECT_THAT(shown.informativeText, HasSubstr("2 pages to the PDF file"));
  EXPECT_THAT(shown.informativeText, HasSubstr("scale 100%"));

  responder->answerButton("Print");
  // A cancelled operation can be run again; the same object now writes the file.
  EXPECT_TRUE(op->runOperation());
  EXPECT_TRUE(testsupport::fileExists(dir / "p.pdf"));
  EXPECT_EQ(responder->unscriptedCount(), 0u);
}

TEST_F(PrintTest, RunAsASheetTheOperationEndsFromTheRunLoop) {
  auto window = Window::create(Rect(0, 0, 300, 200));
  window->setTitle("Scans");
  window->makeKeyAndOrderFront();
  auto view = std::make_shared<PagesView>(std::vector<Color>{Color::redColor()});
  window->contentView()->addSubview(view);
  auto op = PrintOperation::printOperationWithView(view, savingTo(dir / "sheet.pdf"));
  std::optional<bool> result;
  responder->answerButton("Print");
  // The operation is cleaned up inside its own completion handler, which has to be allowed. The
  // handler writes to result by reference, so the test waits for it before leaving.
  op->runOperationModalForWindow(window, [&](PrintOperation& o, bool ok) {
    result = ok;
    o.cleanUpOperation();
  });
  EXPECT_FALSE(result);  // never within the call
  ASSERT_TRUE(runMainLoopUntil([&] { return result.has_value(); }));
  EXPECT_TRUE(*result);
  EXPECT_TRUE(responder->shown()[0].sheet);
  EXPECT_EQ(responder->shown()[0].parentWindowTitle, "Scans");
  // No job title was set, so it comes from the title of the window that holds the view.
  EXPECT_EQ(op->jobTitle(), "Scans");
  EXPECT_TRUE(op->PDFData().empty());  // cleaned up

  // A failure shows its alert on the window before the operation ends.
  auto failing = PrintOperation::printOperationWithView(view, savingTo(dir / "missing/folder/x.pdf"));
  // Cleared so that the wait below does not end at once on the first run's result.
  result.reset();
  responder->answerButton("Print");
  // The run needs two answers, in this order: one for the print panel and one for the alert about
  // the failure.
  responder->answer(kAlertDefaultReturn);
  failing->runOperationModalForWindow(window, [&](PrintOperation&, bool ok) { result = ok; });
  ASSERT_TRUE(runMainLoopUntil([&] { return result.has_value(); }));
  EXPECT_FALSE(*result);
  // One panel from the first run, then the panel and the alert of the second, which is why the
  // alert is at index 2.
  ASSERT_EQ(responder->shownCount(), 3u);
  EXPECT_EQ(responder->shown()[2].messageText, "The document could not be printed.");
  EXPECT_TRUE(responder->shown()[2].sheet);
  ASSERT_TRUE(failing->error());
  EXPECT_TRUE(failing->error()->is(kAppKitErrorDomain, kPrintingOutputError));
  // The printing error wraps the one that caused it, so the reason the file could not be written
  // is not lost.
  ASSERT_TRUE(failing->error()->underlyingError());
}

TEST_F(PrintTest, FailuresEndWithTheirErrors) {
  auto pages = [](int n) {
    return std::make_shared<PagesView>(std::vector<Color>(static_cast<std::size_t>(n), Color::redColor()));
  };
  struct Case {
    const char* what;
    std::function<std::shared_ptr<PrintInfo>()> info;
    int pageCount;
    AppKitErrorCode code;
  };
  const std::string nowhere = dir / "no/such/folder/out.pdf";
  // The first three save to a file and fail for want of pages or of a usable path. The last keeps
  // the default disposition, which spools, and so needs a default printer; the fixture makes sure
  // that there is none.
  std::vector<Case> cases = {
      {"no pages", [&] { return savingTo(dir / "empty.pdf"); }, 0, kPrintingNothingToPrintError},
      {"an unwritable file", [&] { return savingTo(nowhere); }, 1, kPrintingOutputError},
      {"no file named", [&] { return savingTo(""); }, 1, kPrintingOutputError},
      {"no default printer", [] { return std::make_shared<PrintInfo>(); }, 1, kPrintingNoPrinterError},
  };
  for (const auto& c : cases) {
    auto op = PrintOperation::printOperationWithView(pages(c.pageCount), c.info());
    op->setShowsPrintPanel(false);
    op->setShowsProgressPanel(false);
    EXPECT_FALSE(op->runOperation()) << c.what;
    ASSERT_TRUE(op->error()) << c.what;
    EXPECT_TRUE(op->error()->is(kAppKitErrorDomain, c.code)) << c.what << ": " << op->error()->description();
  }
  EXPECT_EQ(responder->shownCount(), 0u);  // no panels, no alerts

  // With panels the failure is shown too.
  auto op = PrintOperation::printOperationWithView(pages(1), std::make_shared<PrintInfo>());
  // This answers the print panel. The second panel counted below is the alert for the failure.
  responder->answerButton("Print");
  EXPECT_FALSE(op->runOperation());
  ASSERT_EQ(responder->shownCount(), 2u);
  EXPECT_EQ(responder->shown()[1].style, Alert::Style::Critical);
  EXPECT_THAT(responder->shown()[1].informativeText, HasSubstr("No default printer"));
}

TEST_F(PrintTest, WithoutTheCupsLibraryPrintingIsUnavailable) {
  // Two ways to lack the library: a file that does not exist, and one that loads but is zlib and
  // has no CUPS functions. Both must give the same error. The second round also needs the changed
  // path to be taken up, as the message has to name it.
  for (const std::string& path : {dir / "no-libcups.so.2", std::string("libz.so.1")}) {
    useCupsLibrary(path);
    foundation::Error error;
    EXPECT_FALSE(Printer::defaultPrinter(&error));
    EXPECT_TRUE(error.is(kAppKitErrorDomain, kPrintingUnavailableError)) << error.description();
    EXPECT_THAT(error.localizedDescription(), HasSubstr(path));
    // Without print information of its own the operation spools to a printer, and so runs into the
    // missing library.
    auto op = PrintOperation::printOperationWithView(std::make_shared<PagesView>(std::vector<Color>{Color::redColor()}));
    op->setShowsPrintPanel(false);
    op->setShowsProgressPanel(false);
    EXPECT_FALSE(op->runOperation());
    ASSERT_TRUE(op->error());
    EXPECT_TRUE(op->error()->is(kAppKitErrorDomain, kPrintingUnavailableError));
  }
}

TEST_F(PrintTest, PrintersByNameAndAddressThroughTheLibrary) {
  foundation::Error error;
  EXPECT_TRUE(Printer::printerNames(&error).empty());  // no print server here
  // Having no print server gives an empty list and is not reported as an error.
  EXPECT_TRUE(error.domain().empty());
  {
    // The environment names a default that no server knows.
    testsupport::ScopedEnv office("PRINTER", "Office");
    EXPECT_FALSE(Printer::defaultPrinter(&error));
    EXPECT_TRUE(error.is(kAppKitErrorDomain, kPrintingNoPrinterError));
    // The message repeats the name that was asked for, so a user can see which setting is wrong.
    EXPECT_THAT(error.localizedDescription(), HasSubstr("\"Office\""));
  }
  // An address must use a printing scheme; a file is turned down here, before any job is made.
  EXPECT_FALSE(Printer::printerWithURI("file:///etc/passwd", &error));
  EXPECT_TRUE(error.is(kAppKitErrorDomain, kPrintingNoPrinterError));

  // An address where nothing listens: the job cannot be delivered.
  auto gone = Printer::printerWithURI("ipp://127.0.0.1:" + std::to_string(testsupport::freeLoopbackPort()) + "/ipp/print");
  // Making the printer succeeds although nothing listens at its address. The failure comes from
  // printPDF, when the job is to be delivered.
  ASSERT_TRUE(gone);
  EXPECT_FALSE(gone->printPDF("%PDF-1.4", "t", 1, &error));
  EXPECT_TRUE(error.is(kAppKitErrorDomain, kPrintingNoPrinterError)) << error.description();
}

TEST_F(PrintTest, AJobReachesTheIppPrinterEmulatorAndARefusalIsAnError) {
  testsupport::IppEvePrinter emulator;
  ASSERT_TRUE(emulator.ok());
  foundation::Error error;
  auto printer = Printer::printerWithURI(emulator.uri(), &error);
  ASSERT_TRUE(printer) << error.description();
  // Asks the emulator for its paper and margins. They are compared below with the bounds that the
  // operation arrived at.
  auto media = printer->defaultMedia(&error);
  ASSERT_TRUE(media) << error.description();
  EXPECT_GT(media->size.width, 500);

  auto info = std::make_shared<PrintInfo>();
  info->setPrinter(printer);
  auto view = std::make_shared<PagesView>(std::vector<Color>{Color::redColor(), Color::greenColor(), Color::blueColor()});
  auto op = PrintOperation::printOperationWithView(view, info);
  op->setShowsPrintPanel(false);
  op->setJobTitle("Three scans");
  ASSERT_TRUE(op->runOperation()) << op->error()->description();
  // The job number is optional, so it is checked before it is read. A spooled job has one, and it
  // is positive.
  ASSERT_TRUE(op->jobNumber());
  EXPECT_GT(*op->jobNumber(), 0);
  // The page sits inside the printer's printable area.
  EXPECT_EQ(op->printInfo()->imageablePageBounds(),
            Rect(media->left, media->bottom, op->printInfo()->paperSize().width - media->left - media->right,
                 op->printInfo()->paperSize().height - media->top - media->bottom));

  // The emulator is a separate process and writes its file in its own time, so the folder is
  // polled for up to ten seconds.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !filesIn(emulator.spoolDir(), ".pdf").empty(); },
                                     std::chrono::seconds(10)));
  const auto spooled = filesIn(emulator.spoolDir(), ".pdf");
  ASSERT_EQ(spooled.size(), 1u);
  EXPECT_THAT(pdfInfo(spooled[0]), HasSubstr("Pages:           3"));
  // The printer must receive the very bytes that the operation holds, neither converted nor
  // rendered again.
  EXPECT_EQ(testsupport::readFile(spooled[0]), op->PDFData());

  // A printer that takes no PDF refuses the document.
  testsupport::IppEvePrinter::Options jpegOnly;
  jpegOnly.formats = "image/jpeg";
  testsupport::IppEvePrinter picky(jpegOnly);
  ASSERT_TRUE(picky.ok());
  // The same view and print information are used again with just the printer changed, so the
  // refusal comes from the formats this printer takes.
  info->setPrinter(Printer::printerWithURI(picky.uri()));
  auto refused = PrintOperation::printOperationWithView(view, info);
  refused->setShowsPrintPanel(false);
  refused->setShowsProgressPanel(false);
  EXPECT_FALSE(refused->runOperation());
  ASSERT_TRUE(refused->error());
  // The printer was reached and said no, which has its own code, apart from the one for a printer
  // that cannot be found.
  EXPECT_TRUE(refused->error()->is(kAppKitErrorDomain, kPrintingJobRefusedError)) << refused->error()->description();
}

}  // namespace
}  // namespace appkit::testing
