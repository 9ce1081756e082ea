// RC4, kept here because OpenSSL 3 only offers it from its legacy provider.
#pragma once

#include <cstddef>
#include <cstdint>

// Enciphers (or, the same, deciphers) size bytes of in into out (which may be
// in) with a key of 1 to 256 bytes.
void DMRC4Process(const std::uint8_t* key, std::size_t keySize, const std::uint8_t* in, std::uint8_t* out,
                  std::size_t size);
