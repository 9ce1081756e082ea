// Printing pages: the print view's layout, three pages into a PDF read back
// with poppler, the 300 pixels per inch reduction of real files, and a job
// through the CUPS library to the IPP printer emulator.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "appkit/errors.h"
#include "appkit/print_info.h"
#include "appkit/print_operation.h"
#include "appkit/printer.h"
#include "appkit/tests/appkit_fixture.h"
#include "appkit/tests/drawing_fixture.h"
#include "appkit/tests/print_fixture.h"
#include "foundation/user_defaults.h"
#include "imaging/image_file.h"
#include "lumiro/pages/SCBounds.h"
#include "lumiro/pages/SCGeometrySettings.h"
#include "lumiro/pages/SCImage.h"
#include "lumiro/pages/SCImageGenerator.h"
#include "lumiro/pages/SCPrintView.h"
#include "lumiro/pages/SCScanDocument.h"
#include "testsupport/ipp_peers.h"
#include "testsupport/testsupport.h"

using appkit::testing::filesIn;
using appkit::testing::near;
using appkit::testing::pdfInfo;
using appkit::testing::pdfPage;
using appkit::testing::Pixel;
using appkit::testing::pixelAt;
using foundation::Rect;
using foundation::Size;
using ::testing::HasSubstr;

namespace {

// Follows page images through printing: pages are added to a print view, a print operation runs
// the view with a PrintInfo, and the resulting PDF is read back as text and as sampled pixels. The
// PrintInfo decides where a job goes, to a file in the temporary folder or to the emulated
// printer. Solid colours make a few samples enough to tell which page is on a sheet and where its
// edges lie. Layout arithmetic and the choice of the source image are also tested directly,
// without a job.
imaging::ExtentImagePtr solid(int w, int h, Pixel colour) {
  return imaging::ExtentImage::withBitmap(appkit::testing::solidBitmap(w, h, colour));
}

class PrintingTest : public appkit::testing::AppKitTest {
 protected:
  // With the Save disposition the job ends in a file, so these tests need no printer. The result
  // is a new object for each call, which lets a caller add a scale or page range without touching
  // another job.
  std::shared_ptr<appkit::PrintInfo> savingTo(const std::string& path) {
    auto info = std::make_shared<appkit::PrintInfo>();
    info->setJobDisposition(appkit::PrintJobDisposition::Save);
    info->setJobSavingPath(path);
    return info;
  }
  // The three shapes are limited by the sheet in different ways, and the colours show the order:
  // the first page added is page 1, red.
  std::shared_ptr<SCPrintView> threePages() {
    auto view = std::make_shared<SCPrintView>();
    view->addPage(solid(200, 100, {255, 0, 0, 255}));  // 2:1
    view->addPage(solid(100, 200, {0, 255, 0, 255}));  // 1:2
    view->addPage(solid(100, 100, {0, 0, 255, 255}));  // square
    return view;
  }
  foundation::Url writeTiff(const std::string& name, int w, int h, double dpi) {
    imaging::Image image{appkit::testing::solidBitmap(w, h, {10, 200, 30, 255}), {}};
    image.properties.dpiWidth = image.properties.dpiHeight = dpi;
    EXPECT_TRUE(imaging::writeImage(dir / name, image));
    return foundation::Url::fileURL(dir / name);
  }

  // The machine's own print system is never asked.
  testsupport::TempDir dir{"pages-print"};
  // Has to stay below dir: members are initialised in the order of declaration, and this path and
  // the next are built from the folder's.
  testsupport::ScopedEnv server{"CUPS_SERVER", dir / "no-cups.sock"};
  testsupport::ScopedEnv bus{"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir / "no-bus"};
  // CUPS takes a user's default destination from LPDEST or PRINTER, so a value left in either
  // would give the test without a printer a printer name.
  testsupport::ScopedEnv printer{"PRINTER", std::nullopt};
  testsupport::ScopedEnv lpdest{"LPDEST", std::nullopt};
};

TEST(PrintLayoutTest, ImagesFitTheBoundsWithTheirProportionsCentredAndScaled) {
  struct Case {
    Size extent;
    Rect bounds;
    double scale;
    Rect expected;
  };
  // The fit is the smaller of the two side ratios, times the scale. 200 x 100 in 100 x 100 gives
  // 0.5, so 100 x 50, with y = (100 - 50) / 2 = 25. The origin of the bounds is added: 100 x 200
  // at (10, 20) becomes 50 wide, with x = 10 + 25 = 35. An empty side on either rectangle gives an
  // empty result instead of a division by zero.
  const Case cases[] = {
      {{200, 100}, {0, 0, 100, 100}, 1, {0, 25, 100, 50}},        // fills the width, half the height
      {{200, 100}, {0, 0, 100, 100}, 0.5, {25, 37.5, 50, 25}},    // halved, still centred
      {{100, 200}, {10, 20, 100, 100}, 1, {35, 20, 50, 100}},     // fills the height
      {{100, 100}, {0, 0, 300, 100}, 1, {100, 0, 100, 100}},
      {{300, 300}, {5, 5, 40, 40}, 1, {5, 5, 40, 40}},            // same proportions
      {{0, 100}, {0, 0, 100, 100}, 1, {}},                        // nothing from nothing
      {{100, 100}, {0, 0, 0, 100}, 1, {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SCPrintView::imageRectInBounds(c.extent, c.bounds, c.scale), c.expected)
        << foundation::toString(c.extent) << " in " << foundation::toString(c.bounds);
}

TEST_F(PrintingTest, ThreePagesGoOneASheetFittedAndCentred) {
  auto view = threePages();
  // Filled in by knowsPageRange; the numbers count from 1.
  appkit::PageRange range;
  ASSERT_TRUE(view->knowsPageRange(range));
  EXPECT_EQ(range.location, 1);
  EXPECT_EQ(range.length, 3);
  EXPECT_EQ(view->rectForPage(2), Rect());  // no print run: no bounds
  // Pages count from 1 and this index from 0, so after the call for page 2 it is 1, even though
  // that call returned no rectangle.
  EXPECT_EQ(view->pageIndex(), 1);

  const std::string path = dir / "three.pdf";
  auto op = appkit::PrintOperation::printOperationWithView(view, savingTo(path));
  op->setShowsPrintPanel(false);
  ASSERT_TRUE(op->runOperation()) << (op->error() ? op->error()->description() : "");
  const std::string info = pdfInfo(path);
  // The run of spaces is part of pdfinfo's column layout and has to match exactly.
  EXPECT_THAT(info, HasSubstr("Pages:           3"));
  EXPECT_THAT(info, HasSubstr("Page size:       595.276 x 841.89 pts (A4)"));

  // A4 is 595 x 842: the 2:1 page is 595 x 298, the 1:2 one 421 x 842, the
  // square one 595 x 595, each about the sheet's centre (297.6, 420.9).
  const Pixel white{255, 255, 255, 255}, red{255, 0, 0, 255}, green{0, 255, 0, 255}, blue{0, 0, 255, 255};
  // The samples lie a few pixels on either side of each expected edge, clear of blended edge
  // pixels. The 2:1 page is 298 high, so 149 from the centre: 145 is still red and 153 is white.
  // White both above and below shows that it is centred.
  auto b1 = pdfPage(path, 1, dir);
  EXPECT_TRUE(near(pixelAt(b1, 3, 421), red, 6));
  EXPECT_TRUE(near(pixelAt(b1, 297, 421 + 145), red, 6));
  EXPECT_TRUE(near(pixelAt(b1, 297, 421 + 153), white, 6));
  EXPECT_TRUE(near(pixelAt(b1, 297, 421 - 153), white, 6));
  auto b2 = pdfPage(path, 2, dir);
  // The 1:2 page is 421 wide, about 210 from the centre to each side: 205 is inside and 214
  // outside. The sample at y = 3 shows that it reaches the top of the sheet.
  EXPECT_TRUE(near(pixelAt(b2, 297 - 205, 3), green, 6));
  EXPECT_TRUE(near(pixelAt(b2, 297 - 214, 421), white, 6));
  EXPECT_TRUE(near(pixelAt(b2, 297 + 214, 421), white, 6));
  auto b3 = pdfPage(path, 3, dir);
  // Half of 595 is about 297: 292 is inside the square and 302 outside.
  EXPECT_TRUE(near(pixelAt(b3, 297, 421 + 292), blue, 6));
  EXPECT_TRUE(near(pixelAt(b3, 297, 421 + 302), white, 6));

  // At scale 0.5 the 2:1 page is 298 x 149, centred.
  auto half = savingTo(dir / "half.pdf");
  half->setScalingFactor(0.5);
  half->setPageRange(1, 1);
  // The view that printed three pages is used again, so a finished job must not leave anything in
  // it that changes the next.
  auto op2 = appkit::PrintOperation::printOperationWithView(view, half);
  op2->setShowsPrintPanel(false);
  ASSERT_TRUE(op2->runOperation());
  auto h = pdfPage(dir / "half.pdf", 1, dir);
  // Half of 298 is 149, between 145 and 153; half of 149 is about 74, between 70 and 78.
  EXPECT_TRUE(near(pixelAt(h, 297 - 145, 421), red, 6));
  EXPECT_TRUE(near(pixelAt(h, 297 - 153, 421), white, 6));
  EXPECT_TRUE(near(pixelAt(h, 297, 421 + 70), red, 6));
  EXPECT_TRUE(near(pixelAt(h, 297, 421 + 78), white, 6));
}

TEST_F(PrintingTest, FinerOriginalsPrintFromAnImageReadAt300PixelsPerInch) {
  struct Case {
    const char* name;
    double dpi;
    Size expected;  // the source's size
    Rect crop;      // the crop it is printed with
  };
  // Above 300 pixels per inch the image shrinks by 300 / dpi: at 600 that is 0.5, so 600 x 400
  // becomes 300 x 200. At 300 or below it keeps its pixels and is not enlarged.
  const Case cases[] = {
      {"300.tif", 300, {600, 400}, {100, 50, 400, 300}},  // as for saving
      {"72.tif", 72, {600, 400}, {100, 50, 400, 300}},
      {"none.tif", 0, {600, 400}, {100, 50, 400, 300}},   // unknown: 72 in the file
      {"600.tif", 600, {300, 200}, {50, 25, 200, 150}},   // half the size, the crop halved
  };
  for (const auto& c : cases) {
    auto original = SCImage::imageWithURL(writeTiff(c.name, 600, 400, c.dpi));
    auto geometry = SCGeometrySettings::settingsWithCropRect({100, 50, 400, 300}, SCBounds::boundsWithSize({600, 400}));
    ASSERT_TRUE(geometry);
    // The image and the geometry come back as a pair and belong together: the original crop
    // reaches to x = 500, outside an image reduced to a width of 300.
    auto source = SCImageGenerator::printSourceForOriginal(original, geometry);
    ASSERT_TRUE(source.image) << c.name;
    EXPECT_EQ(source.image->CIImageRepresentation()->extent().size, c.expected) << c.name;
    EXPECT_EQ(source.geometry->cropRect(), c.crop) << c.name;
    EXPECT_EQ(geometry->cropRect(), Rect(100, 50, 400, 300)) << c.name;  // the page's own stays

    // A page of the file prints its crop from that source.
    auto page = SCScanDocument::documentWithURL(original->URL());
    ASSERT_TRUE(page);
    page->geometrySettings()->setCropRect({100, 50, 400, 300});
    auto printed = SCImageGenerator::createImageForPrintingFromDocument(page);
    ASSERT_TRUE(printed);
    // For the 600 file the 400 x 300 crop set on the page comes out as 200 x 150.
    EXPECT_EQ(printed->CIImageRepresentation()->extent().size, c.crop.size) << c.name;
  }
}

TEST_F(PrintingTest, AJobReachesThePrinterEmulatorAndFailuresAreErrors) {
  testsupport::IppEvePrinter emulator({.formats = "application/pdf"});
  ASSERT_TRUE(emulator.ok());
  foundation::Error error;
  auto info = std::make_shared<appkit::PrintInfo>();
  info->setPrinter(appkit::Printer::printerWithURI(emulator.uri(), &error));
  ASSERT_TRUE(info->printer()) << error.description();
  auto op = appkit::PrintOperation::printOperationWithView(threePages(), info);
  op->setShowsPrintPanel(false);
  ASSERT_TRUE(op->runOperation()) << op->error()->description();
  // The operation's success does not say that the printer has written its file yet, so the spool
  // folder is polled for up to ten seconds.
  ASSERT_TRUE(testsupport::waitUntil([&] { return !filesIn(emulator.spoolDir(), ".pdf").empty(); },
                                     std::chrono::seconds(10)));
  const auto spooled = filesIn(emulator.spoolDir(), ".pdf");
  ASSERT_EQ(spooled.size(), 1u);
  EXPECT_THAT(pdfInfo(spooled[0]), HasSubstr("Pages:           3"));

  // No printer (no default, the machine's print system out of reach), then
  // no CUPS library: each ends with its error, never as success.
  auto none = appkit::PrintOperation::printOperationWithView(threePages(), std::make_shared<appkit::PrintInfo>());
  none->setShowsPrintPanel(false);
  none->setShowsProgressPanel(false);
  EXPECT_FALSE(none->runOperation());
  // Asserted first, since the next line dereferences the error.
  ASSERT_TRUE(none->error());
  EXPECT_TRUE(none->error()->is(appkit::kAppKitErrorDomain, appkit::kPrintingNoPrinterError));

  auto& defaults = foundation::UserDefaults::standard();
  // The defaults object is shared by the whole process. The new path takes effect even though the
  // job above has already used the library.
  defaults.registerDefaults({{"CUPSLibraryPath", dir / "no-libcups.so.2"}});
  auto unavailable =
      appkit::PrintOperation::printOperationWithView(threePages(), std::make_shared<appkit::PrintInfo>());
  unavailable->setShowsPrintPanel(false);
  unavailable->setShowsProgressPanel(false);
  EXPECT_FALSE(unavailable->runOperation());
  // Put back before the assertion below, which on failure leaves the test and would keep the bad
  // path in place for later tests.
  defaults.registerDefaults({{"CUPSLibraryPath", "libcups.so.2"}});
  ASSERT_TRUE(unavailable->error());
  EXPECT_TRUE(unavailable->error()->is(appkit::kAppKitErrorDomain, appkit::kPrintingUnavailableError))
      << unavailable->error()->description();
}

}  // namespace
