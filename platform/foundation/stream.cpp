// Input and output streams over memory, files and descriptors, and file
// handles.
#include "foundation/stream.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "foundation/run_loop.h"
#include "foundation/run_loop_source.h"

namespace foundation {

// Streams over memory, files and descriptors report to a delegate through run loops, and file
// handles offer plain transfers beside them. open() posts the completion and then the readiness
// event, and a successful read or write posts the next event, which drives the delegate step by
// step. postEvent() queues an event on the first scheduled loop that accepts it and merges
// repeats, but leaves the readiness of a caller's descriptor to a source watching it. Both routes
// end in deliver(). No lock guards the status or the schedule, so calls and deliveries should
// share one thread.
struct Stream::Schedule {
  std::vector<std::pair<std::weak_ptr<RunLoop>, std::string>> entries;
  unsigned pending = 0;  // events posted and not yet delivered
  // For streams that wait on a descriptor: the source watching it, on the
  // first run loop scheduled.
  std::shared_ptr<RunLoopSource> source;
  std::weak_ptr<RunLoop> sourceLoop;
};

Stream::~Stream() {
  // Takes the source out of its run loop, which would otherwise go on watching the descriptor
  // after the stream is gone.
  if (schedule_ && schedule_->source) schedule_->source->invalidate();
}

void Stream::open() {
  // Only a stream that was never opened passes, so a closed or failed one cannot be opened again.
  if (status_ != StreamStatus::NotOpen) return;
  setStreamStatus(StreamStatus::Open);
  postEvent(StreamEvent::OpenCompleted);
  postEvent(readinessEvent());
}

void Stream::close() {
  if (status_ == StreamStatus::Closed) return;
  // Closing posts no event, and deliver() drops those still queued.
  setStreamStatus(StreamStatus::Closed);
}

StreamStatus Stream::streamStatus() const { return status_; }
std::optional<Error> Stream::streamError() const { return error_; }
std::shared_ptr<StreamDelegate> Stream::delegate() const { return delegate_.lock(); }
void Stream::setDelegate(std::weak_ptr<StreamDelegate> delegate) { delegate_ = std::move(delegate); }

Value Stream::propertyForKey(const std::string& key) const {
  for (auto& [k, v] : properties_)
    if (k == key) return v;
  return Value();
}

bool Stream::setPropertyForKey(const Value& value, const std::string& key) {
  for (auto& [k, v] : properties_)
    if (k == key) {
      v = value;
      return true;
    }
  properties_.emplace_back(key, value);
  return true;
}

void Stream::scheduleInRunLoop(const std::shared_ptr<RunLoop>& runLoop, const std::string& mode) {
  if (!runLoop) return;
  if (!schedule_) schedule_ = std::make_shared<Schedule>();
  // Scheduling twice in the same loop and mode changes nothing.
  for (auto& [loop, m] : schedule_->entries)
    if (loop.lock() == runLoop && m == mode) return;
  schedule_->entries.emplace_back(runLoop, mode);
  int fd = readinessDescriptor();
  // A negative descriptor means there is nothing to wait on, as for a stream over a file path;
  // postEvent() then queues readiness at once.
  if (fd < 0) return;
  if (!schedule_->source) {
    // Paused until the stream is open and a readiness event is due.
    std::weak_ptr<Stream> self = weak_from_this();
    // The callback holds the stream weakly because the stream owns the schedule, the schedule the
    // source and the source the callback; a strong pointer would close the circle and nothing
    // would be freed.
    schedule_->source = RunLoopSource::createForDescriptor(fd, DescriptorEvents::None, [self](DescriptorEvents) {
      auto stream = self.lock();
      if (!stream || !stream->schedule_ || !stream->schedule_->source) return;
      // Level-triggered: quiet until the delegate has read or written.
      stream->schedule_->source->setDescriptorEvents(DescriptorEvents::None);
      // Must follow the pause above: a read or write by the delegate in this call posts readiness
      // again and so resumes the watch, which a later pause would switch off.
      stream->deliver(stream->readinessEvent());
    });
    schedule_->sourceLoop = runLoop;
  }
  // A descriptor source belongs to one loop only, so scheduling on a second loop adds an entry but
  // does not watch the descriptor there.
  if (schedule_->sourceLoop.lock() == runLoop) runLoop->addSource(schedule_->source, mode);
}

void Stream::removeFromRunLoop(const std::shared_ptr<RunLoop>& runLoop, const std::string& mode) {
  if (!schedule_) return;
  auto& e = schedule_->entries;
  e.erase(std::remove_if(e.begin(), e.end(),
                         [&](auto& entry) { return entry.first.lock() == runLoop && entry.second == mode; }),
          e.end());
  if (schedule_->source && schedule_->sourceLoop.lock() == runLoop) {
    runLoop->removeSource(schedule_->source, mode);
    // The source is given up only with the last mode of its loop. Scheduled in modes A and B,
    // removing A keeps it for B.
    bool stillThere = false;
    for (auto& [loop, m] : e) stillThere = stillThere || loop.lock() == runLoop;
    if (!stillThere) {
      schedule_->source->invalidate();
      schedule_->source.reset();
    }
  }
}

void Stream::setStreamStatus(StreamStatus status) { status_ = status; }

void Stream::failWithError(Error error) {
  // Error and status are set before the event is posted, so the delegate finds both when it is
  // told.
  error_ = std::move(error);
  status_ = StreamStatus::Error;
  postEvent(StreamEvent::ErrorOccurred);
}

void Stream::postEvent(StreamEvent event) {
  // An event posted without a delegate or a schedule is dropped, not kept for later. Both must be
  // in place before open() for OpenCompleted to arrive.
  if (event == StreamEvent::None || !deliversEvents() || !schedule_ || delegate_.expired()) return;
  if (schedule_->source && event == readinessEvent()) {
    // Told when the descriptor is ready, not at once.
    schedule_->source->setDescriptorEvents(event == StreamEvent::HasBytesAvailable ? DescriptorEvents::Readable
                                                                                   : DescriptorEvents::Writable);
    return;
  }
  unsigned bit = static_cast<unsigned>(event);
  // An event still waiting for delivery is not queued again: two reads in a row before the loop
  // runs give one HasBytesAvailable.
  if (schedule_->pending & bit) return;
  // The first scheduled run loop that still runs delivers, in every mode the
  // stream is scheduled in there.
  for (auto& [weakLoop, mode] : schedule_->entries) {
    auto loop = weakLoop.lock();
    if (!loop) continue;
    RunLoopModes modes;
    for (auto& [other, m] : schedule_->entries)
      if (other.lock() == loop) modes.push_back(m);
    // Weak pointers let the stream go away while the event is queued; the delivery then does
    // nothing.
    std::weak_ptr<Stream> self = weak_from_this();
    std::weak_ptr<Schedule> schedule = schedule_;
    if (loop->perform(
            [self, schedule, event, bit] {
              // Cleared before delivery, so that a read or write inside the delegate can queue the
              // same event again. Cleared afterwards, that post would be swallowed and the stream
              // would stall.
              if (auto s = schedule.lock()) s->pending &= ~bit;
              if (auto stream = self.lock()) stream->deliver(event);
            },
            modes)) {
      // Marked only once a loop has accepted the event. After a refusal the next entry is tried,
      // and if none accepts, the event is not delivered.
      schedule_->pending |= bit;
      return;
    }
  }
}

void Stream::deliver(StreamEvent event) {
  // Catches events that were queued before close(). A failed stream still gets through, or
  // ErrorOccurred would never arrive.
  if (status_ == StreamStatus::Closed) return;
  // The locked pointer keeps the delegate alive for the length of the call.
  if (auto d = delegate_.lock()) d->streamHandleEvent(*this, event);
}

// ---- input

StreamEvent InputStream::readinessEvent() const { return StreamEvent::HasBytesAvailable; }

ssize_t InputStream::read(std::uint8_t*, std::size_t) { return -1; }
bool InputStream::hasBytesAvailable() const { return false; }
bool InputStream::getBuffer(const std::uint8_t**, std::size_t*) { return false; }

namespace {

// A stream at its end still counts, so that another read gives 0 and not -1. One that is not yet
// open, has failed or is closed does not.
bool isOpenForTransfer(StreamStatus s) {
  return s == StreamStatus::Open || s == StreamStatus::Reading || s == StreamStatus::Writing ||
         s == StreamStatus::AtEnd;
}

class DataInputStream final : public InputStream {
 public:
  explicit DataInputStream(Data data) : data_(std::move(data)) {}

  ssize_t read(std::uint8_t* buffer, std::size_t maxLength) override {
    if (!isOpenForTransfer(streamStatus())) return -1;
    // position_ never passes the size, so the subtraction cannot wrap. With 10 bytes, position 8
    // and maxLength 4, n is 2 and the same call reaches the end.
    std::size_t n = std::min(maxLength, data_.size() - position_);
    // Empty data may have a null pointer, which memcpy must not be given even for zero bytes.
    if (n) std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    if (position_ == data_.size()) {
      // The end is announced once, though later reads come through here again. With empty data the
      // first read returns 0 and announces it.
      if (streamStatus() != StreamStatus::AtEnd) {
        setStreamStatus(StreamStatus::AtEnd);
        postEvent(StreamEvent::EndEncountered);
      }
    } else {
      postEvent(StreamEvent::HasBytesAvailable);
    }
    return static_cast<ssize_t>(n);
  }
  bool hasBytesAvailable() const override {
    return isOpenForTransfer(streamStatus()) && position_ < data_.size();
  }
  bool getBuffer(const std::uint8_t** buffer, std::size_t* length) override {
    if (!isOpenForTransfer(streamStatus())) return false;
    // Points straight into the stream's own bytes, so it is good only while the stream lives. The
    // position does not move: a later read returns the same bytes.
    if (buffer) *buffer = data_.data() + position_;
    if (length) *length = data_.size() - position_;
    return true;
  }

 protected:
  bool deliversEvents() const override { return true; }

 private:
  Data data_;
  std::size_t position_ = 0;
};

// Reads and writes of a descriptor, once per call, retried only on EINTR.
ssize_t readOnce(int fd, void* buffer, std::size_t n) {
  while (true) {
    ssize_t r = ::read(fd, buffer, n);
    // EINTR means that a signal came before any byte was moved, so the call can be repeated
    // without loss.
    if (r >= 0 || errno != EINTR) return r;
  }
}
ssize_t writeOnce(int fd, const void* buffer, std::size_t n) {
  while (true) {
    ssize_t r = ::write(fd, buffer, n);
    if (r >= 0 || errno != EINTR) return r;
  }
}

// A stream over a descriptor: one the stream opens from a path (and owns), or
// one the caller hands over and keeps.
template <class Base>
class DescriptorStream : public Base {
 protected:
  DescriptorStream(std::string path, int flags, int fd) : path_(std::move(path)), flags_(flags), fd_(fd) {}
  ~DescriptorStream() override {
    if (owns_ && fd_ >= 0) ::close(fd_);
  }

 public:
  void open() override {
    if (this->streamStatus() != StreamStatus::NotOpen) return;
    // An empty path stands for a descriptor handed over by the caller, which is already open.
    if (!path_.empty()) {
      // The mode counts only when O_CREAT makes a new file, and the umask still applies to it.
      fd_ = ::open(path_.c_str(), flags_ | O_CLOEXEC, 0644);
      if (fd_ < 0) {
        this->failWithError(Error::posix(errno, path_));
        return;
      }
      // Set before the seek, so that the descriptor is closed later even if the seek fails.
      owns_ = true;
      if (offset_ > 0 && ::lseek(fd_, offset_, SEEK_SET) < 0) {
        this->failWithError(Error::posix(errno, path_));
        return;
      }
    }
    // Comes last because it posts the first events, which need a working descriptor.
    Base::open();
  }
  void close() override {
    if (owns_ && fd_ >= 0) ::close(fd_);
    // Keeps the destructor from closing the same number twice, when it may already belong to
    // another file. A caller's descriptor is neither closed nor forgotten.
    if (owns_) fd_ = -1;
    Base::close();
  }
  Value propertyForKey(const std::string& key) const override {
    if (key == kStreamFileCurrentOffsetKey && !path_.empty()) {
      if (fd_ >= 0) return Value(static_cast<long long>(::lseek(fd_, 0, SEEK_CUR)));
      return Value(static_cast<long long>(offset_));
    }
    return Base::propertyForKey(key);
  }
  bool setPropertyForKey(const Value& value, const std::string& key) override {
    if (key == kStreamFileCurrentOffsetKey && !path_.empty()) {
      if (!value.isInteger() || value.integerValue() < 0) return false;
      // Kept for open() to apply when the file is not open yet; an open file is moved at once by
      // the line below.
      offset_ = static_cast<off_t>(value.integerValue());
      return fd_ < 0 || ::lseek(fd_, offset_, SEEK_SET) >= 0;
    }
    return Base::setPropertyForKey(value, key);
  }

 protected:
  // Files are always ready; a caller's descriptor (a pipe, a socket) is
  // waited on.
  bool deliversEvents() const override { return true; }
  // Asked for when the stream is scheduled; -1 for a path means no source is created.
  int readinessDescriptor() const override { return path_.empty() ? fd_ : -1; }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  int flags_;
  int fd_;
  bool owns_ = false;
  off_t offset_ = 0;
};

class DescriptorInputStream final : public DescriptorStream<InputStream> {
 public:
  DescriptorInputStream(std::string path, int fd) : DescriptorStream(std::move(path), O_RDONLY, fd) {}

  ssize_t read(std::uint8_t* buffer, std::size_t maxLength) override {
    if (!isOpenForTransfer(streamStatus()) || fd() < 0) return -1;
    // The end is final: bytes added to the file later are not picked up.
    if (streamStatus() == StreamStatus::AtEnd) return 0;
    ssize_t r = readOnce(fd(), buffer, maxLength);
    if (r < 0) {
      failWithError(Error::posix(errno, path()));
      return -1;
    }
    // A read of zero bytes also returns 0 and says nothing about the end, hence the test of
    // maxLength.
    if (r == 0 && maxLength > 0) {
      setStreamStatus(StreamStatus::AtEnd);
      postEvent(StreamEvent::EndEncountered);
    } else {
      postEvent(StreamEvent::HasBytesAvailable);
    }
    return r;
  }
  bool hasBytesAvailable() const override {
    // Does not ask the descriptor: true says that a read may be tried, not that bytes are waiting.
    return isOpenForTransfer(streamStatus()) && streamStatus() != StreamStatus::AtEnd && fd() >= 0;
  }
};

class DataOutputStream final : public OutputStream {
 public:
  ssize_t write(const std::uint8_t* buffer, std::size_t length) override {
    if (!isOpenForTransfer(streamStatus())) return -1;
    // Memory takes everything offered, so a write here is never partial.
    data_.insert(data_.end(), buffer, buffer + length);
    postEvent(StreamEvent::HasSpaceAvailable);
    return static_cast<ssize_t>(length);
  }
  bool hasSpaceAvailable() const override { return isOpenForTransfer(streamStatus()); }
  Value propertyForKey(const std::string& key) const override {
    // Does not look at the status, so the bytes can still be fetched after close().
    if (key == kStreamDataWrittenToMemoryStreamKey) return Value(data_);
    return OutputStream::propertyForKey(key);
  }

 protected:
  bool deliversEvents() const override { return true; }

 private:
  Data data_;
};

class DescriptorOutputStream final : public DescriptorStream<OutputStream> {
 public:
  // The flags matter only for a path; open() does not use them for a caller's descriptor.
  DescriptorOutputStream(std::string path, bool append, int fd)
      : DescriptorStream(std::move(path), O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), fd) {}

  ssize_t write(const std::uint8_t* buffer, std::size_t length) override {
    if (!isOpenForTransfer(streamStatus()) || fd() < 0) return -1;
    ssize_t r = writeOnce(fd(), buffer, length);
    if (r < 0) {
      failWithError(Error::posix(errno, path()));
      return -1;
    }
    postEvent(StreamEvent::HasSpaceAvailable);
    // May be less than length: if 4096 of 10000 bytes were taken, the caller has to offer the
    // other 5904 again.
    return r;
  }
  bool hasSpaceAvailable() const override { return isOpenForTransfer(streamStatus()) && fd() >= 0; }
};

}  // namespace

std::shared_ptr<InputStream> InputStream::inputStreamWithData(Data data) {
  return std::make_shared<DataInputStream>(std::move(data));
}
std::shared_ptr<InputStream> InputStream::inputStreamWithFileAtPath(const std::string& path) {
  // Refused because an empty path would be taken for a stream over a caller's descriptor.
  if (path.empty()) return nullptr;
  return std::make_shared<DescriptorInputStream>(path, -1);
}
std::shared_ptr<InputStream> InputStream::inputStreamWithFileDescriptor(int fd) {
  if (fd < 0) return nullptr;
  return std::make_shared<DescriptorInputStream>(std::string(), fd);
}

// ---- output

StreamEvent OutputStream::readinessEvent() const { return StreamEvent::HasSpaceAvailable; }
ssize_t OutputStream::write(const std::uint8_t*, std::size_t) { return -1; }
bool OutputStream::hasSpaceAvailable() const { return false; }

std::shared_ptr<OutputStream> OutputStream::outputStreamToMemory() { return std::make_shared<DataOutputStream>(); }
std::shared_ptr<OutputStream> OutputStream::outputStreamToFileAtPath(const std::string& path, bool append) {
  if (path.empty()) return nullptr;
  return std::make_shared<DescriptorOutputStream>(path, append, -1);
}
std::shared_ptr<OutputStream> OutputStream::outputStreamWithFileDescriptor(int fd) {
  if (fd < 0) return nullptr;
  return std::make_shared<DescriptorOutputStream>(std::string(), false, fd);
}

// ---- file handles

FileHandle::FileHandle(int fd, bool closeOnDestruction) : fd_(fd), owns_(closeOnDestruction) {}
FileHandle::~FileHandle() { closeFile(); }

void FileHandle::closeFile() {
  if (owns_ && fd_ >= 0) ::close(fd_);
  // Makes a second call, such as the one from the destructor, do nothing. A descriptor that is not
  // owned is forgotten but stays open.
  fd_ = -1;
}

std::shared_ptr<FileHandle> FileHandle::fileHandleForReadingAtPath(const std::string& path, Error* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    setError(error, Error::posix(errno, path));
    return nullptr;
  }
  return std::make_shared<FileHandle>(fd, true);
}

std::shared_ptr<FileHandle> FileHandle::fileHandleForWritingAtPath(const std::string& path, Error* error) {
  // An existing file is emptied as soon as the handle is made, before anything is written.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    setError(error, Error::posix(errno, path));
    return nullptr;
  }
  return std::make_shared<FileHandle>(fd, true);
}

std::optional<Data> FileHandle::readDataOfLength(std::size_t length, Error* error) {
  Data out(length);
  std::size_t done = 0;
  while (done < length) {
    // One read may bring less than asked, as pipes do, so the loop goes on until the length or the
    // end is reached. For 100 bytes, reads of 60, 30 and 0 give a result of 90.
    ssize_t r = readOnce(fd_, out.data() + done, length - done);
    if (r < 0) {
      setError(error, Error::posix(errno));
      // Bytes read before the error are discarded with the buffer, though the file position has
      // moved past them.
      return std::nullopt;
    }
    if (r == 0) break;
    done += static_cast<std::size_t>(r);
  }
  out.resize(done);
  return out;
}

std::optional<Data> FileHandle::readDataToEndOfFile(Error* error) {
  Data out;
  std::uint8_t chunk[65536];
  while (true) {
    ssize_t r = readOnce(fd_, chunk, sizeof chunk);
    if (r < 0) {
      setError(error, Error::posix(errno));
      return std::nullopt;
    }
    // The end of the file is the only successful way out; an empty file gives empty data, not
    // nullopt.
    if (r == 0) return out;
    out.insert(out.end(), chunk, chunk + r);
  }
}

bool FileHandle::writeData(const std::uint8_t* bytes, std::size_t length, Error* error) {
  std::size_t done = 0;
  while (done < length) {
    ssize_t r = writeOnce(fd_, bytes + done, length - done);
    // A write that takes nothing counts as a failure, since repeating it could loop for ever. It
    // sets no errno, so EIO is reported. Bytes written before a failure stay written.
    if (r <= 0) {
      setError(error, Error::posix(r < 0 ? errno : EIO));
      return false;
    }
    done += static_cast<std::size_t>(r);
  }
  return true;
}

}  // namespace foundation
