#include "core/runtime/detail/DMRC4.h"

#include <utility>

void DMRC4Process(const std::uint8_t* key, std::size_t keySize, const std::uint8_t* in, std::uint8_t* out,
                  std::size_t size) {
  std::uint8_t s[256];
  for (int i = 0; i < 256; ++i) s[i] = static_cast<std::uint8_t>(i);
  std::uint8_t j = 0;
  for (int i = 0; i < 256; ++i) {
    j = static_cast<std::uint8_t>(j + s[i] + key[static_cast<std::size_t>(i) % keySize]);
    std::swap(s[i], s[j]);
  }
  std::uint8_t a = 0, b = 0;
  for (std::size_t n = 0; n < size; ++n) {
    a = static_cast<std::uint8_t>(a + 1);
    b = static_cast<std::uint8_t>(b + s[a]);
    std::swap(s[a], s[b]);
    out[n] = in[n] ^ s[static_cast<std::uint8_t>(s[a] + s[b])];
  }
}
