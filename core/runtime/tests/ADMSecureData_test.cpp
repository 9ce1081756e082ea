// Known-answer and round-trip tests of the ciphers and digests.
#include "core/runtime/ADMSecureData.h"

#include <gtest/gtest.h>

#include "core/runtime/DMSecureKeys.h"
#include "core/runtime/detail/DMKeySetting.h"
#include "core/runtime/detail/DMRC4.h"
#include "DMLogCapture.h"
#include "testsupport/testsupport.h"

namespace {

foundation::Data bytes(std::string_view s) { return foundation::Data(s.begin(), s.end()); }

std::string hex(const foundation::Data& d) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : d) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

TEST(ADMSecureData, SHA1KnownAnswers) {
  ADMSecureData secure;
  // FIPS 180 example and the empty message.
  EXPECT_EQ(secure.SHA1HashForString("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(secure.SHA1HashForString(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(secure.SHA1HashForString("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  EXPECT_EQ(secure.SHA1HashForString("\xff\xfe"), std::nullopt);
}

TEST(ADMSecureData, MD5KnownAnswersAndFold) {
  ADMSecureData secure;
  // RFC 1321 test suite.
  const std::pair<const char*, const char*> vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (auto [input, digest] : vectors) {
    std::optional<foundation::Data> md5 = secure.MD5DataForData(bytes(input));
    ASSERT_TRUE(md5) << input;
    EXPECT_EQ(hex(*md5), digest) << input;
  }
  // Little-endian words of the digest XORed: 0xb04fd23c98500190 ^ 0x727fe1287d3f96d6.
  EXPECT_EQ(secure.MD5HashForData(bytes("abc")), 0xc2303314e56f9746ull);
  EXPECT_EQ(secure.MD5HashForData({}), 0x7af0f86341859d3dull);
}

TEST(ADMSecureData, RC4MatchesRFC6229) {
  struct Row {
    foundation::Data key;
    std::size_t offset;
    const char* keystream;
  } rows[] = {
      {{1, 2, 3, 4, 5}, 0, "b2396305f03dc027ccc3524a0a1118a8"},
      {{1, 2, 3, 4, 5}, 16, "6982944f18fc82d589c403a47a0d0919"},
      {{1, 2, 3, 4, 5}, 4096, "ff25b58995996707e51fbdf08b34d875"},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, 0, "9ac7cc9a609d1ef7b2932899cde41b97"},
  };
  for (const Row& row : rows) {
    foundation::Data zeros(row.offset + 16), out(row.offset + 16);
    DMRC4Process(row.key.data(), row.key.size(), zeros.data(), out.data(), zeros.size());
    EXPECT_EQ(hex(foundation::Data(out.begin() + static_cast<long>(row.offset), out.end())), row.keystream)
        << "offset " << row.offset;
  }
}

TEST(ADMSecureData, CiphersUnderTheBuiltInKeys) {
  ADMSecureData secure;
  ASSERT_EQ(DMKeyValue(), DMBuiltInKey());
  ASSERT_EQ(DM3DESKeyValue(), DMBuiltIn3DESKey());
  // Expected values from `openssl enc` under the built-in keys (-des-ede3 is ECB with PKCS padding).
  EXPECT_EQ(hex(*secure.encryptData(bytes("Device record"), 0)), "26006ee2c23493c996e7f284e8");
  EXPECT_EQ(hex(*secure.encryptData(bytes("abc"), 2)), "fed24b2a56708ef4");
  EXPECT_EQ(hex(*secure.encryptData(bytes("ABCDEFGH"), 2)), "a250b928488848ed63b182d5560157ea");

  // The empty input gives one block of padding under Triple-DES.
  std::optional<foundation::Data> empty = secure.encryptData({}, 2);
  ASSERT_TRUE(empty);
  EXPECT_EQ(hex(*empty), "63b182d5560157ea");
  EXPECT_EQ(secure.decryptData(*empty, 2), foundation::Data{});

  EXPECT_EQ(secure.encryptData(bytes("abc"), 3), std::nullopt);
  EXPECT_EQ(secure.encryptData(bytes("abc"), -1), std::nullopt);
  EXPECT_EQ(secure.decryptData(bytes("abc"), 3), std::nullopt);
}

TEST(ADMSecureData, RoundTrips) {
  ADMSecureData secure;
  for (std::size_t size : {0u, 1u, 7u, 8u, 9u, 1000u}) {
    foundation::Data input(size);
    for (std::size_t i = 0; i < size; ++i) input[i] = static_cast<std::uint8_t>(i * 37 + 11);
    std::optional<foundation::Data> rc4 = secure.encryptData(input, 0);
    ASSERT_TRUE(rc4);
    EXPECT_EQ(rc4->size(), size);
    EXPECT_EQ(secure.encryptData(input, 1), rc4);
    EXPECT_EQ(secure.decryptData(*rc4, 1), input);

    std::optional<foundation::Data> des = secure.encryptData(input, 2);
    ASSERT_TRUE(des);
    EXPECT_EQ(des->size() % 8, 0u);
    EXPECT_GT(des->size(), size);
    EXPECT_LE(des->size(), size + 8);
    EXPECT_EQ(secure.encryptData(input, 2), des) << "ECB is deterministic";
    EXPECT_EQ(secure.decryptData(*des, 2), input);
  }
  // Ciphertext that is not whole blocks, or whose padding is wrong, gives none.
  EXPECT_EQ(secure.decryptData(bytes("1234567"), 2), std::nullopt);
  foundation::Data tampered = *secure.encryptData(bytes("abc"), 2);
  tampered.back() ^= 0x55;
  EXPECT_EQ(secure.decryptData(tampered, 2), std::nullopt);
}

}  // namespace

namespace {

// The key settings: hexadecimal text of the right length in either case, or
// the built-in key with one warning; the text itself never reaches the log.
TEST(DMKeySetting, HexOfTheRightLengthElseTheBuiltInKeyWithOneWarning) {
  const foundation::Data builtIn = {1, 2, 3, 4};
  const char* name = "QX_TEST_KEY_SETTING";
  const struct {
    std::optional<const char*> text;
    foundation::Data key;
    bool warned;
  } rows[] = {
      {std::nullopt, builtIn, false},
      {"0aFf10c3", {0x0a, 0xff, 0x10, 0xc3}, false},
      {"0aff10", builtIn, true},      // too short
      {"0aff10c3d4", builtIn, true},  // too long
      {"0aff1xc3", builtIn, true},    // not hexadecimal
      {"", builtIn, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.text.value_or("(unset)"));
    DMLogCapture log("warnings");
    testsupport::ScopedEnv setting(name, row.text ? std::optional<std::string>(*row.text) : std::nullopt);
    EXPECT_EQ(DMKeyFromSetting(name, builtIn), row.key);
    auto lines = log.messages();
    EXPECT_EQ(lines.size(), row.warned ? 1u : 0u);
    for (const auto& line : lines) {
      EXPECT_NE(line.find("The key setting QX_TEST_KEY_SETTING is not 8 hexadecimal digits"), std::string::npos);
      if (row.text && **row.text) {
        EXPECT_EQ(line.find(*row.text), std::string::npos) << "the value is never logged";
      }
    }
  }
}

}  // namespace
