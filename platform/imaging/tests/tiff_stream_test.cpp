// TIFF pages written and read a few rows at a time: the same pixels and
// properties as whole-image writing, pages that end early, files that appear
// only when complete, and the layouts the strip reader leaves to readImage.
#include "imaging/tiff_stream.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <filesystem>

#include "imaging/errors.h"
#include "test_images.h"

using namespace imaging;

namespace {

// Drives TiffPageWriter and TiffPageReader through their call order and checks the results with
// readImage, readAllPages and libtiff itself. A writer goes through create, then beginPage,
// writeRows and endPage for each page, and finally close, which makes the file appear under its
// name. writePages() stops short of close so that a test can look at the folder first. names()
// lists that folder, which exposes any temporary file left behind.
class TiffStream : public imaging::test::TempFolder {
 protected:
  // Writes the bitmaps as pages, handing rows over in uneven chunks.
  std::unique_ptr<TiffPageWriter> writePages(const std::string& file, const std::vector<Bitmap>& pages,
                                             const WriteOptions& options, std::size_t count) {
    auto writer = TiffPageWriter::create(file, options);
    // ASSERT cannot be used in a function that returns a value, hence the check by hand on the
    // next line.
    EXPECT_TRUE(writer);
    if (!writer) return nullptr;
    for (std::size_t i = 0; i < pages.size(); ++i) {
      const Bitmap& b = pages[i];
      ImageProperties props;
      props.dpiWidth = props.dpiHeight = 300;
      // Pages get orientations 2, 3 and so on, which differ from the default 1 and from each
      // other, so a lost or swapped tag is noticed.
      props.orientation = int(i) + 2;
      foundation::Error error;
      EXPECT_TRUE(writer->beginPage({b.width(), b.height(), b.format(), b.bitsPerComponent()}, props, i, count, &error))
          << error.description();
      // Chunks grow 1, 2, 3, 4, 5 and start over, so chunk ends do not keep step with strip ends.
      // The increment must add the old step before changing it. A page of 9 rows goes out as 1, 2,
      // 3 and 3.
      for (int y = 0, step = 1; y < b.height(); y += step, step = step % 5 + 1) {
        int n = std::min(step, b.height() - y);
        EXPECT_TRUE(writer->writeRows(b.row(y), n, b.stride(), &error)) << error.description();
      }
      EXPECT_TRUE(writer->endPage(&error)) << error.description();
    }
    return writer;
  }

  // The directory order is unspecified, so callers compare a single name or just the count.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(folder_)) out.push_back(e.path().filename().string());
    return out;
  }
};

TEST_F(TiffStream, PagesReadBackAsWritten) {
  struct Case {
    PixelFormat format;
    int bits;
    TiffCompression compression;
  };
  const Case cases[] = {{PixelFormat::RGB, 8, TiffCompression::None},
                        {PixelFormat::RGB, 8, TiffCompression::LZW},
                        {PixelFormat::Gray, 16, TiffCompression::Deflate},
                        {PixelFormat::RGBA, 8, TiffCompression::LZW}};
  for (const auto& c : cases) {
    // Names the failing case, as the assertions below are shared by all of them.
    SCOPED_TRACE(testing::Message() << int(c.format) << "/" << c.bits << "/" << int(c.compression));
    // The two pages differ in size, so a page read in place of the other cannot pass.
    std::vector<Bitmap> pages{test::pattern(37, 41, c.format, c.bits, false),
                              test::pattern(20, 9, c.format, c.bits, false)};
    std::string file = path("pages.tiff");
    WriteOptions options;
    options.tiffCompression = c.compression;
    options.durable = false;
    auto writer = writePages(file, pages, options, 0);
    ASSERT_TRUE(writer);
    EXPECT_FALSE(std::filesystem::exists(file)) << "visible before it is complete";
    foundation::Error error;
    ASSERT_TRUE(writer->close(&error)) << error.description();
    // Destroys the writer before the folder is listed, so the check also covers what its
    // destructor leaves.
    writer.reset();
    EXPECT_EQ(names(), std::vector<std::string>{"pages.tiff"});

    auto all = readAllPages(file);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
      EXPECT_TRUE((*all)[i].bitmap == pages[i]) << "page " << i;
      EXPECT_EQ((*all)[i].properties.orientation, int(i) + 2);
      EXPECT_EQ((*all)[i].properties.dpiWidth, 300);
      // The strip reader gives the same rows.
      auto reader = TiffPageReader::open(file, i, &error);
      ASSERT_TRUE(reader) << error.description();
      EXPECT_EQ(reader->layout(), (RowLayout{pages[i].width(), pages[i].height(), c.format, c.bits}));
      EXPECT_EQ(reader->properties().orientation, int(i) + 2);
      auto back = Bitmap::create(pages[i].width(), pages[i].height(), c.format, c.bits);
      // Reading 3 rows and then the rest shows that the reader keeps its position between calls,
      // even when a call ends inside a strip.
      ASSERT_TRUE(reader->readRows(back->data(), 3, 0, &error)) << error.description();
      ASSERT_TRUE(reader->readRows(back->row(3), back->height() - 3, 0, &error)) << error.description();
      EXPECT_TRUE(*back == pages[i]);
      // Once the page is used up, another row is an error and not a silent success.
      EXPECT_FALSE(reader->readRows(back->data(), 1, 0, &error)) << "no rows are left";
    }
    // The next case reuses the name, and its check that the file is not yet visible would
    // otherwise find this one.
    std::filesystem::remove(file);
  }
}

TEST_F(TiffStream, APageThatEndsEarlyIsAsLongAsItsRows) {
  Bitmap full = test::pattern(50, 3000, PixelFormat::RGB, 8, false);  // several strips
  std::string file = path("short.tiff");
  auto writer = TiffPageWriter::create(file, {});
  ASSERT_TRUE(writer);
  // The height given here is an upper limit: endPage settles the real length.
  ASSERT_TRUE(writer->beginPage({50, 3000, PixelFormat::RGB, 8}, {}));
  ASSERT_TRUE(writer->writeRows(full.data(), 1234));
  // The rows stop partway through the third strip, so the unfinished strip has to be written out
  // here.
  ASSERT_TRUE(writer->endPage());
  ASSERT_TRUE(writer->close());

  auto image = readImage(file);
  ASSERT_TRUE(image);
  ASSERT_EQ(image->bitmap.height(), 1234);
  // Samples every 97th row, which touches each strip several times. Comparing rowBytes() leaves
  // out any padding after the pixels.
  for (int y = 0; y < 1234; y += 97) EXPECT_EQ(std::memcmp(image->bitmap.row(y), full.row(y), full.rowBytes()), 0);
  // libtiff itself takes the file without complaint.
  TIFFSetErrorHandler(nullptr);
  TIFF* tif = TIFFOpen(file.c_str(), "r");
  ASSERT_NE(tif, nullptr);
  std::uint32_t length = 0;
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
  EXPECT_EQ(length, 1234u);
  // 1234 rows come to three strips, where the 3000 announced would have taken seven. The strip
  // tables must shrink along with the length.
  EXPECT_EQ(TIFFNumberOfStrips(tif), (1234u + 436) / 437);  // 64 KiB strips of 150-byte rows
  TIFFClose(tif);
}

TEST_F(TiffStream, LargePagesCompressedInParallelAreLibtiffsOwnStrips) {
  // Large enough to be compressed strip by strip on several threads.
  Bitmap b = test::pattern(1400, 1100, PixelFormat::RGB, 8, true);
  WriteOptions options;
  std::string ours = path("ours.tiff"), theirs = path("theirs.tiff");
  // The options are still the defaults here; the strip comparison below relies on them meaning LZW
  // with horizontal prediction.
  ASSERT_TRUE(writeImage(ours, {b, {}}, options));
  auto back = readImage(ours);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->bitmap == b);
  // Deflate is checked by its pixels alone; the byte comparison covers the LZW file.
  options.tiffCompression = TiffCompression::Deflate;
  ASSERT_TRUE(writeImage(path("deflate.tiff"), {b, {}}, options));
  back = readImage(path("deflate.tiff"));
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->bitmap == b);

  // LZW codes each strip afresh: libtiff alone, one row after another, writes
  // the very same strips.
  TIFF* tif = TIFFOpen(theirs.c_str(), "w");
  ASSERT_NE(tif, nullptr);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, 1400);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, 1100);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
  // Has to match the strip height that writeImage picks, or the strips cannot be equal. 65536 /
  // 4200 gives 15 rows, so 1100 rows make 74 strips, the last with 5 rows.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 65536 / (1400 * 3));
  std::vector<std::uint8_t> row(b.rowBytes());
  for (int y = 0; y < 1100; ++y) {
    // libtiff applies horizontal prediction in place in the caller's buffer, so it gets a copy and
    // the bitmap stays unchanged.
    std::memcpy(row.data(), b.row(y), row.size());
    ASSERT_GE(TIFFWriteScanline(tif, row.data(), y, 0), 0);
  }
  TIFFClose(tif);
  TIFF* a = TIFFOpen(ours.c_str(), "r");
  TIFF* c = TIFFOpen(theirs.c_str(), "r");
  ASSERT_TRUE(a && c);
  ASSERT_EQ(TIFFNumberOfStrips(a), TIFFNumberOfStrips(c));
  // A strip holds at most 15 * 4200 = 63000 bytes before compression, so 1 MiB leaves ample room.
  std::vector<std::uint8_t> sa(1 << 20), sc(1 << 20);
  for (std::uint32_t i = 0; i < TIFFNumberOfStrips(a); ++i) {
    // Raw reads return the compressed bytes undecoded. Equal pixels are not enough here; the
    // encoded data must match too.
    tmsize_t na = TIFFReadRawStrip(a, i, sa.data(), tmsize_t(sa.size()));
    tmsize_t nc = TIFFReadRawStrip(c, i, sc.data(), tmsize_t(sc.size()));
    ASSERT_EQ(na, nc) << "strip " << i;
    ASSERT_EQ(std::memcmp(sa.data(), sc.data(), std::size_t(na)), 0) << "strip " << i;
  }
  TIFFClose(a);
  TIFFClose(c);
}

TEST_F(TiffStream, RefusalsLeaveNothingBehind) {
  Bitmap b = test::pattern(8, 8, PixelFormat::Gray, 8, false);
  std::string file = path("page.tiff");
  {
    // Dropped without close: no file, no temporary file.
    auto writer = TiffPageWriter::create(file, {});
    ASSERT_TRUE(writer->beginPage({8, 8, PixelFormat::Gray, 8}, {}));
    ASSERT_TRUE(writer->writeRows(b.data(), 8));
    foundation::Error error;
    // The page already has its 8 rows, so a ninth is refused.
    EXPECT_FALSE(writer->writeRows(b.data(), 1, 0, &error)) << "a row past the page's height";
    EXPECT_FALSE(writer->close(&error)) << "a page is still open";
  }
  // The writer's destructor ran at the end of the block above, so its temporary file must be gone
  // by now.
  EXPECT_TRUE(names().empty());

  ASSERT_TRUE(writeImage(file, {b, {}}));
  WriteOptions keep;
  keep.overwrite = false;
  foundation::Error error;
  // With overwrite off, an existing target is refused at create, before any row is written.
  EXPECT_FALSE(TiffPageWriter::create(file, keep, &error));
  EXPECT_EQ(error.code(), kImagingFileError);
  ASSERT_TRUE(error.underlyingError());
  // The outer code says that a file operation failed; the errno below it says why.
  EXPECT_EQ(error.underlyingError()->code(), EEXIST);
  // One made while the page was written is not replaced either.
  auto writer = TiffPageWriter::create(path("late.tiff"), keep);
  ASSERT_TRUE(writer);
  ASSERT_TRUE(writer->beginPage({8, 8, PixelFormat::Gray, 8}, {}));
  ASSERT_TRUE(writer->writeRows(b.data(), 8));
  ASSERT_TRUE(writer->endPage());
  // Takes the name between endPage and close. Close must therefore refuse an existing file by
  // itself and not rely on the check at create.
  std::filesystem::copy_file(file, path("late.tiff"));
  EXPECT_FALSE(writer->close(&error));
  ASSERT_TRUE(error.underlyingError());
  EXPECT_EQ(error.underlyingError()->code(), EEXIST);
  // Drops the writer so that its temporary file is gone before counting. The two names left are
  // page.tiff and the copied late.tiff.
  writer.reset();
  EXPECT_EQ(names().size(), 2u);

  // A folder that does not exist: the POSIX cause travels below.
  EXPECT_FALSE(TiffPageWriter::create(path("missing/page.tiff"), {}, &error));
  ASSERT_TRUE(error.underlyingError());
  EXPECT_EQ(error.underlyingError()->code(), ENOENT);
}

TEST_F(TiffStream, ReaderTakesStripsAndLeavesOtherLayoutsToReadImage) {
  foundation::Error error;
  // Bilevel pages read as 8-bit gray.
  Bitmap gray = test::pattern(30, 12, PixelFormat::Gray, 8, false);
  WriteOptions bilevel;
  bilevel.bilevel = true;
  ASSERT_TRUE(writeImage(path("bw.tiff"), {gray, {}}, bilevel));
  auto reader = TiffPageReader::open(path("bw.tiff"), 0, &error);
  ASSERT_TRUE(reader) << error.description();
  EXPECT_EQ(reader->layout(), (RowLayout{30, 12, PixelFormat::Gray, 8}));
  std::vector<std::uint8_t> rows(30 * 12);
  ASSERT_TRUE(reader->readRows(rows.data(), 12));
  // The noise is cut at the middle: 127 becomes 0 and 128 becomes 255.
  for (int i = 0; i < 30 * 12; ++i) ASSERT_EQ(rows[i], gray.data()[i] < 128 ? 0 : 255) << i;

  // JPEG-compressed colour and tiles are read whole.
  WriteOptions jpeg;
  jpeg.tiffCompression = TiffCompression::JPEG;
  ASSERT_TRUE(writeImage(path("jpeg.tiff"), {test::pattern(32, 32, PixelFormat::RGB, 8, true), {}}, jpeg));
  EXPECT_FALSE(TiffPageReader::open(path("jpeg.tiff"), 0, &error));
  // This code tells a caller to fall back to readImage, which takes the same file.
  EXPECT_EQ(error.code(), kImagingUnsupportedError);
  EXPECT_TRUE(readImage(path("jpeg.tiff")));

  // Pages count from 0, so 1 is past the end of this one-page file. The error names the page,
  // although the compression would be refused as well.
  EXPECT_FALSE(TiffPageReader::open(path("jpeg.tiff"), 1, &error));
  EXPECT_EQ(error.code(), kImagingPageOutOfRangeError);
}

// Orientation 6 stands for a quarter turn, yet the bitmap must stay 16x10 with the same samples:
// the tag changes, the pixels do not.
TEST_F(TiffStream, OrientationChangesInPlace) {
  Bitmap b = test::pattern(16, 10, PixelFormat::RGB, 8, false);
  std::string file = path("page.tiff");
  ImageProperties props;
  props.dpiWidth = props.dpiHeight = 150;
  ASSERT_TRUE(writeImage(file, {b, props}));
  foundation::Error error;
  ASSERT_TRUE(setTiffOrientation(file, 6, 0, &error)) << error.description();
  auto image = readImage(file);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->properties.orientation, 6);
  // The resolution differs from the 300 used elsewhere and must survive the rewrite of the tag.
  EXPECT_EQ(image->properties.dpiWidth, 150);
  EXPECT_TRUE(image->bitmap == b);
  // A missing file is reported as a failure.
  EXPECT_FALSE(setTiffOrientation(path("none.tiff"), 6, 0, &error));
}

}  // namespace
