// Fuzz target of the key-file reader and the Exec-line splitter and expander.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "desktop/detail/desktop_entry.h"

// Feeds the input bytes to KeyFile::parse, then runs each parsed entry through the list look-up,
// unescaping, Exec splitting and expansion; setKeyInText gets the raw text as well. Results are
// discarded, so only a crash or sanitizer report signals a failure.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto file = desktop::detail::KeyFile::parse(text);
  for (auto& group : file.groups())
    for (auto& [key, value] : group.entries) {
      (void)file.list(group.name, key);
      std::string unescaped = desktop::detail::unescapeValue(value);
      (void)desktop::detail::splitExec(unescaped);
      (void)desktop::detail::expandExec(unescaped, {"/tmp/a b", "qxevent://x"}, "Name", "/e.desktop");
    }
  (void)desktop::detail::setKeyInText(text, "Default Applications", "x-scheme-handler/a", "a.desktop");
  return 0;
}
