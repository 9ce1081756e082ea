// Reading the lines of answer heads.
#include "urlloading/detail/http_head.h"

#include <gtest/gtest.h>

using namespace urlloading::detail;

TEST(HTTPHead, ReadsStatusLinesFieldsAndChallenges) {
  EXPECT_EQ(statusOfLine("HTTP/1.1 401 Unauthorized\r\n"), 401);
  EXPECT_EQ(statusOfLine("HTTP/1.0 200\r\n"), 200);
  // A line that opens as a status line but has no readable code gives 0, while any other line
  // gives nullopt, so a caller has to test the optional before the number.
  EXPECT_EQ(statusOfLine("HTTP/1.1 4x1 Odd\r\n"), 0);
  EXPECT_EQ(statusOfLine("HTTP/1.1\r\n"), 0);
  EXPECT_EQ(statusOfLine("Location: HTTP/1.1 200\r\n"), std::nullopt);

  EXPECT_EQ(headerField("Content-Type:  application/ipp \r\n"),
            (std::pair<std::string, std::string>{"Content-Type", "application/ipp"}));
  EXPECT_EQ(headerField("X:\r\n"), (std::pair<std::string, std::string>{"X", ""}));
  // A field may have an empty value but not an empty name; the fuzz target aborts on one.
  EXPECT_EQ(headerField(": value\r\n"), std::nullopt);
  EXPECT_EQ(headerField("no colon\r\n"), std::nullopt);
  EXPECT_TRUE(endsHead("\r\n"));
  EXPECT_FALSE(endsHead("X: y\r\n"));

  // Realms come back unescaped, and the parameter name has to match whole: xrealm="no" is passed
  // over for realm=plain. Without a closing quote the realm runs to the end of the value.
  struct Case {
    const char* value;
    const char* scheme;
    const char* realm;
  } cases[] = {
      {"Basic realm=\"Printer\"", "Basic", "Printer"},
      {"Digest nonce=\"a\", realm=\"q\\\"uoted\", qop=auth", "Digest", "q\"uoted"},
      {"Digest nonce=\"a\", xrealm=\"no\", realm=plain, qop=auth", "Digest", "plain"},
      {"Negotiate", "Negotiate", ""},
      {"Basic realm=\"unterminated", "Basic", "unterminated"},
      {"", "", ""},
  };
  for (const auto& c : cases) {
    // A failed expectation doesn't stop the loop, so each one prints the value it was reading.
    auto challenge = challengeOf(c.value);
    EXPECT_EQ(challenge.scheme, c.scheme) << c.value;
    EXPECT_EQ(challenge.realm, c.realm) << c.value;
  }
}
