// The scan worker's stream against hand-built byte buffers: a whole pass read
// in pieces of every size, and malformed streams that must fail, not hang
// waiting for bytes or hand out impossible records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "imagecapture/detail/sane_worker_stream.h"

using namespace imagecapture::detail;

namespace {

// Drives WorkerStreamDecoder as a reader of a pipe would: append a piece, call next until it gives
// nothing, then ask failed. Two tests encode a whole pass with the encodeWorker functions and
// compare the decoded records, one pass carrying page bytes and the other naming page files. The
// third writes its bad records by hand: raw copies a number in the host's byte order, and
// pageBytes sets a page's fields behind its tag letter. Each piece size and each bad stream gets a
// new decoder, because a failure is permanent.
template <typename T>
std::string raw(T value) {
  std::string out(sizeof(T), '\0');
  std::memcpy(out.data(), &value, sizeof(T));
  return out;
}

// Builds a page record without the encoder, so a case can hold any combination of fields. The
// order is format, last-frame flag (fixed at 1), bytes per line, pixels per line, lines, depth,
// resolution; a changed record layout must be changed here too.
std::string pageBytes(std::int32_t format, std::int32_t bpl, std::int32_t ppl, std::int32_t lines, std::int32_t depth,
                      double resolution = 100) {
  return "P" + raw(format) + raw(std::int32_t(1)) + raw(bpl) + raw(ppl) + raw(lines) + raw(depth) + raw(resolution);
}

TEST(SaneWorkerStreamTest, APassReadInAnyPiecesGivesItsRecords) {
  // The page promises 2 lines of 30 bytes but only 15 bytes follow: the decoder checks each record
  // alone, not the data against the page.
  WorkerPage page{1, 1, 30, 10, 2, 8, 150};
  std::string stream = encodeWorkerPage(page) + encodeWorkerData("abcdefghij", 10) + encodeWorkerData("klmno", 5) +
                       encodeWorkerPageEnd() + encodeWorkerStatus({WorkerStage::Read, 6, "Document feeder jammed"});
  for (std::size_t piece : {std::size_t(1), std::size_t(3), std::size_t(7), stream.size()}) {
    SCOPED_TRACE(piece);
    WorkerStreamDecoder decoder;
    std::vector<WorkerRecord> records;
    std::vector<std::string> data;  // a record's bytes live only until the next append
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      decoder.append(stream.data() + at, std::min(piece, stream.size() - at));
      // One piece can complete several records, all five when the stream comes whole, so next is
      // called until it has nothing more.
      while (auto r = decoder.next()) {
        records.push_back(*r);
        data.emplace_back(r->data.begin(), r->data.end());
      }
    }
    // Asserted, not expected: the indexing below needs all five records to exist.
    ASSERT_FALSE(decoder.failed()) << decoder.problem();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[0].tag, WorkerTag::Page);
    EXPECT_EQ(records[0].page.bytesPerLine, 30);
    EXPECT_EQ(records[0].page.lines, 2);
    EXPECT_DOUBLE_EQ(records[0].page.resolution, 150);
    EXPECT_EQ(data[1], "abcdefghij");
    EXPECT_EQ(data[2], "klmno");
    EXPECT_EQ(records[3].tag, WorkerTag::PageEnd);
    EXPECT_EQ(records[4].tag, WorkerTag::Status);
    EXPECT_EQ(records[4].status.stage, WorkerStage::Read);
    EXPECT_EQ(records[4].status.status, 6);
    EXPECT_EQ(records[4].status.text, "Document feeder jammed");
  }
}

TEST(SaneWorkerStreamTest, APassOfPageFilesNamesEachFile) {
  WorkerPage page{1, 1, 30, 10, 40, 8, 300};
  // With page files no PageEnd is sent; FileDone closes the page.
  std::string stream = encodeWorkerPage(page) + encodeWorkerFile(WorkerTag::FileBegun, "/tmp/s/Scan 1.tiff") +
                       encodeWorkerRows(20) + encodeWorkerRows(40) +
                       encodeWorkerFile(WorkerTag::FileDone, "/tmp/s/Scan 1.tiff") +
                       encodeWorkerStatus({WorkerStage::Write, 28, "No space left on device"});
  for (std::size_t piece : {std::size_t(1), std::size_t(5), stream.size()}) {
    SCOPED_TRACE(piece);
    WorkerStreamDecoder decoder;
    std::vector<WorkerRecord> records;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      decoder.append(stream.data() + at, std::min(piece, stream.size() - at));
      while (auto r = decoder.next()) records.push_back(*r);
    }
    ASSERT_FALSE(decoder.failed()) << decoder.problem();
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[1].tag, WorkerTag::FileBegun);
    EXPECT_EQ(records[1].path, "/tmp/s/Scan 1.tiff");
    // Row reports are running totals, not increments: 20 and then 40 means 40 rows written.
    EXPECT_EQ(records[3].rows, 40);
    EXPECT_EQ(records[4].tag, WorkerTag::FileDone);
    EXPECT_EQ(records[5].status.stage, WorkerStage::Write);
    EXPECT_EQ(records[5].status.status, 28);
  }
}

TEST(SaneWorkerStreamTest, MalformedStreamsFail) {
  struct Case {
    const char* what;
    std::string bytes;
  };
  // Where a length is bad, only the header is given, so the decoder must refuse on the length
  // itself; waiting for the body would leave failed false. The short lines miss by one byte: 10
  // pixels of 3 samples need 30 bytes and get 29, and 9 one-bit pixels need 2 and get 1. The name
  // with a NUL passes its length explicitly, since the literal would otherwise end at the NUL.
  const Case cases[] = {
      {"text instead of records", "--device test:0\n"},
      {"an empty chunk", "D" + raw(std::uint32_t(0))},
      {"a chunk over the limit", "D" + raw(std::uint32_t(kMaxWorkerChunk + 1))},
      {"a huge chunk length", "D" + raw(std::uint32_t(0xFFFFFFFF))},
      {"a status text over the limit", "S" + raw(std::int32_t(0)) + raw(std::int32_t(0)) + raw(std::uint32_t(1 << 30))},
      {"an unknown stage", "S" + raw(std::int32_t(9)) + raw(std::int32_t(0)) + raw(std::uint32_t(0))},
      {"a negative status", "S" + raw(std::int32_t(0)) + raw(std::int32_t(-1)) + raw(std::uint32_t(0))},
      {"no pixels", pageBytes(0, 10, 0, 1, 8)},
      {"no line length", pageBytes(0, 0, 10, 1, 8)},
      {"lines shorter than their pixels", pageBytes(1, 29, 10, 1, 8)},
      {"line art lines too short", pageBytes(0, 1, 9, 1, 1)},
      {"a depth of 32", pageBytes(0, 40, 10, 1, 32)},
      {"an unknown frame", pageBytes(7, 10, 10, 1, 8)},
      {"lines below -1", pageBytes(0, 10, 10, -2, 8)},
      {"a resolution that is not a number", pageBytes(0, 10, 10, 1, 8, std::nan(""))},
      {"an empty file name", "B" + raw(std::uint32_t(0))},
      {"a file name over the limit", "F" + raw(std::uint32_t(kMaxWorkerPath + 1))},
      {"a file name with a NUL", "B" + raw(std::uint32_t(3)) + std::string("a\0b", 3)},
      {"a negative row count", "R" + raw(std::int32_t(-5))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorkerStreamDecoder decoder;
    decoder.append(c.bytes.data(), c.bytes.size());
    // An incomplete record also makes next return nothing; only failed tells a refusal from a wait
    // for more bytes.
    EXPECT_FALSE(decoder.next());
    EXPECT_TRUE(decoder.failed());
    // Failed for good: a valid record after it is not read.
    std::string end = encodeWorkerPageEnd();
    decoder.append(end.data(), end.size());
    EXPECT_FALSE(decoder.next());
  }
  // A line-art page of unknown length whose line holds its pixels is fine.
  WorkerStreamDecoder decoder;
  // Differs from the refused line-art case in having 2 bytes for its 9 pixels, and its -1 is the
  // lowest line count accepted.
  std::string ok = pageBytes(0, 2, 9, -1, 1);
  decoder.append(ok.data(), ok.size());
  EXPECT_TRUE(decoder.next());
  EXPECT_FALSE(decoder.failed());
}

}  // namespace
