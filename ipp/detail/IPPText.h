// Texts of decoded messages that repeat in every answer (attribute names,
// keywords): one stored copy per process for short ASCII texts, so a decoder
// copies a pointer instead of a string.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ipp_detail {

// The process's one copy of an ASCII text of at most 64 bytes (callers pass
// ASCII only); nullptr when
// the text is longer, or when the table (a few thousand texts, never freed)
// is full.
const std::optional<std::string>* internedText(std::string_view text);

// A text that is either interned or owned; copies keep the same kind.
class SharedText {
 public:
  SharedText() : text_(&own_) {}
  explicit SharedText(std::optional<std::string> own) : own_(std::move(own)), text_(&own_) {}
  explicit SharedText(std::string&& own) : own_(std::move(own)), text_(&own_) {}
  explicit SharedText(const std::optional<std::string>* interned) : text_(interned ? interned : &own_) {}
  SharedText(const SharedText& other) : own_(other.own_), text_(other.isOwned() ? &own_ : other.text_) {}
  SharedText(SharedText&& other) noexcept
      : own_(std::move(other.own_)), text_(other.isOwned() ? &own_ : other.text_) {}
  SharedText& operator=(const SharedText& other) {
    if (this != &other) {
      own_ = other.own_;
      text_ = other.isOwned() ? &own_ : other.text_;
    }
    return *this;
  }
  const std::optional<std::string>& get() const { return *text_; }
  // Interned texts are ASCII (only ASCII texts are interned).
  bool isInterned() const { return !isOwned(); }

 private:
  bool isOwned() const { return text_ == &own_; }
  std::optional<std::string> own_;
  const std::optional<std::string>* text_;
};

}  // namespace ipp_detail
