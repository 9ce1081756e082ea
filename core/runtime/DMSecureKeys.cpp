// The one place that holds the built-in key values. Every build that reads the
// same table folders must keep them unchanged.
#include "core/runtime/DMSecureKeys.h"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "core/runtime/ADMLogger.h"
#include "core/runtime/detail/DMKeySetting.h"

namespace {

const foundation::Data kDM3DESKey = {0x59, 0x00, 0x6a, 0x9b, 0xe1, 0x9b, 0xc6, 0xed, 0x25, 0x55, 0x07, 0x53,
                                     0x1d, 0xc1, 0xec, 0xaa, 0x7b, 0x84, 0x28, 0x3e, 0xc7, 0xea, 0x3f, 0xf3};
const foundation::Data kDMKey = {0x7b, 0xbd, 0xcf, 0x69, 0x8b, 0xa2, 0x8d, 0x0a,
                                 0xe2, 0xe3, 0x3d, 0x79, 0x21, 0x75, 0x6f, 0xc2};

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

foundation::Data DMKeyFromSetting(const char* name, const foundation::Data& builtIn) {
  const char* text = std::getenv(name);
  if (!text) return builtIn;
  std::string_view hex(text);
  foundation::Data key;
  bool ok = hex.size() == builtIn.size() * 2;
  for (std::size_t i = 0; ok && i < hex.size(); i += 2) {
    int hi = hexDigit(hex[i]), lo = hexDigit(hex[i + 1]);
    ok = hi >= 0 && lo >= 0;
    key.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
  }
  if (ok) return key;
  if (DMIsLoggingEnabled())
    DMFLog("warnings", "The key setting %@ is not %d hexadecimal digits; the built-in key is used", name,
           static_cast<int>(builtIn.size() * 2));
  return builtIn;
}

const foundation::Data& DMBuiltIn3DESKey() { return kDM3DESKey; }
const foundation::Data& DMBuiltInKey() { return kDMKey; }

const foundation::Data& DM3DESKeyValue() {
  static const foundation::Data key = DMKeyFromSetting(kDM3DESKeySetting, kDM3DESKey);
  return key;
}

const foundation::Data& DMKeyValue() {
  static const foundation::Data key = DMKeyFromSetting(kDMKeySetting, kDMKey);
  return key;
}
