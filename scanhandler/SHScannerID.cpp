// Stable scanner IDs: SHA-1 of the URL namespace and the canonical device
// URL, shaped as a version 5 UUID.
#include "scanhandler/SHScannerID.h"

#include <openssl/evp.h>

#include <cstdio>
#include <vector>

std::string SHScannerIDForCanonicalDeviceURL(const foundation::Url& canonicalDeviceURL) {
  // 6ba7b811-9dad-11d1-80b4-00c04fd430c8, the namespace of URLs.
  static const unsigned char kURLNamespace[16] = {0x6b, 0xa7, 0xb8, 0x11, 0x9d, 0xad, 0x11, 0xd1,
                                                  0x80, 0xb4, 0x00, 0xc0, 0x4f, 0xd4, 0x30, 0xc8};
  const std::string name = canonicalDeviceURL.absoluteString();
  std::vector<unsigned char> input(kURLNamespace, kURLNamespace + 16);
  input.insert(input.end(), name.begin(), name.end());
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha1(), nullptr);
  digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x50);  // version 5
  digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);  // RFC 4122 variant
  char out[37];
  std::snprintf(out, sizeof out, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", digest[0],
                digest[1], digest[2], digest[3], digest[4], digest[5], digest[6], digest[7], digest[8], digest[9],
                digest[10], digest[11], digest[12], digest[13], digest[14], digest[15]);
  return out;
}
