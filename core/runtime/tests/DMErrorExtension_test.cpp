// Functional errors made from service errors.
#include "core/runtime/DMErrorExtension.h"

#include <gtest/gtest.h>

namespace {

// Runs a table of requested domains, codes and service errors through
// com_qx_dmf_functionalErrorWithDomain and compares domain, code and underlying error of the
// result. An empty domain becomes DMGenericErrorDomain, and the service error normally ends up
// underneath the requested code. Some service codes override that code, and the shorter calls at
// the end cover passing a service error through and the default code.
TEST(DMErrorExtension, FunctionalErrors) {
  auto cause = std::make_shared<const foundation::Error>("Cause", 5);
  const foundation::Error service("Service", 17, foundation::Dictionary{{"k", "v"}}, cause);
  const foundation::Dictionary info{{"extra", 1}};
  const struct {
    const char* domain;
    std::int64_t code;
    foundation::Error service;
    bool withService;
    const char* resultDomain;
    std::int64_t resultCode;
    const char* underlyingDomain;  // nullptr: none
  } rows[] = {
      {"Mine", -2002, service, true, "Mine", -2002, "Service"},
      {"", -2002, service, true, "DMGenericErrorDomain", -2002, "Service"},
      {"Mine", -2002, foundation::Error("Service", 401), true, "Mine", -3006, "Service"},
      {"Mine", -2002, foundation::Error("Service", -3008, {}, cause), true, "Mine", -3008, "Cause"},
      {"Mine", -2002, foundation::Error("Service", -1001), true, "Mine", -1001, nullptr},
      {"Mine", -7, {}, false, "Mine", -7, nullptr},
      {"", -2002, {}, false, "DMGenericErrorDomain", -2002, nullptr},
      // No domain asked for: a generic service error is not passed through.
      {"", -3001, foundation::Error("DMGenericErrorDomain", -2002), true, "DMGenericErrorDomain", -3001,
       "DMGenericErrorDomain"},
  };
  // Service code 401 turns the requested -2002 into -3006 and stays underneath. Code -3008
  // replaces the requested one, and its own cause goes underneath in its place. Code -1001 also
  // takes over, with nothing underneath. Rows without a service error pass a null pointer, so
  // their empty error is never looked at.
  for (const auto& row : rows) {
    foundation::Error e =
        com_qx_dmf_functionalErrorWithDomain(row.domain, row.code, row.withService ? &row.service : nullptr, info);
    EXPECT_EQ(e.domain(), row.resultDomain);
    EXPECT_EQ(e.code(), row.resultCode);
    if (row.underlyingDomain) {
      ASSERT_TRUE(e.underlyingError());
      EXPECT_EQ(e.underlyingError()->domain(), row.underlyingDomain);
    } else {
      EXPECT_FALSE(e.underlyingError());
    }
    // The caller's extra information has to reach the result in each row, even where the service
    // error decides the code.
    EXPECT_EQ(objectForKey(e, "extra"), foundation::Value(1));
  }
  // A service error of the requested domain is the result itself.
  foundation::Error same = com_qx_dmf_functionalErrorWithDomain("Service", &service);
  EXPECT_EQ(same.code(), 17);
  EXPECT_EQ(objectForKey(same, "k"), foundation::Value("v"));
  EXPECT_EQ(same.underlyingError(), cause);
  EXPECT_EQ(com_qx_dmf_functionalErrorWithDomain("", nullptr).code(), -2002);
  EXPECT_TRUE(com_qx_dmf_functionalErrorWithDomain("X", 3, nullptr).userInfo().empty());
}

}  // namespace
