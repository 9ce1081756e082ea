// Input and output streams over memory, files and descriptors, their events
// on a run loop, and file handles.
#include "foundation/stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "foundation/run_loop.h"
#include "testsupport/testsupport.h"

using foundation::InputStream;
using foundation::OutputStream;
using foundation::StreamEvent;
using foundation::StreamStatus;

// Drives the streams and file handles and checks them mainly by byte counts: a read gives the
// number of bytes delivered, 0 at the end and -1 while the stream is not open. Sources and targets
// are memory, temporary files and pipes. For events, a test sets a delegate, schedules the stream
// on the current run loop, opens it and then runs the loop by hand. The delegate reads inside its
// handler, which is what moves the stream on to the next event.
TEST(Stream, MemoryInputReadsToTheEnd) {
  auto in = InputStream::inputStreamWithData({1, 2, 3, 4, 5});
  std::uint8_t buffer[4];
  EXPECT_EQ(in->read(buffer, 4), -1);  // not open
  in->open();
  EXPECT_TRUE(in->hasBytesAvailable());
  EXPECT_EQ(in->read(buffer, 4), 4);
  // Five bytes through a buffer of four come as 4 and then 1. The second read overwrites only
  // buffer[0] and already leaves the stream at its end, so the third gives 0.
  EXPECT_EQ(in->read(buffer, 4), 1);
  EXPECT_EQ(buffer[0], 5);
  EXPECT_EQ(in->streamStatus(), StreamStatus::AtEnd);
  EXPECT_EQ(in->read(buffer, 4), 0);
  EXPECT_FALSE(in->hasBytesAvailable());
  in->close();
  EXPECT_EQ(in->read(buffer, 4), -1);
}

TEST(Stream, FilesAndDescriptors) {
  testsupport::TempDir dir;
  auto out = OutputStream::outputStreamToFileAtPath(dir / "f", false);
  out->open();
  const std::uint8_t text[] = {'h', 'e', 'l', 'l', 'o'};
  EXPECT_EQ(out->write(text, 5), 5);
  out->close();
  auto in = InputStream::inputStreamWithFileAtPath(dir / "f");
  // The start offset is set before open. Skipping one byte of "hello" leaves "ello", hence the 4
  // below.
  in->setPropertyForKey(foundation::Value(1), foundation::kStreamFileCurrentOffsetKey);
  in->open();
  std::uint8_t buffer[16];
  EXPECT_EQ(in->read(buffer, sizeof buffer), 4);
  EXPECT_EQ(in->read(buffer, sizeof buffer), 0);

  auto missing = InputStream::inputStreamWithFileAtPath(dir / "none");
  missing->open();
  // open() returns nothing to check here; a failure shows in the status, with the errno value as
  // the error's code.
  EXPECT_EQ(missing->streamStatus(), StreamStatus::Error);
  ASSERT_TRUE(missing->streamError());
  EXPECT_EQ(missing->streamError()->code(), ENOENT);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  auto pipeOut = OutputStream::outputStreamWithFileDescriptor(fds[1]);
  auto pipeIn = InputStream::inputStreamWithFileDescriptor(fds[0]);
  pipeOut->open();
  pipeIn->open();
  EXPECT_EQ(pipeOut->write(text, 5), 5);
  // A pipe reports its end only once its write end is closed. The five bytes already written stay
  // readable, so the reads give 2, then 3, then 0.
  close(fds[1]);
  EXPECT_EQ(pipeIn->read(buffer, 2), 2);  // one read, what was asked
  EXPECT_EQ(pipeIn->read(buffer, sizeof buffer), 3);
  EXPECT_EQ(pipeIn->read(buffer, sizeof buffer), 0);
  close(fds[0]);

  auto memory = OutputStream::outputStreamToMemory();
  memory->open();
  memory->write(text, 2);
  memory->write(text, 1);
  // Separate writes are appended: "he" and then "h" make "heh".
  EXPECT_EQ(*memory->propertyForKey(foundation::kStreamDataWrittenToMemoryStreamKey).data(),
            (foundation::Data{'h', 'e', 'h'}));
}

TEST(Stream, TellsItsDelegateOnTheRunLoop) {
  struct Reader : foundation::StreamDelegate {
    std::vector<StreamEvent> events;
    void streamHandleEvent(foundation::Stream& stream, StreamEvent event) override {
      events.push_back(event);
      if (event == StreamEvent::HasBytesAvailable) {
        std::uint8_t b[2];
        // Taking two bytes per event splits the three bytes into 2 and 1, so the delegate hears
        // HasBytesAvailable twice before the end.
        static_cast<InputStream&>(stream).read(b, 2);
      }
    }
  };
  auto reader = std::make_shared<Reader>();
  auto in = InputStream::inputStreamWithData({1, 2, 3});
  in->setDelegate(reader);
  in->scheduleInRunLoop(foundation::RunLoop::current(), foundation::kDefaultRunLoopMode);
  in->open();
  auto loop = foundation::RunLoop::current();
  // Four events are expected, so ten passes are more than enough, and the spare ones show that
  // nothing further is told after the end. A limit date of now keeps a pass with nothing to do
  // from waiting.
  for (int i = 0; i < 10; ++i) loop->runMode(foundation::kDefaultRunLoopMode, foundation::Date::now(), true);
  EXPECT_EQ(reader->events, (std::vector<StreamEvent>{StreamEvent::OpenCompleted, StreamEvent::HasBytesAvailable,
                                                      StreamEvent::HasBytesAvailable, StreamEvent::EndEncountered}));
}

TEST(Stream, FileHandlesReadAndWriteWhole) {
  testsupport::TempDir dir;
  foundation::Error error;
  auto w = foundation::FileHandle::fileHandleForWritingAtPath(dir / "h", &error);
  ASSERT_TRUE(w);
  // The write must store all 100000 bytes in one call. The reads below share one file position: 10
  // bytes first, then the remaining 99990.
  EXPECT_TRUE(w->writeData(foundation::Data(100000, 7)));
  w->closeFile();
  auto r = foundation::FileHandle::fileHandleForReadingAtPath(dir / "h");
  EXPECT_EQ(r->readDataOfLength(10)->size(), 10u);
  EXPECT_EQ(r->readDataToEndOfFile()->size(), 99990u);
  EXPECT_FALSE(foundation::FileHandle::fileHandleForReadingAtPath(dir / "none", &error));
  EXPECT_EQ(error.code(), ENOENT);
}

TEST(Stream, APipeStreamTellsWhenBytesArrive) {
  struct Reader : foundation::StreamDelegate {
    std::string received;
    bool ended = false;
    void streamHandleEvent(foundation::Stream& stream, StreamEvent event) override {
      if (event == StreamEvent::HasBytesAvailable) {
        std::uint8_t b[64];
        ssize_t n = static_cast<InputStream&>(stream).read(b, sizeof b);
        // read can also give 0 or -1, and -1 cast to size_t would be a huge length, so only
        // positive counts are appended.
        if (n > 0) received.append(reinterpret_cast<char*>(b), static_cast<std::size_t>(n));
      }
      if (event == StreamEvent::EndEncountered) ended = true;
    }
  };
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  auto reader = std::make_shared<Reader>();
  auto in = InputStream::inputStreamWithFileDescriptor(fds[0]);
  in->setDelegate(reader);
  auto loop = foundation::RunLoop::current();
  in->scheduleInRunLoop(loop, foundation::kDefaultRunLoopMode);
  in->open();
  // Nothing to read yet: the loop waits rather than telling.
  loop->runMode(foundation::kDefaultRunLoopMode, foundation::Date::now().addingTimeInterval(0.05));
  EXPECT_TRUE(reader->received.empty());
  // The pause makes the two parts likely to arrive in separate passes, and closing the write end
  // is what produces EndEncountered. The thread touches only the descriptor; the delegate runs on
  // the test's own thread, so the reader needs no lock.
  std::thread writer([&] {
    (void)!write(fds[1], "one ", 4);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    (void)!write(fds[1], "two", 3);
    close(fds[1]);
  });
  // Each pass already waits up to 0.05 seconds for input, so the polling pause is zero. The five
  // seconds only bound a run that never ends.
  testsupport::waitUntil(
      [&] {
        loop->runMode(foundation::kDefaultRunLoopMode, foundation::Date::now().addingTimeInterval(0.05), true);
        return reader->ended;
      },
      std::chrono::seconds(5), std::chrono::milliseconds(0));
  writer.join();
  EXPECT_EQ(reader->received, "one two");
  EXPECT_TRUE(reader->ended);
  // The stream leaves the loop before its descriptor is closed, so the loop does not go on
  // watching a number that the system may hand out again.
  in->removeFromRunLoop(loop, foundation::kDefaultRunLoopMode);
  close(fds[0]);
}
