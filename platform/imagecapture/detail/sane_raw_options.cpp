// Reading and setting SANE options in their raw form.
#include "imagecapture/detail/sane_raw_options.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace imagecapture::detail {

namespace {

// Requiring exactly one word keeps arrays out: an integer option holding four words has a size of
// 16 and fails here. Fixed-point values pass as their raw word, 16 fraction bits included, so 300
// dpi is handled as 300 * 65536 = 19660800.
bool isWord(const SANE_Option_Descriptor* d) {
  return (d->type == SANE_TYPE_BOOL || d->type == SANE_TYPE_INT || d->type == SANE_TYPE_FIXED) &&
         d->size == sizeof(SANE_Word);
}

bool settable(const SANE_Option_Descriptor* d) { return SANE_OPTION_IS_ACTIVE(d->cap) && SANE_OPTION_IS_SETTABLE(d->cap); }

}  // namespace

std::optional<std::string> rawOptionValue(SANE_Handle handle, SANE_Int index, const SANE_Option_Descriptor* d) {
  if (!d || !settable(d)) return std::nullopt;
  if (isWord(d)) {
    SANE_Word w = 0;
    if (sane_control_option(handle, index, SANE_ACTION_GET_VALUE, &w, nullptr) != SANE_STATUS_GOOD) return std::nullopt;
    return std::to_string(w);
  }
  if (d->type == SANE_TYPE_STRING && d->size > 0) {
    // One byte more than the option's size, all zero, so the text is terminated even when the
    // backend fills every byte it announced.
    std::vector<char> buffer(std::size_t(d->size) + 1, 0);
    if (sane_control_option(handle, index, SANE_ACTION_GET_VALUE, buffer.data(), nullptr) != SANE_STATUS_GOOD)
      return std::nullopt;
    return std::string(buffer.data());
  }
  return std::nullopt;
}

RawOptions rawOptionValues(SANE_Handle handle) {
  RawOptions values;
  // Option 0 holds the number of options in SANE, so the walk starts at 1 and ends at the first
  // index without a descriptor.
  for (SANE_Int i = 1;; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle, i);
    if (!d) break;
    // Groups and other nameless entries could not be found again by setRawOption(), which looks
    // options up by name.
    if (!d->name || !*d->name) continue;
    if (auto value = rawOptionValue(handle, i, d)) values.emplace_back(d->name, *value);
  }
  return values;
}

bool setRawOption(SANE_Handle handle, const std::string& name, const std::string& value) {
  for (SANE_Int i = 1;; ++i) {
    const SANE_Option_Descriptor* d = sane_get_option_descriptor(handle, i);
    if (!d) return false;
    // The first option with this name decides the result; later ones are not tried.
    if (!d->name || name != d->name) continue;
    if (!settable(d)) return false;
    if (isWord(d)) {
      errno = 0;
      char* end = nullptr;
      long long word = std::strtoll(value.c_str(), &end, 10);
      // strtoll only reports overflow of a long long, so 3000000000 parses without an error and
      // needs the range check before it is narrowed to a SANE word. Trailing text such as "12x" is
      // refused through end.
      if (errno != 0 || value.empty() || *end != '\0' || word < INT32_MIN || word > INT32_MAX) return false;
      SANE_Word w = SANE_Word(word);
      return sane_control_option(handle, i, SANE_ACTION_SET_VALUE, &w, nullptr) == SANE_STATUS_GOOD;
    }
    if (d->type == SANE_TYPE_STRING && d->size > 0 && value.size() < std::size_t(d->size) &&
        value.find('\0') == std::string::npos) {
      // The backend gets a buffer of the option's full size, zero-filled. As the text must be
      // shorter than that size, at least one terminating zero remains: with a size of 8, up to 7
      // characters fit.
      std::vector<char> buffer(std::size_t(d->size), 0);
      std::memcpy(buffer.data(), value.data(), value.size());
      return sane_control_option(handle, i, SANE_ACTION_SET_VALUE, buffer.data(), nullptr) == SANE_STATUS_GOOD;
    }
    return false;
  }
}

}  // namespace imagecapture::detail
