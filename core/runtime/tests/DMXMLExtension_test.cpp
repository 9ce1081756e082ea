// Device XML: strict then lenient parsing, lookups by local name, values, and
// the refusal of network fetches, external entities and oversized input.
#include "core/runtime/DMXMLExtension.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "core/runtime/DMErrorExtension.h"

namespace {

TEST(DMXMLExtension, DocumentsAndLookups) {
  foundation::Error error;
  auto doc = com_qx_dmf_DocumentWithXMLString(
      "<status xmlns:d='urn:dev'><d:state>idle</d:state><state>busy</state><d:count>3</d:count></status>", &error);
  ASSERT_TRUE(doc);
  foundation::XMLElement root = *doc->rootElement();
  EXPECT_EQ(com_qx_dmf_elementsForLocalName(root, "state").size(), 2u);
  EXPECT_EQ(com_qx_dmf_elementForLocalName(root, "state")->stringValue(), "idle");
  EXPECT_EQ(com_qx_dmf_elementForLocalName(root, "state", "")->stringValue(), "busy");
  EXPECT_EQ(com_qx_dmf_elementForLocalName(root, "state", "urn:dev")->name(), "d:state");
  EXPECT_EQ(com_qx_dmf_elementForName(root, "d:count")->stringValue(), "3");
  EXPECT_EQ(com_qx_dmf_elementForName(root, "count"), std::nullopt);

  DMFSetStringValue(root, "9", "count");
  DMFSetStringValue(root, "new & <x>", "note");
  DMFSetStringValue(root, std::nullopt, "other");
  DMFSetStringValue(root, "v", std::nullopt);
  EXPECT_EQ(com_qx_dmf_elementForLocalName(root, "count")->stringValue(), "9");
  EXPECT_EQ(com_qx_dmf_elementForLocalName(root, "note")->stringValue(), "new & <x>");
  EXPECT_EQ(com_qx_dmf_elementForLocalName(root, "other"), std::nullopt);
  EXPECT_EQ(root.children().size(), 4u);
}

TEST(DMXMLExtension, LenientRetryAndErrors) {
  foundation::Error error;
  // Unclosed element: the strict parse fails, the lenient one recovers, and
  // the error still tells of the strict failure.
  auto doc = com_qx_dmf_DocumentWithXMLString("<a><b>text</b>", &error);
  ASSERT_TRUE(doc);
  EXPECT_EQ(error.domain(), foundation::kXMLParserErrorDomain);
  EXPECT_EQ(com_qx_dmf_elementForName(*doc->rootElement(), "b")->stringValue(), "text");

  error = {};
  EXPECT_EQ(com_qx_dmf_DocumentWithXMLString("no markup at all", &error), nullptr);
  EXPECT_EQ(error.domain(), foundation::kXMLParserErrorDomain);

  error = {};
  EXPECT_EQ(com_qx_dmf_DocumentWithData(nullptr, &error), nullptr);
  EXPECT_TRUE(error.is(kDMGenericErrorDomain, -1001));
  EXPECT_TRUE(error.userInfo().empty());
  EXPECT_EQ(com_qx_dmf_DocumentWithXMLString(std::nullopt, nullptr), nullptr);

  foundation::Data data{'<', 'r', '/', '>'};
  EXPECT_TRUE(com_qx_dmf_DocumentWithData(&data, nullptr));
}

TEST(DMXMLExtension, HostileInput) {
  // External entities are neither loaded nor substituted.
  char pattern[] = "/tmp/dmxml-XXXXXX";
  int fd = mkstemp(pattern);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "secret", 6), 6);
  close(fd);
  std::string xxe = std::string("<!DOCTYPE r [<!ENTITY x SYSTEM 'file://") + pattern + "'>]><r>&x;</r>";
  auto doc = com_qx_dmf_DocumentWithXMLString(xxe, nullptr);
  if (doc) {
    EXPECT_EQ(doc->rootElement()->stringValue().find("secret"), std::string::npos);
  }
  unlink(pattern);

  // Nested internal entities add nothing to the text either.
  std::string laughs = "<!DOCTYPE r [<!ENTITY a 'aaaaaaaaaa'><!ENTITY b '&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;'>"
                       "<!ENTITY c '&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;'>]><r>&c;&c;&c;</r>";
  doc = com_qx_dmf_DocumentWithXMLString(laughs, nullptr);
  if (doc) {
    EXPECT_LT(doc->rootElement()->stringValue().size(), 100u);
  }

  std::string huge = "<r>" + std::string(foundation::kXMLDocumentMaximumSize, 'x') + "</r>";
  foundation::Error error;
  EXPECT_EQ(com_qx_dmf_DocumentWithXMLString(huge, &error), nullptr);
  EXPECT_EQ(error.domain(), foundation::kXMLParserErrorDomain);
}

}  // namespace
