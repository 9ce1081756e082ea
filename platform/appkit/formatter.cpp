// The decimal digit set of formatters.
#include "appkit/formatter.h"

#include <glib.h>

namespace appkit {

// Asks GLib whether one code point, or every code point of a text, is a decimal digit.
bool isDecimalDigitCharacter(char32_t c) { return g_unichar_isdigit(static_cast<gunichar>(c)); }

bool consistsOfDecimalDigits(const std::string& text) {
  // Checked first, since the stepping below relies on well-formed UTF-8.
  if (!g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr)) return false;
  for (const char* p = text.data(); p < text.data() + text.size(); p = g_utf8_next_char(p))
    if (!isDecimalDigitCharacter(g_utf8_get_char(p))) return false;
  return true;
}

}  // namespace appkit
