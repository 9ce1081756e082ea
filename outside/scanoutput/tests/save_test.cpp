// The output controller against real files: every raster format keeps pixel
// size, resolution and orientation; PDF pages are sized by resolution; names
// never replace existing files; errors are reported, not hidden; text
// recognition finds the words of a rendered page.
#include <cairo.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "appkit/tests/print_fixture.h"
#include "foundation/run_loop.h"
#include "scanoutput/SOConstants.h"
#include "scanoutput/SOFileNameGenerator.h"
#include "scanoutput/SOMainController.h"
#include "scanoutput/SOUtility.h"
#include "testsupport/testsupport.h"

namespace {

// Polls rather than blocks: each turn runs the main run loop with a date already past, so it
// handles what is ready and returns, then sleeps a millisecond. The condition is tested before the
// clock, so work that finished just at the limit still counts as done. The steady clock keeps a
// change of the system time from shortening or stretching the wait.
bool spinUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(180)) {
  // Text recognition under the sanitizers on a loaded machine takes a minute or more.
  auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    foundation::RunLoop::main()->runMode(foundation::kDefaultRunLoopMode, foundation::Date::distantPast());
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The end is kept as a flag of its own because a default result cannot be told from one that was
// delivered.
struct SaveRecorder : SOSaveUpdatesDelegate {
  bool began = false, ended = false;
  SOSaveResult result;
  void didBeginSave(SOMainController&) override { began = true; }
  void didEndSave(SOMainController&, const SOSaveResult& r) override {
    ended = true;
    result = r;
  }
};

// Fills a page with a pattern that changes along both axes and differs between channels: at x 10,
// y 20, channel 1 the sample is 70 + 60 + 50 = 180. The orientation is only recorded in the
// properties; the pixels are not turned, so w and h are the stored size, not the upright one.
imaging::Image testPage(int w, int h, double dpi, int orientation = 1) {
  imaging::Image image;
  image.bitmap = *imaging::Bitmap::create(w, h, imaging::PixelFormat::RGB);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) image.bitmap.setSample(x, y, c, (x * 7 + y * 3 + c * 50) % 256);
  image.properties.pixelWidth = w;
  image.properties.pixelHeight = h;
  image.properties.dpiWidth = image.properties.dpiHeight = dpi;
  image.properties.orientation = orientation;
  return image;
}

class SaveTest : public ::testing::Test {
 protected:
  // Runs one whole save and returns its result. Every call makes its own controller, so parameters
  // of one save cannot reach the next, while the files stay in the output folder for the length of
  // the test. The recorder must be set before the save starts, or the begin and end calls could be
  // missed.
  SOSaveResult save(const foundation::Dictionary& parameters, std::vector<std::string> pages,
                    std::optional<std::string> folder = std::nullopt) {
    auto controller = SOMainController::create();
    auto recorder = std::make_shared<SaveRecorder>();
    controller->setSaveUpdateDelegate(recorder);
    controller->setParametersDictionary(parameters);
    controller->initiateSaveOperationForImagesFromURLs(pages, folder.value_or(out.path()));
    EXPECT_TRUE(spinUntil([&] { return recorder->ended; }));
    EXPECT_TRUE(recorder->began);
    controller->setSaveUpdateDelegate({});
    return recorder->result;
  }
  // Files are named by index, so the returned paths are in page order; a second call in the same
  // test would use the same names again.
  std::vector<std::string> writePages(std::vector<imaging::Image> images) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < images.size(); ++i) {
      paths.push_back(in / ("page" + std::to_string(i) + ".tiff"));
      EXPECT_TRUE(imaging::writeImage(paths.back(), images[i]));
    }
    return paths;
  }
  // Sources and results live in separate folders, so a test can count what a save leaves in the
  // output folder without meeting its own input pages.
  testsupport::TempDir in{"qx-save-in"};
  testsupport::TempDir out{"qx-save-out"};
};

TEST(SOFileNameGenerator, NamesSortInTheOrderMade) {
  auto& g = SOFileNameGenerator::sharedFileNameGenerator();
  std::string a = g.uniqueScanName(), b = g.uniqueScanName(), c = g.uniqueScanName();
  EXPECT_NE(a, b);
  struct Case {
    std::string first, second;
    int expected;
  };
  // The expected value is the sign of the order, and 0 also stands for a name not made by the
  // generator, as with "Scan". The last two cases fix the weight of the digit groups: 001_0000
  // comes after 000_0001, so the third group decides before the fourth, and 0002 comes before
  // 0010.
  for (const Case& k : {Case{a, b, -1}, Case{b, a, 1}, Case{a, c, -1}, Case{b, b, 0}, Case{"Scan", a, 0},
                        Case{"Scan_20240101_000000_000_0001", "Scan_20240101_000000_001_0000", -1},
                        Case{"Scan_20240101_000000_000_0002", "Scan_20240101_000000_000_0010", -1}})
    EXPECT_EQ(g.compareUniqueScanName(k.first, k.second), k.expected) << k.first << " " << k.second;
}

TEST(SOUtility, VersionNeverLooksLikeTheOldSystemUnlessInjected) {
  // Searching backwards from position 0 can match only at the start, so this is a test for a
  // prefix.
  EXPECT_NE(SOUtility::systemVersionString().rfind("10.8", 0), 0u);
  SOUtility::setSystemVersionStringForTesting("10.8.5");
  EXPECT_EQ(SOUtility::systemVersionString(), "10.8.5");
  // The injected version is shared by the whole process, so it has to be cleared. The checks above
  // are of the kind that goes on after a failure, which lets this line run in any case.
  SOUtility::setSystemVersionStringForTesting(std::nullopt);
}

TEST_F(SaveTest, RasterFormatsKeepSizeResolutionAndOrientation) {
  auto pages = writePages({testPage(120, 80, 150, 6), testPage(60, 40, 300, 1)});
  struct Case {
    const char* format;
    imaging::ImageFormat expected;
    std::size_t files;
  };
  // Two pages make one TIFF file because its multi-page parameter, left unset here, counts as
  // true; the other three formats get one file for each page.
  for (const Case& c : {Case{kDestImageTIFFType, imaging::ImageFormat::TIFF, 1}, Case{kDestImagePNGType, imaging::ImageFormat::PNG, 2},
                        Case{kDestImageJPEGType, imaging::ImageFormat::JPEG, 2},
                        Case{kDestImageJPEG2000Type, imaging::ImageFormat::JPEG2000, 2}}) {
    SCOPED_TRACE(c.format);
    auto result = save({{kCurrentSelectedFileFormat, c.format}, {kDestinationFileName, std::string("Out-") + c.format}}, pages);
    ASSERT_EQ(result.saveErrorCode(), 0) << (result.outputError ? result.outputError->description() : "");
    auto paths = result.finalSavedPaths();
    ASSERT_EQ(paths.size(), c.files);
    std::vector<imaging::ImageProperties> read;
    // Collects two sets of properties in page order either way: pages 0 and 1 of the single TIFF,
    // or page 0 of each of the two files.
    for (const auto& p : paths)
      for (int page = 0; page < (c.files == 1 ? 2 : 1); ++page) read.push_back(*imaging::readImageProperties(p, page));
    ASSERT_EQ(read.size(), 2u);
    EXPECT_EQ(read[0].format, c.expected);
    EXPECT_EQ(read[0].pixelWidth, 120);
    EXPECT_EQ(read[0].pixelHeight, 80);
    // The tolerance is for formats that store resolution in other units. PNG holds whole pixels
    // per metre: 150 dpi is about 5905.5, so it reads back as roughly 149.99 or 150.01.
    EXPECT_NEAR(read[0].dpiWidth, 150, 0.5);
    EXPECT_EQ(read[0].orientation, 6);
    EXPECT_EQ(read[1].pixelWidth, 60);
    EXPECT_NEAR(read[1].dpiHeight, 300, 0.5);
  }
}

TEST_F(SaveTest, MultiPagePDFPagesAreSizedByResolution) {
  auto pages = writePages({testPage(300, 150, 150), testPage(200, 100, 100, 6)});
  auto result = save({{kCurrentSelectedFileFormat, kDestImagePDFType}}, pages);
  ASSERT_EQ(result.saveErrorCode(), 0);
  ASSERT_EQ(result.finalSavedPaths().size(), 1u);
  auto info = testsupport::run({"pdfinfo", "-f", "1", "-l", "2", result.finalSavedPaths()[0]});
  EXPECT_NE(info.output.find("Pages:           2"), std::string::npos) << info.output;
  // 300 by 150 pixels at 150 dpi are 2 by 1 inches, and at 72 points an inch that gives 144 by 72.
  // The second page is stored as 200 by 100, and its orientation 6 swaps the sides.
  EXPECT_NE(info.output.find("144 x 72 pts"), std::string::npos) << info.output;
  // The second page stands upright: 100 x 200 pixels at 100 dpi.
  EXPECT_NE(info.output.find("72 x 144 pts"), std::string::npos) << info.output;
}

// Four blocks of colour a page's turn cannot hide.
imaging::Image blockPage(int w, int h, int orientation) {
  // At 72 dpi a pixel is one point, so the page in the PDF has the same numbers for its size as
  // the bitmap. The pattern testPage draws is fully painted over below.
  imaging::Image image = testPage(w, h, 72, orientation);
  const std::uint8_t colours[4][3] = {{230, 20, 20}, {20, 200, 20}, {20, 20, 230}, {230, 230, 20}};
  // The colour index is 2 for the lower half plus 1 for the right half: in a 64 by 32 page, x 40
  // and y 20 give 2 + 1 = 3, the last colour. With four different corners, each turn or mirroring
  // gives a different picture.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) image.bitmap.setSample(x, y, c, colours[(y < h / 2 ? 0 : 2) + (x < w / 2 ? 0 : 1)][c]);
  return image;
}

// The mean difference of the colour samples of two bitmaps of one size.
double meanDifference(const imaging::Bitmap& a, const imaging::Bitmap& b) {
  // The loops take their bounds from the first bitmap, so the caller must make sure that the
  // second is no smaller. Both need at least three channels, which is why callers convert to RGBA
  // first; the alpha is not compared.
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      for (int c = 0; c < 3; ++c) sum += std::abs(int(a.sample(x, y, c)) - int(b.sample(x, y, c)));
  return sum / (3.0 * a.width() * a.height());
}

TEST_F(SaveTest, PDFPagesStandUprightForEveryOrientation) {
  std::vector<imaging::Image> images;
  // Page n of the document carries orientation n, so one number below serves as page, as
  // orientation and, less one, as index into the images.
  for (int orientation = 1; orientation <= 8; ++orientation) images.push_back(blockPage(64, 32, orientation));
  // Full quality instead of the default 0.85 keeps the compression error small enough for the
  // tight limits below.
  auto result = save({{kCurrentSelectedFileFormat, kDestImagePDFType}, {kPDF_ImageQualityKey, 1.0}}, writePages(images));
  ASSERT_EQ(result.saveErrorCode(), 0);
  ASSERT_EQ(result.finalSavedPaths().size(), 1u);
  for (int orientation = 1; orientation <= 8; ++orientation) {
    SCOPED_TRACE(orientation);
    // The expectation is made from the original pixels, turned by the imaging library, and not
    // from anything the save wrote.
    auto expected = imaging::applyOrientation(images[orientation - 1].bitmap, orientation);
    auto page = appkit::testing::pdfPage(result.finalSavedPaths()[0], orientation, out);
    // The sizes are asserted, not just expected, because meanDifference reads both bitmaps by the
    // size of the first.
    ASSERT_EQ(page.width(), expected->width());
    ASSERT_EQ(page.height(), expected->height());
    // JPEG at full quality blurs only the blocks' edges.
    EXPECT_LE(meanDifference(page, *expected->toRGBA8()), 6);
    // The mean says nothing about where a difference lies, so two opposite corners are checked as
    // well, red in one and blue in the other. Four pixels inwards keeps the samples away from the
    // outer edge and from the blurred borders between blocks.
    EXPECT_LE(std::abs(int(page.sample(4, 4, 0)) - int(expected->sample(4, 4, 0))), 8);
    EXPECT_LE(std::abs(int(page.sample(page.width() - 4, page.height() - 4, 2)) -
                       int(expected->sample(expected->width() - 4, expected->height() - 4, 2))), 8);
  }
}

TEST_F(SaveTest, BlackAndWhitePagesGoIntoPDFWithoutLoss) {
  imaging::Image page;
  page.bitmap = *imaging::Bitmap::create(64, 48, imaging::PixelFormat::Gray);
  // Cells of 3 by 5 pixels alternate between black and white: x 4, y 0 gives 1 + 0, so 255, and x
  // 4, y 5 gives 1 + 1, so 0. Such hard edges would show the traces of lossy compression at once.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) page.bitmap.setSample(x, y, 0, ((x / 3 + y / 5) % 2) ? 255 : 0);
  page.properties.dpiWidth = page.properties.dpiHeight = 72;
  imaging::WriteOptions bilevel;
  // The bitmap holds only 0 and 255, so writing it with one bit a pixel loses nothing and the
  // source file still equals the page in memory.
  bilevel.bilevel = true;
  ASSERT_TRUE(imaging::writeImage(in / "bw.tiff", page, bilevel));
  auto result = save({{kCurrentSelectedFileFormat, kDestImagePDFType}}, {in / "bw.tiff"});
  ASSERT_EQ(result.saveErrorCode(), 0);
  // The image the PDF holds: stored without loss, so exactly the page.
  auto list = testsupport::run({"pdfimages", "-list", result.finalSavedPaths()[0]}).output;
  // The listing names the encoding of each image, and a page stored as JPEG would show up there by
  // that word.
  EXPECT_EQ(list.find("jpeg"), std::string::npos) << list;
  ASSERT_EQ(testsupport::run({"pdfimages", "-png", result.finalSavedPaths()[0], out / "held"}).exitCode, 0);
  // pdfimages adds a number to the root name it is given, starting at 000, so this is the first
  // image in the document.
  auto held = imaging::readImage(out / "held-000.png");
  ASSERT_TRUE(held);
  ASSERT_EQ(held->bitmap.width(), 64);
  EXPECT_EQ(meanDifference(*held->bitmap.toRGBA8(), *page.bitmap.toRGBA8()), 0.0);
}

TEST_F(SaveTest, ExistingFilesAreNeverReplaced) {
  auto pages = writePages({testPage(20, 20, 72)});
  // This takes the plain name, which a save of a single page tries first. The first save then has
  // to move on to "Scan 1", and the second, finding both taken, to "Scan 2".
  testsupport::writeFile(out / "Scan.png", "precious");
  auto first = save({{kCurrentSelectedFileFormat, kDestImagePNGType}}, pages);
  auto second = save({{kCurrentSelectedFileFormat, kDestImagePNGType}}, pages);
  ASSERT_EQ(first.finalSavedPaths().size(), 1u);
  EXPECT_EQ(first.finalSavedPaths()[0], out / "Scan 1.png");
  EXPECT_EQ(second.finalSavedPaths()[0], out / "Scan 2.png");
  EXPECT_EQ(testsupport::readFile(out / "Scan.png"), "precious");
  // A name with a separator stays inside the destination.
  auto escaped = save({{kCurrentSelectedFileFormat, kDestImagePNGType}, {kDestinationFileName, "../evil"}}, pages);
  ASSERT_EQ(escaped.finalSavedPaths().size(), 1u);
  // The slash becomes an underscore, so "../evil" turns into the plain file name ".._evil.png" and
  // the parent is still the output folder.
  EXPECT_EQ(std::filesystem::path(escaped.finalSavedPaths()[0]).parent_path(), out.path());
}

TEST_F(SaveTest, FailuresReportAnErrorAndNoPaths) {
  auto pages = writePages({testPage(20, 20, 72)});
  struct Case {
    foundation::Dictionary parameters;
    std::vector<std::string> pages;
    long code;
  };
  // The first three cases are refused by the checks before any page is written. The last gets as
  // far as text recognition, whose error already belongs to the output domain and so must come
  // through with its own code, not wrapped as a failed write.
  std::vector<Case> cases = {
      {{{kCurrentSelectedFileFormat, "BMP"}}, pages, kSOMErrorUnknownFormat},
      {{{kCurrentSelectedFileFormat, kDestImagePNGType}}, {in / "missing.tiff"}, kSOMErrorUnreadableImage},
      {{{kCurrentSelectedFileFormat, kDestImagePNGType}}, {}, kSOMErrorNoImages},
      {{{kCurrentSelectedFileFormat, kDestImageTXTType}, {kTXT_OCRTextLangauge, "xx_nodata"}}, pages, kSOMErrorOCRLanguageMissing},
  };
  for (const auto& c : cases) {
    auto result = save(c.parameters, c.pages);
    EXPECT_EQ(result.saveErrorCode(), kSOMSaveFailed);
    ASSERT_TRUE(result.outputError);
    EXPECT_EQ(result.outputError->domain(), kSOMOutputErrorDomain);
    EXPECT_EQ(result.outputError->code(), c.code) << result.outputError->description();
    EXPECT_TRUE(result.finalSavedPaths().empty());
  }
  // A missing folder carries the file error of its cause, for callers that
  // tell the user why.
  auto missing = save({{kCurrentSelectedFileFormat, kDestImagePNGType}}, pages, in / "no/such/folder");
  ASSERT_TRUE(missing.outputError);
  // The folder check finds the cause, and the error is built in two layers: the framework's code
  // on top, the file error below it.
  EXPECT_EQ(missing.outputError->code(), kSOMErrorNoDestination);
  ASSERT_TRUE(missing.outputError->underlyingError());
  EXPECT_EQ(missing.outputError->underlyingError()->domain(), foundation::kCocoaErrorDomain);
  EXPECT_EQ(missing.outputError->underlyingError()->code(), foundation::kFileNoSuchFileError);
  // The path is that of the file the save would have tried first, not the folder, although the
  // folder is what was checked.
  EXPECT_EQ(missing.outputError->underlyingError()->userInfo().get(foundation::kFilePathErrorKey).stringValue(),
            in / "no/such/folder/Scan.png");
  auto controller = SOMainController::create();
  EXPECT_FALSE(controller->confirmSaveDestination(in / "no/such/folder/x.pdf", 1, true));
  EXPECT_TRUE(controller->confirmSaveDestination(out / "Chosen.pdf", 1, true));
  // The accepted path is stored as a base name without its extension, since the save adds the one
  // that belongs to the chosen format.
  EXPECT_EQ(controller->parametersDictionary().get(kDestinationFileName).stringValue(), "Chosen");
}

TEST(SOMainControllerParameters, DefaultsExtensionsAndLanguages) {
  auto controller = SOMainController::initWithUIType(0);
  EXPECT_EQ(controller->parametersDictionary().get(kCurrentSelectedFileFormat).stringValue(), kDestImagePDFType);
  EXPECT_EQ(SOMainController::getFileExtensionForFormat(kDestImageJPEG2000Type), "jp2");
  EXPECT_EQ(SOMainController::getFileExtensionForFormat(kDestImagePDF_SearchType), "pdf");
  // The variable holds a list of languages parted by colons, the preferred one first. It is
  // replaced for this scope only.
  testsupport::ScopedEnv lang("LANGUAGE", "de_DE:en");
  foundation::Dictionary p{{kRTF_OCRTextLanguageKey, "fr"}};
  SOMainController::updateParametersWithOSLangaugeForOCRFormats(p);
  // The key that was absent is filled with the first language, its region dropped, so "de_DE"
  // gives "de"; the key that already held "fr" is left alone.
  EXPECT_EQ(p.get(kTXT_OCRTextLangauge).stringValue(), "de");
  EXPECT_EQ(p.get(kRTF_OCRTextLanguageKey).stringValue(), "fr");
}

// A page of printed text at 200 dpi, drawn with Cairo.
std::string writeTextPage(const std::string& path,
                          const std::vector<std::string>& lines = {"Quick brown foxes", "scanned perfectly"}) {
  // The height follows the number of lines: two give 430 and four give 690. The last baseline is
  // at 200 + 130 * (n - 1), which leaves 100 pixels below it for descenders.
  int w = 1400, h = 170 + 130 * int(lines.size());
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, 64);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    cairo_move_to(cr, 60, 200 + 130 * double(i));
    cairo_show_text(cr, lines[i].c_str());
  }
  cairo_destroy(cr);
  // Cairo may hold back drawing, so the surface is flushed before its memory is read directly.
  cairo_surface_flush(s);
  imaging::Image image;
  image.bitmap = *imaging::Bitmap::create(w, h, imaging::PixelFormat::Gray);
  unsigned char* data = cairo_image_surface_get_data(s);
  int stride = cairo_image_surface_get_stride(s);
  // A pixel takes four bytes, and rows are stride bytes apart, which need not be the same as four
  // times the width. One colour byte is enough as the grey value because the text is black on
  // white.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.bitmap.setSample(x, y, 0, data[y * stride + 4 * x + 1]);
  // The pixel memory belongs to the surface, so this has to wait until the copy above is complete.
  cairo_surface_destroy(s);
  image.properties.dpiWidth = image.properties.dpiHeight = 200;
  EXPECT_TRUE(imaging::writeImage(path, image));
  return path;
}

TEST_F(SaveTest, RecognisedTextReachesSearchablePDFAndPlainText) {
  std::vector<std::string> pages{writeTextPage(in / "text.tiff")};
  // The language as scripts name it for the parameters.
  auto pdf = save({{kCurrentSelectedFileFormat, kDestImagePDF_SearchType}, {kPDFSearch_OCRTextLanguageKey, "ENGLISH"}}, pages);
  ASSERT_EQ(pdf.saveErrorCode(), 0) << (pdf.outputError ? pdf.outputError->description() : "");
  ASSERT_EQ(pdf.finalSavedPaths().size(), 1u);
  // The dash sends the text to standard output, where run collects it.
  auto text = testsupport::run({"pdftotext", pdf.finalSavedPaths()[0], "-"});
  EXPECT_NE(text.output.find("brown"), std::string::npos) << text.output;
  EXPECT_NE(text.output.find("scanned"), std::string::npos) << text.output;

  // No language is given for this save and the next, so they also cover the default. The three
  // results share the base name but not the extension, so none of them needs a number.
  auto txt = save({{kCurrentSelectedFileFormat, kDestImageTXTType}}, pages);
  ASSERT_EQ(txt.saveErrorCode(), 0);
  ASSERT_EQ(txt.finalSavedPaths().size(), 1u);
  std::string plain = testsupport::readFile(txt.finalSavedPaths()[0]);
  EXPECT_NE(plain.find("foxes"), std::string::npos) << plain;

  auto rtf = save({{kCurrentSelectedFileFormat, kDestImageRTFType}}, pages);
  ASSERT_EQ(rtf.saveErrorCode(), 0);
  ASSERT_EQ(rtf.finalSavedPaths().size(), 1u);
  std::string r = testsupport::readFile(rtf.finalSavedPaths()[0]);
  // An RTF file must open with this mark, so it is looked for at the very start and nowhere else.
  EXPECT_EQ(r.rfind("{\\rtf1", 0), 0u);
  EXPECT_NE(r.find("perfectly"), std::string::npos);
}

// Pages recognised side by side still come out each on its own page, in
// order: the first page has the most text, so it is recognised last.
TEST_F(SaveTest, RecognisedPagesKeepTheirOrder) {
  // The first word of each line serves as the mark of its page and is searched as a plain
  // substring. A changed text must therefore keep these words out of the other pages, even as part
  // of a longer word.
  const std::vector<std::vector<std::string>> words = {
      {"Harbour lanterns glowed", "over seven quiet boats", "while anchors rested", "beneath grey water"},
      {"Copper kettles"}, {"Marble staircase"}, {"Velvet curtains"}};
  std::vector<std::string> pages;
  for (std::size_t i = 0; i < words.size(); ++i)
    pages.push_back(writeTextPage(in / ("text" + std::to_string(i) + ".tiff"), words[i]));
  auto pdf = save({{kCurrentSelectedFileFormat, kDestImagePDF_SearchType}, {kPDFSearch_OCRTextLanguageKey, "en"}}, pages);
  ASSERT_EQ(pdf.saveErrorCode(), 0) << (pdf.outputError ? pdf.outputError->description() : "");
  ASSERT_EQ(pdf.finalSavedPaths().size(), 1u);
  auto info = testsupport::run({"pdfinfo", pdf.finalSavedPaths()[0]});
  EXPECT_NE(info.output.find("Pages:           4"), std::string::npos) << info.output;
  // Nothing of the work is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out.path()), std::filesystem::directory_iterator()), 1);
  for (std::size_t n = 0; n < words.size(); ++n) {
    SCOPED_TRACE(n + 1);
    const std::string page = std::to_string(n + 1);
    // The same number as first and last page limits the text to that one page; pdftotext counts
    // from 1, hence n + 1.
    auto text = testsupport::run({"pdftotext", "-f", page, "-l", page, pdf.finalSavedPaths()[0], "-"}).output;
    for (std::size_t other = 0; other < words.size(); ++other) {
      // The first word of every line: here on its own page only.
      for (const auto& line : words[other]) {
        const std::string word = line.substr(0, line.find(' '));
        // The comparison works both ways: a word missing from its own page fails, and so does one
        // that turns up on another page.
        EXPECT_EQ(text.find(word) != std::string::npos, other == n) << word << " in: " << text;
      }
    }
  }
}

}  // namespace

