// The frame codec.
#include "ipc/frame.h"

#include <cstring>

#include "foundation/property_list.h"
#include "ipc/detail/settings.h"

namespace ipc {

using foundation::Data;
using foundation::Dictionary;
using foundation::Error;
using foundation::Value;

namespace {

// Overwrites whatever `*error` already held, so the latest refusal is the one the caller reads. A
// null `error` is allowed. The returned false goes unused here: callers return `std::nullopt`
// themselves or set `failed_`.
bool fail(Error* error, int code, const std::string& text) {
  if (error) *error = Error(kIPCErrorDomain, code, {{foundation::kLocalizedDescriptionKey, text}});
  return false;
}

}  // namespace

// The upper figure, 0xffffffff, is also the largest length a four-byte prefix can express.
std::size_t maxFrameSize() {
  return detail::countSetting("QX_IPC_MAX_FRAME_BYTES", 64u * 1024 * 1024, 64, 0xffffffffull);
}

std::optional<Data> encodeFrame(const Frame& frame, std::size_t limit, Error* error) {
  if (frame.arguments.size() > kMaxFrameArguments) {
    fail(error, kIPCFrameMalformed, "Too many arguments.");
    return std::nullopt;
  }
  // Absent arguments are absent keys, since property lists have no null.
  Dictionary arguments{{"count", static_cast<std::int64_t>(frame.arguments.size())}};
  // Keys are decimal indexes, so an absent argument leaves a gap: {none, 7} becomes {"count": 2,
  // "1": 7}. The count is what preserves absent arguments at the end of the list.
  for (std::size_t i = 0; i < frame.arguments.size(); ++i)
    if (frame.arguments[i]) arguments.set(std::to_string(i), *frame.arguments[i]);
  Dictionary body{{"kind", static_cast<std::int64_t>(frame.kind)},
                  {"id", static_cast<std::uint64_t>(frame.id)},
                  {"selector", frame.selector},
                  {"arguments", std::move(arguments)}};
  std::optional<Data> encoded =
      foundation::writePropertyList(Value(std::move(body)), foundation::PropertyListFormat::Binary, error);
  if (!encoded) return std::nullopt;
  // `limit` bounds the body alone; a body of exactly `limit` bytes passes and yields `limit` + 4
  // bytes.
  if (encoded->size() > limit) {
    fail(error, kIPCFrameTooLarge, "The message is larger than " + std::to_string(limit) + " bytes.");
    return std::nullopt;
  }
  Data out(4 + encoded->size());
  std::uint32_t n = static_cast<std::uint32_t>(encoded->size());
  // Highest byte first, as FrameReader reads it back: a body of 300 bytes gets the prefix 0, 0, 1,
  // 44.
  out[0] = static_cast<std::uint8_t>(n >> 24);
  out[1] = static_cast<std::uint8_t>(n >> 16);
  out[2] = static_cast<std::uint8_t>(n >> 8);
  out[3] = static_cast<std::uint8_t>(n);
  std::memcpy(out.data() + 4, encoded->data(), encoded->size());
  return out;
}

std::optional<Frame> decodeFrame(const std::uint8_t* bytes, std::size_t size, Error* error) {
  // Binary property lists only: the XML form is never sent.
  if (size < 8 || std::memcmp(bytes, "bplist00", 8) != 0) {
    fail(error, kIPCFrameMalformed, "The message is no binary property list.");
    return std::nullopt;
  }
  std::optional<Value> root =
      foundation::readPropertyList(std::string_view(reinterpret_cast<const char*>(bytes), size), error);
  // `body`, `selector` and `arguments` point into `root`, which must stay alive until the frame
  // has its copies.
  const Dictionary* body = root ? root->dictionary() : nullptr;
  if (!body) {
    fail(error, kIPCFrameMalformed, "The message is no dictionary.");
    return std::nullopt;
  }
  std::optional<std::int64_t> kind = body->get("kind").integer();
  std::optional<std::uint64_t> id = body->get("id").unsignedInteger();
  const std::string* selector = body->get("selector").string();
  const Dictionary* arguments = body->get("arguments").dictionary();
  std::optional<std::int64_t> count = arguments ? arguments->get("count").integer() : std::nullopt;
  // The kind is checked before the cast so that no value outside FrameKind gets through, and the
  // count before it sizes the vector, so a frame can't demand more than 64 slots.
  if (!kind || *kind < 1 || *kind > 3 || !id || !selector || !count || *count < 0 ||
      *count > static_cast<std::int64_t>(kMaxFrameArguments)) {
    fail(error, kIPCFrameMalformed, "The message lacks its kind, id, selector or arguments.");
    return std::nullopt;
  }
  Frame frame;
  frame.kind = static_cast<FrameKind>(*kind);
  frame.id = *id;
  frame.selector = *selector;
  frame.arguments.resize(static_cast<std::size_t>(*count));
  // Starts at 1 for the "count" key itself. {"count": 2, "1": v} ends with 2 present and 2
  // entries; an extra key "5" would make 3 entries and the frame is refused.
  std::size_t present = 1;
  for (std::size_t i = 0; i < frame.arguments.size(); ++i)
    if (const Value* v = arguments->find(std::to_string(i))) {
      frame.arguments[i] = *v;
      ++present;
    }
  if (present != arguments->size()) {
    fail(error, kIPCFrameMalformed, "The message holds arguments beyond its count.");
    return std::nullopt;
  }
  return frame;
}

void FrameReader::feed(const std::uint8_t* bytes, std::size_t size) {
  if (failed_ || size == 0) return;
  // Everything held has been consumed, so the buffer can restart without moving any bytes.
  if (start_ > 0 && start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes, bytes + size);
}

std::size_t FrameReader::bytesWanted() const {
  std::size_t have = buffer_.size() - start_;
  // The body length is unknown until the prefix is complete, so this counts only the missing
  // prefix bytes; ask again afterwards. With prefix 0, 0, 0, 10 and three body bytes held, the
  // answer is 14 - 7 = 7.
  if (have < 4) return 4 - have;
  const std::uint8_t* p = buffer_.data() + start_;
  std::size_t length = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | p[3];
  return have >= 4 + length ? 0 : 4 + length - have;
}

std::optional<Frame> FrameReader::next() {
  if (failed_) return std::nullopt;
  std::size_t have = buffer_.size() - start_;
  if (have < 4) return std::nullopt;
  const std::uint8_t* p = buffer_.data() + start_;
  std::size_t length = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | p[3];
  // Tested as soon as the prefix is in, so an oversized frame is refused without waiting for its
  // body.
  if (length > limit_) {
    fail(&error_, kIPCFrameTooLarge, "A message of " + std::to_string(length) + " bytes is over the limit.");
    failed_ = true;
    return std::nullopt;
  }
  if (have < 4 + length) return std::nullopt;
  std::optional<Frame> frame = decodeFrame(p + 4, length, &error_);
  if (!frame) {
    failed_ = true;
    return std::nullopt;
  }
  start_ += 4 + length;
  // Consumed bytes are dropped only once they pass 64 KiB and make up over half the buffer, so
  // each erase moves fewer bytes than it frees. With 70000 of 100000 consumed, 30000 move. The
  // frame holds its own copies and survives this.
  if (start_ > 64 * 1024 && start_ * 2 > buffer_.size()) {
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  return frame;
}

}  // namespace ipc
