// The frames of point-to-point service connections: {kind, id, selector,
// arguments}, each a binary property list behind a 4-byte big-endian length,
// bounded by a setting. The reader takes a byte stream in any pieces and
// refuses a frame that is too long or does not decode, before anything of it
// is applied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/error.h"
#include "foundation/value.h"

namespace ipc {

// One argument: a property-list value, or none (an absent object).
using Argument = std::optional<foundation::Value>;
using Arguments = std::vector<Argument>;

enum class FrameKind : std::int64_t {
  Call = 1,     // a message that expects a reply with its id
  Message = 2,  // a message without reply
  Reply = 3,    // the reply to the call of the same id
};

struct Frame {
  FrameKind kind = FrameKind::Message;
  std::uint64_t id = 0;
  std::string selector;
  Arguments arguments;
};

inline constexpr std::size_t kMaxFrameArguments = 64;
inline constexpr const char* kIPCErrorDomain = "com.qx.ipc";
enum : int { kIPCFrameTooLarge = 1, kIPCFrameMalformed = 2, kIPCNoThread = 3 };

// The longest frame body taken or sent: the setting QX_IPC_MAX_FRAME_BYTES,
// 64 MiB by default.
std::size_t maxFrameSize();

// The frame with its length prefix; none (and an error) when it cannot be
// written or is longer than `limit`.
std::optional<foundation::Data> encodeFrame(const Frame& frame, std::size_t limit, foundation::Error* error = nullptr);
// A frame body (without the prefix).
std::optional<Frame> decodeFrame(const std::uint8_t* bytes, std::size_t size, foundation::Error* error = nullptr);

// Contract: feed() appends bytes; next() answers the next whole frame, none
// while one is incomplete; after a refused frame failed() holds and nothing
// more is answered.
class FrameReader {
 public:
  explicit FrameReader(std::size_t limit = maxFrameSize()) : limit_(limit) {}
  void feed(const std::uint8_t* bytes, std::size_t size);
  std::optional<Frame> next();
  bool failed() const { return failed_; }
  const foundation::Error& error() const { return error_; }
  // Bytes the reader still needs before the frame under way is whole.
  std::size_t bytesWanted() const;
  // True while bytes of a frame not yet whole are held.
  bool hasPartialFrame() const { return buffer_.size() > start_; }

 private:
  std::size_t limit_;
  foundation::Data buffer_;
  std::size_t start_ = 0;
  bool failed_ = false;
  foundation::Error error_;
};

}  // namespace ipc
