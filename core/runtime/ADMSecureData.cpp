// ADMSecureData on OpenSSL's EVP interface (Triple-DES, MD5, SHA-1) and our
// own RC4.
#include "core/runtime/ADMSecureData.h"

#include <openssl/err.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>

#include "core/runtime/ADMLogger.h"
#include "core/runtime/DMSecureKeys.h"
#include "core/runtime/detail/DMRC4.h"

namespace {

// Runs data through Triple-DES, RC4, MD5 or SHA-1 and gives none when a step fails. A cipher
// number picks the algorithm, and with it one of two process-wide keys that are made on first use
// and then shared read-only. The helpers hand OpenSSL's error text back to the public methods'
// side, where it is logged together with the length of the input.
std::string opensslError() {
  unsigned long code = ERR_get_error();
  // The oldest queued error is reported and the rest are dropped, so that a later failure does not
  // pick up a stale message from this one.
  ERR_clear_error();
  if (code == 0) return "unknown error";
  char text[256];
  ERR_error_string_n(code, text, sizeof text);
  return text;
}

// Input bytes are never written to the log; their length says enough.
std::string describeInput(const foundation::Data& data) {
  return foundation::format("<%lu bytes>", static_cast<unsigned long>(data.size()));
}

void logCipherFailure(bool encrypt, const foundation::Data& data, std::int32_t cipher, const std::string& error) {
  if (DMIsLoggingEnabled())
    DMFLog("errors", "Failed to %@ data: %@ with cipher : %d error: %@", encrypt ? "encrypt" : "decrypt",
           describeInput(data), cipher, error);
}

std::optional<foundation::Data> tripleDES(const ADMSecureKey& key, const foundation::Data& data, bool encrypt,
                                          std::string* error) {
  std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // The tests run in order, so a missing context or a key that is not 24 bytes (three DES keys of
  // 8) never reaches the cipher calls. ECB uses no initialisation vector, hence the null
  // arguments.
  if (!ctx || key.bytes.size() != 24 ||
      EVP_CipherInit_ex(ctx.get(), EVP_des_ede3_ecb(), nullptr, key.bytes.data(), nullptr, encrypt ? 1 : 0) != 1 ||
      EVP_CIPHER_CTX_set_padding(ctx.get(), 1) != 1) {
    *error = opensslError();
    return std::nullopt;
  }
  // Padding adds 1 to 8 bytes: 10 bytes encrypt to 16, and 16 bytes to 24. The 8 spare bytes cover
  // the largest case, and the final resize cuts off what was not used.
  foundation::Data out(data.size() + 8);
  // OpenSSL counts in int: large data goes through in pieces, never cut short.
  constexpr std::size_t kPiece = std::size_t(1) << 30;
  std::size_t in = 0, done = 0;
  while (in < data.size()) {
    std::size_t n = std::min(kPiece, data.size() - in);
    int written = 0;
    if (EVP_CipherUpdate(ctx.get(), out.data() + done, &written, data.data() + in, static_cast<int>(n)) != 1) {
      *error = opensslError();
      return std::nullopt;
    }
    in += n;
    // Counted apart from the input, because OpenSSL holds back an incomplete block, and the last
    // block when decrypting, until a later call.
    done += static_cast<std::size_t>(written);
  }
  int final = 0;
  // Encryption writes the padded last block here, so empty input still gives 8 bytes. Decryption
  // checks and removes the padding here, so input that is empty or not a multiple of 8 bytes fails
  // at this step.
  if (EVP_CipherFinal_ex(ctx.get(), out.data() + done, &final) != 1) {
    *error = opensslError();
    return std::nullopt;
  }
  out.resize(done + static_cast<std::size_t>(final));
  return out;
}

std::optional<foundation::Data> digest(const EVP_MD* md, const void* bytes, std::size_t size, std::string* error) {
  unsigned char value[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!md || EVP_Digest(bytes, size, value, &length, md, nullptr) != 1) {
    *error = opensslError();
    return std::nullopt;
  }
  // The buffer has room for the longest digest; only the bytes really produced are copied, 16 for
  // MD5 and 20 for SHA-1.
  return foundation::Data(value, value + length);
}

}  // namespace

std::shared_ptr<const ADMSecureKey> ADMSecureData::DESSecureKey() {
  // Initialised once, even when several threads arrive together. A failure is kept as well: the
  // null key stays for the life of the process and is logged a single time.
  static const std::shared_ptr<const ADMSecureKey> key = [] {
    const foundation::Data& bytes = DM3DESKeyValue();
    if (bytes.size() != 24) {
      if (DMIsLoggingEnabled()) DMFLog("errors", "Failed to create DES secure key error: %@", "key of wrong size");
      return std::shared_ptr<const ADMSecureKey>();
    }
    return std::make_shared<const ADMSecureKey>(ADMSecureKey{ADMSecureKey::Type::TripleDES, bytes});
  }();
  return key;
}

std::shared_ptr<const ADMSecureKey> ADMSecureData::RC4SecureKey() {
  static const std::shared_ptr<const ADMSecureKey> key = [] {
    const foundation::Data& bytes = DMKeyValue();
    // The same one-time rule as for the DES key, but with a length of 16 bytes.
    if (bytes.size() != 16) {
      if (DMIsLoggingEnabled()) DMFLog("errors", "Failed to create RC4 secure key error: %@", "key of wrong size");
      return std::shared_ptr<const ADMSecureKey>();
    }
    return std::make_shared<const ADMSecureKey>(ADMSecureKey{ADMSecureKey::Type::RC4, bytes});
  }();
  return key;
}

std::optional<foundation::Data> ADMSecureData::encryptData(const foundation::Data& data, std::int32_t cipher) const {
  return processData(data, cipher, true);
}

std::optional<foundation::Data> ADMSecureData::decryptData(const foundation::Data& data, std::int32_t cipher) const {
  return processData(data, cipher, false);
}

std::optional<foundation::Data> ADMSecureData::processData(const foundation::Data& data, std::int32_t cipher,
                                                           bool encrypt) const {
  switch (cipher) {
    case kADMCipherRC4:
    case kADMCipherRC4Alternate: {
      std::shared_ptr<const ADMSecureKey> key = RC4SecureKey();
      if (!key) return std::nullopt;
      foundation::Data out(data.size());
      // RC4 XORs the data with a key stream, so the same call encrypts and decrypts, the direction
      // is not used and the output is as long as the input.
      DMRC4Process(key->bytes.data(), key->bytes.size(), data.data(), out.data(), data.size());
      return out;
    }
    case kADMCipherTripleDES: {
      std::shared_ptr<const ADMSecureKey> key = DESSecureKey();
      if (!key) return std::nullopt;
      std::string error;
      std::optional<foundation::Data> out = tripleDES(*key, data, encrypt, &error);
      if (!out) logCipherFailure(encrypt, data, cipher, error);
      return out;
    }
    default:
      // An unknown cipher number gives none without a log entry.
      return std::nullopt;
  }
}

std::optional<foundation::Data> ADMSecureData::MD5DataForData(const foundation::Data& data) const {
  std::string error;
  std::optional<foundation::Data> out = digest(EVP_md5(), data.data(), data.size(), &error);
  if (!out && DMIsLoggingEnabled())
    DMFLog("errors", "Failed to retrieve MD5 hash for data: %@ error: %@", describeInput(data), error);
  return out;
}

std::uint64_t ADMSecureData::MD5HashForData(const foundation::Data& data) const {
  std::optional<foundation::Data> md5 = MD5DataForData(data);
  if (!md5) return 0;
  std::uint64_t hash = 0;
  // The 16 bytes make two words, at offsets 0 and 8. Within a word the first byte is the lowest,
  // so a word of bytes 01 02 followed by six zeros reads as 0x0201.
  for (std::size_t offset = 0; offset < md5->size(); offset += 8) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < 8 && offset + i < md5->size(); ++i)
      word |= static_cast<std::uint64_t>((*md5)[offset + i]) << (8 * i);
    hash ^= word;
  }
  return hash;
}

std::optional<std::string> ADMSecureData::SHA1HashForString(std::string_view string) const {
  // Text that is not valid UTF-8 is turned away before hashing, and without a log entry.
  if (!foundation::isValidUTF8(string)) return std::nullopt;
  std::string error;
  std::optional<foundation::Data> sha = digest(EVP_sha1(), string.data(), string.size(), &error);
  if (!sha || sha->size() != 20) {
    if (DMIsLoggingEnabled())
      DMFLog("errors", "Failed to retrieve SHA1 hash for string: %@ error: %@",
             foundation::format("<%lu bytes>", static_cast<unsigned long>(string.size())), error);
    return std::nullopt;
  }
  std::string hex;
  char pair[3];
  for (std::uint8_t b : *sha) {
    // Two digits with a leading zero, so the byte 0x0a becomes "0a" and 20 bytes make exactly 40
    // digits. The third char of the buffer holds the terminating null.
    std::snprintf(pair, sizeof pair, "%.2x", b);
    hex += pair;
  }
  return hex;
}
