// Core's symmetric ciphers and digests: RC4 and Triple-DES (ECB, PKCS5
// padding) under the two model-data keys, MD5 (and its 64-bit fold) and
// SHA-1. The ciphers only obscure shipped model data; never use them for user
// data or credentials.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/value.h"

// A symmetric key: its algorithm and bytes.
struct ADMSecureKey {
  enum class Type { TripleDES, RC4 };
  Type type;
  foundation::Data bytes;
  std::size_t sizeInBits() const { return bytes.size() * 8; }
};

// Cipher identifiers: 0 and 1 RC4, 2 Triple-DES; any other gives none.
enum ADMSecureCipher : std::int32_t {
  kADMCipherRC4 = 0,
  kADMCipherRC4Alternate = 1,
  kADMCipherTripleDES = 2,
};

class ADMSecureData {
 public:
  virtual ~ADMSecureData() = default;

  // The keys, made once per process; none when making them failed.
  static std::shared_ptr<const ADMSecureKey> DESSecureKey();
  static std::shared_ptr<const ADMSecureKey> RC4SecureKey();

  virtual std::optional<foundation::Data> encryptData(const foundation::Data& data, std::int32_t cipher) const;
  virtual std::optional<foundation::Data> decryptData(const foundation::Data& data, std::int32_t cipher) const;
  std::optional<foundation::Data> processData(const foundation::Data& data, std::int32_t cipher, bool encrypt) const;
  // The MD5 digest read as little-endian 64-bit words XORed together; 0 when
  // no digest is produced.
  virtual std::uint64_t MD5HashForData(const foundation::Data& data) const;
  // The 16-byte MD5 digest.
  virtual std::optional<foundation::Data> MD5DataForData(const foundation::Data& data) const;
  // 40 lower-case hexadecimal digits; none for text that is not UTF-8.
  virtual std::optional<std::string> SHA1HashForString(std::string_view string) const;
};
