// Byte streams: input streams that deliver bytes from memory, a file or a
// file descriptor, output streams that take bytes into memory, a file or a
// descriptor, and file handles. Subclasses make their own kinds (a message
// followed by a document, for instance) by overriding read or write.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "foundation/value.h"

namespace foundation {

class RunLoop;
class Stream;

enum class StreamStatus { NotOpen, Opening, Open, Reading, Writing, AtEnd, Closed, Error };

enum class StreamEvent : unsigned {
  None = 0,
  OpenCompleted = 1,
  HasBytesAvailable = 2,
  HasSpaceAvailable = 4,
  ErrorOccurred = 8,
  EndEncountered = 16,
};

// Told of a stream's events on the run loops the stream is scheduled on.
class StreamDelegate {
 public:
  virtual ~StreamDelegate() = default;
  virtual void streamHandleEvent(Stream& stream, StreamEvent event) = 0;
};

// Property keys: the bytes an output stream to memory holds (data), and the
// read or write position of a file stream (integer; settable before open).
inline constexpr const char* kStreamDataWrittenToMemoryStreamKey = "DataWrittenToMemoryStream";
inline constexpr const char* kStreamFileCurrentOffsetKey = "FileCurrentOffset";

// Contract.
// - A stream is used by one thread at a time. open() moves it from NotOpen to
//   Open (or Error); close() to Closed, after which it is not read again.
// - With a delegate and one or more run loops (and modes) scheduled, a
//   stream over memory or a file tells its delegate OpenCompleted, then
//   HasBytesAvailable (input) or HasSpaceAvailable (output) as long as it
//   can go on, EndEncountered at the end and ErrorOccurred on a failure, one
//   event per run-loop pass. A stream over a descriptor the caller gave (a
//   pipe, a socket) tells HasBytesAvailable or HasSpaceAvailable when the
//   descriptor is ready, waiting on it in the first run loop it is scheduled
//   on, and again after each read or write. Reads and writes themselves
//   block as the descriptor does.
// - The delegate is not retained.
class Stream : public std::enable_shared_from_this<Stream> {
 public:
  virtual ~Stream();
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  virtual void open();
  virtual void close();
  virtual StreamStatus streamStatus() const;
  virtual std::optional<Error> streamError() const;

  virtual std::shared_ptr<StreamDelegate> delegate() const;
  virtual void setDelegate(std::weak_ptr<StreamDelegate> delegate);

  // Null for a key the stream does not know; false when a property cannot be set.
  virtual Value propertyForKey(const std::string& key) const;
  virtual bool setPropertyForKey(const Value& value, const std::string& key);

  virtual void scheduleInRunLoop(const std::shared_ptr<RunLoop>& runLoop, const std::string& mode);
  virtual void removeFromRunLoop(const std::shared_ptr<RunLoop>& runLoop, const std::string& mode);

 protected:
  Stream() = default;

  // For subclasses: the state that the accessors above answer.
  void setStreamStatus(StreamStatus status);
  void failWithError(Error error);  // status Error, and ErrorOccurred to the delegate
  // Whether the stream tells events (memory and file streams do).
  virtual bool deliversEvents() const { return false; }
  // Tells the delegate `event` in a coming pass of each scheduled run loop.
  void postEvent(StreamEvent event);
  // The event that follows an open or a transfer: the subclass's readiness.
  virtual StreamEvent readinessEvent() const { return StreamEvent::None; }
  // A descriptor whose readiness gives that event, for streams that may
  // have to wait (-1: always ready).
  virtual int readinessDescriptor() const { return -1; }

 private:
  struct Schedule;
  void deliver(StreamEvent event);

  StreamStatus status_ = StreamStatus::NotOpen;
  std::optional<Error> error_;
  std::weak_ptr<StreamDelegate> delegate_;
  std::vector<std::pair<std::string, Value>> properties_;
  std::shared_ptr<Schedule> schedule_;
};

class InputStream : public Stream {
 public:
  static std::shared_ptr<InputStream> inputStreamWithData(Data data);
  // The file is opened by open(); a file that cannot be opened puts the
  // stream into the Error status.
  static std::shared_ptr<InputStream> inputStreamWithFileAtPath(const std::string& path);
  // Reads a descriptor (a file, pipe or socket) that the caller keeps open.
  static std::shared_ptr<InputStream> inputStreamWithFileDescriptor(int fd);

  // Up to maxLength bytes: the count delivered, 0 at the end, -1 on a
  // failure (streamError() says which) or when the stream is not open. One
  // call makes at most one read of the underlying descriptor.
  virtual ssize_t read(std::uint8_t* buffer, std::size_t maxLength);
  // Whether a read may deliver bytes without waiting.
  virtual bool hasBytesAvailable() const;
  // Direct access to the stream's buffered bytes, where it has them; false
  // when it has none (the default).
  virtual bool getBuffer(const std::uint8_t** buffer, std::size_t* length);

 protected:
  InputStream() = default;
  StreamEvent readinessEvent() const override;
};

class OutputStream : public Stream {
 public:
  // Collects the bytes written; kStreamDataWrittenToMemoryStreamKey gives them.
  static std::shared_ptr<OutputStream> outputStreamToMemory();
  // The file is created (or emptied, unless append) by open().
  static std::shared_ptr<OutputStream> outputStreamToFileAtPath(const std::string& path, bool append);
  // Writes a descriptor that the caller keeps open.
  static std::shared_ptr<OutputStream> outputStreamWithFileDescriptor(int fd);

  // The count of bytes taken (which may be fewer than length), -1 on a
  // failure or when the stream is not open. One call makes at most one write
  // of the underlying descriptor.
  virtual ssize_t write(const std::uint8_t* buffer, std::size_t length);
  virtual bool hasSpaceAvailable() const;

 protected:
  OutputStream() = default;
  StreamEvent readinessEvent() const override;
};

// An open file descriptor with whole reads and writes.
class FileHandle {
 public:
  // closeOnDestruction: the handle owns the descriptor.
  FileHandle(int fd, bool closeOnDestruction);
  ~FileHandle();
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  static std::shared_ptr<FileHandle> fileHandleForReadingAtPath(const std::string& path, Error* error = nullptr);
  // Creates or empties the file.
  static std::shared_ptr<FileHandle> fileHandleForWritingAtPath(const std::string& path, Error* error = nullptr);

  int fileDescriptor() const { return fd_; }
  // Up to length bytes, fewer only at the end; nothing on a read failure.
  std::optional<Data> readDataOfLength(std::size_t length, Error* error = nullptr);
  std::optional<Data> readDataToEndOfFile(Error* error = nullptr);
  // All of the bytes, retrying short writes; false on a failure.
  bool writeData(const std::uint8_t* bytes, std::size_t length, Error* error = nullptr);
  bool writeData(const Data& data, Error* error = nullptr) { return writeData(data.data(), data.size(), error); }
  void closeFile();

 private:
  int fd_;
  bool owns_;
};

}  // namespace foundation
