// Texts of decoded messages that repeat in every answer (attribute names,
// keywords): one stored copy per process for short ASCII texts, so a decoder
// copies a pointer instead of a string.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ipp_detail {

// The process's one copy of an ASCII text of at most 64 bytes (callers pass
// ASCII only); nullptr when
// the text is longer, or when the table (a few thousand texts, never freed)
// is full.
const std::optional<std::string>* internedText(std::string_view text);

// A text that is either interned or owned; copies keep the same kind. A
// text known to be ASCII (an interned one, or one the decoder checked) needs
// no check again when it is written.
class SharedText {
 public:
  SharedText() : bits_(address(&own_)) {}
  explicit SharedText(std::optional<std::string> own) : own_(std::move(own)), bits_(address(&own_)) {}
  explicit SharedText(std::string&& own) : own_(std::move(own)), bits_(address(&own_)) {}
  explicit SharedText(const std::optional<std::string>* interned)
      : bits_(interned ? address(interned) : address(&own_)) {}
  // An owned text the caller found to be ASCII.
  static SharedText checkedASCII(std::string&& own) {
    SharedText text(std::move(own));
    text.bits_ |= kASCII;
    return text;
  }
  SharedText(const SharedText& other) : own_(other.own_), bits_(other.isOwned() ? ownBits(other) : other.bits_) {}
  SharedText(SharedText&& other) noexcept
      : own_(std::move(other.own_)), bits_(other.isOwned() ? ownBits(other) : other.bits_) {}
  SharedText& operator=(const SharedText& other) {
    if (this != &other) {
      own_ = other.own_;
      bits_ = other.isOwned() ? ownBits(other) : other.bits_;
    }
    return *this;
  }
  const std::optional<std::string>& get() const {
    return *reinterpret_cast<const std::optional<std::string>*>(bits_ & ~kASCII);
  }
  // Interned texts are ASCII (only ASCII texts are interned).
  bool isInterned() const { return !isOwned(); }
  bool isKnownASCII() const { return isInterned() || (bits_ & kASCII); }

 private:
  // The lowest bit of the text's address (an optional<string> is aligned to
  // more than 1) marks an owned text known to be ASCII.
  static constexpr std::uintptr_t kASCII = 1;
  static std::uintptr_t address(const std::optional<std::string>* text) {
    return reinterpret_cast<std::uintptr_t>(text);
  }
  std::uintptr_t ownBits(const SharedText& other) const { return address(&own_) | (other.bits_ & kASCII); }
  bool isOwned() const { return (bits_ & ~kASCII) == address(&own_); }
  std::optional<std::string> own_;
  std::uintptr_t bits_;
};

}  // namespace ipp_detail
