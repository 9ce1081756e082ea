// The records of the TLS channel's read and write in progress: one time
// budget from their start, the buffers, and the flags that join the engine's
// would-block protocol with the plain channel's scheduled callbacks. Each
// ticket makes, on first need, an intermediate ticket of the other direction
// for the engine's transport steps under the same budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "foundation/date.h"
#include "foundation/value.h"

class ADMSecureReadTicket;

class ADMSecureWriteTicket {
 public:
  // None without a start date.
  static std::shared_ptr<ADMSecureWriteTicket> initWithStartDate(std::optional<foundation::Date> start, double timeout);

  // The limit less the seconds since the start (negative once passed).
  double timeoutLeft() const;
  // Made on first need with the same start and limit; its isAsync follows ours.
  const std::shared_ptr<ADMSecureReadTicket>& intermediateReadTicket();

  // The plaintext of the request (kept), or for an intermediate ticket the
  // engine's bytes of the current step (not copied, not kept).
  void setData(std::shared_ptr<const foundation::Data> data);
  void setData(const void* bytes, std::size_t length);
  const std::uint8_t* bytes() const { return bytes_; }
  std::size_t length() const { return length_; }
  bool hasData() const { return bytes_ != nullptr; }

  const std::optional<foundation::Dictionary>& error() const { return error_; }
  void setError(std::optional<foundation::Dictionary> error) { error_ = std::move(error); }
  bool isAsync() const { return isAsync_; }
  void setIsAsync(bool on) { isAsync_ = on; }
  bool asyncWriteFinished() const { return asyncWriteFinished_; }
  void setAsyncWriteFinished(bool on) { asyncWriteFinished_ = on; }
  bool isPending() const { return isPending_; }
  void setIsPending(bool on) { isPending_ = on; }
  double timeout() const { return timeout_; }
  foundation::Date startDate() const { return startDate_; }

 private:
  ADMSecureWriteTicket(foundation::Date start, double timeout) : timeout_(timeout), startDate_(start) {}
  double timeout_;
  std::optional<foundation::Dictionary> error_;
  bool isAsync_ = false;
  bool asyncWriteFinished_ = false;
  std::shared_ptr<const foundation::Data> data_;
  const std::uint8_t* bytes_ = nullptr;
  std::size_t length_ = 0;
  foundation::Date startDate_;
  bool isPending_ = false;
  std::shared_ptr<ADMSecureReadTicket> intermediateReadTicket_;
};

class ADMSecureReadTicket {
 public:
  static std::shared_ptr<ADMSecureReadTicket> initWithStartDate(std::optional<foundation::Date> start, double timeout);

  double timeoutLeft() const;
  const std::shared_ptr<ADMSecureWriteTicket>& intermediateWriteTicket();
  // Transport bytes received and not yet handed to the engine.
  foundation::Data& encriptedReadBuffer() { return encriptedReadBuffer_; }

  const std::optional<foundation::Dictionary>& error() const { return error_; }
  void setError(std::optional<foundation::Dictionary> error) { error_ = std::move(error); }
  bool isAsync() const { return isAsync_; }
  void setIsAsync(bool on) { isAsync_ = on; }
  // A scheduled read's plaintext buffer (the channel's allocator's), or the
  // engine's buffer of the current step for an intermediate ticket.
  void* readBuffer() const { return readBuffer_; }
  void setReadBuffer(void* buffer) { readBuffer_ = buffer; }
  std::uint64_t readBufferSize() const { return readBufferSize_; }
  void setReadBufferSize(std::uint64_t size) { readBufferSize_ = size; }
  bool isPending() const { return isPending_; }
  void setIsPending(bool on) { isPending_ = on; }
  bool asyncReadFinished() const { return asyncReadFinished_; }
  void setAsyncReadFinished(bool on) { asyncReadFinished_ = on; }
  double timeout() const { return timeout_; }
  foundation::Date startDate() const { return startDate_; }

 private:
  ADMSecureReadTicket(foundation::Date start, double timeout) : timeout_(timeout), startDate_(start) {}
  bool isAsync_ = false;
  double timeout_;
  std::optional<foundation::Dictionary> error_;
  foundation::Data encriptedReadBuffer_;
  void* readBuffer_ = nullptr;
  std::uint64_t readBufferSize_ = 0;
  bool asyncReadFinished_ = false;
  foundation::Date startDate_;
  bool isPending_ = false;
  std::shared_ptr<ADMSecureWriteTicket> intermediateWriteTicket_;
};
