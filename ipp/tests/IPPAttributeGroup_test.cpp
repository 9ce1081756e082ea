// Attributes and groups: the operation order, name patterns, the group
// classes and their catalog, equality and key-value lookups.
#include "ipp/IPPAttributeGroup.h"

#include <gtest/gtest.h>

using V = com_qx_dmf_IPPValue;
using G = com_qx_dmf_IPPAttributeGroup;
using A = com_qx_dmf_IPPAttribute;

namespace {

std::vector<std::string> names(const IPPAttributeList& list) {
  std::vector<std::string> out;
  for (auto& a : list) out.push_back(a->name().value_or("(none)"));
  return out;
}

IPPAttributePtr kw(const std::string& name, const std::string& value = "v") {
  return A::attributeWithValue(V::keyword(value), name);
}

}  // namespace

TEST(IPPAttributeGroup, OperationGroupListsItsAttributesInOrder) {
  auto g = G::operationGroup();
  for (auto* n : {"requesting-user-name", "printer-uri", "job-name", "attributes-natural-language", "document-format",
                  "attributes-charset"})
    g->addAttribute(kw(n));
  EXPECT_EQ(names(g->attributes()),
            (std::vector<std::string>{"attributes-charset", "attributes-natural-language", "printer-uri",
                                      "requesting-user-name", "job-name", "document-format"}));
  // The stored list keeps the order of addition.
  EXPECT_EQ(names(g->mutableAttributes()).front(), "requesting-user-name");
  EXPECT_EQ(names(g->copy()->mutableAttributes()).front(), "attributes-charset");
  EXPECT_EQ(kw("job-uri")->_attributeOrder(), 3);
  EXPECT_EQ(A::attributeWithValue(V::keyword("x"), std::nullopt)->_attributeOrder(), INT64_MAX);
}

TEST(IPPAttributeGroup, LookupsMatchNamePatterns) {
  auto g = G::printerGroup();
  for (auto* n : {"printer-state", "printer-state-reasons", "printer-state-message", "printer-name", "media-ready"})
    g->addAttribute(kw(n));
  g->addAttribute(A::attributeWithValue(V::arrayOfKeywords({"a", "b", "c"}), "sides-supported"));
  EXPECT_EQ(names(g->attributesForName("printer-state*")),
            (std::vector<std::string>{"printer-state", "printer-state-reasons", "printer-state-message"}));
  EXPECT_EQ(g->attributeForName("PRINTER-NAME")->name(), "printer-name");
  EXPECT_EQ(g->attributeForName("m?dia-ready")->name(), "media-ready");
  EXPECT_FALSE(g->attributeForName("printer"));
  EXPECT_EQ(g->attributeValuesArrayForKey("printer-name")->size(), 1u);
  EXPECT_EQ(g->attributeValuesArrayForKey("sides-supported")->size(), 3u);
  EXPECT_FALSE(g->attributeValuesArrayForKey("none"));
  // Key-value lookups by attribute name.
  EXPECT_EQ(g->valueForKey("printer-name").objectAs<A>()->name(), "printer-name");
  EXPECT_TRUE(g->valueForKey("no-such").isNil());
}

TEST(IPPAttributeGroup, InsertsAtAnIndexUpToTheCount) {
  auto g = G::jobGroup();
  g->addAttribute(kw("a"));
  g->insertAttribute(kw("b"), 1);
  g->insertAttribute(kw("c"), 5);
  g->insertAttribute(kw("d"), 0);
  g->insertAttribute(nullptr, 0);
  EXPECT_EQ(names(g->attributes()), (std::vector<std::string>{"d", "a", "b"}));
}

TEST(IPPAttributeGroup, ClassesAndCatalog) {
  struct Row {
    int tag;
    const char* name;
  } rows[] = {{0x01, "operation-attributes-tag"},  {0x02, "job-attributes-tag"},
              {0x04, "printer-attributes-tag"},    {0x05, "unsupported-attributes-tag"},
              {0x06, "subscription-attributes-tag"}, {0x07, "event-notification-attributes-tag"},
              {0x08, "ipp-get-resources"},         {0x09, "document-attributes-tag"}};
  EXPECT_EQ(G::IPPGroupsCatalog().size(), 8u);
  for (auto& r : rows) {
    auto& cls = G::classForIPPTag(r.tag);
    EXPECT_EQ(cls.IPPTag(), r.tag);
    EXPECT_STREQ(cls.IPPCodeName(), r.name);
    EXPECT_EQ(G::IPPGroupsCatalog().at(r.name), &cls);
  }
  for (int tag : {0x03, 0x0A, 0x11}) {
    auto group = G::classForIPPTag(tag).make();
    EXPECT_EQ(group->tag(), 0x05);
    EXPECT_EQ(group->name(), "unsupported-attributes-tag");
  }
}

TEST(IPPAttributeGroup, BaseGroupEqualsAnyGroupButNotTheOtherWay) {
  auto base = G::classForIPPTag(0x05).make();
  auto operation = G::operationGroup();
  for (auto& g : {base, operation}) {
    g->addAttribute(kw("attributes-charset", "utf-8"));
    g->addAttribute(kw("x"));
  }
  EXPECT_TRUE(base->isEqual(*operation));
  EXPECT_FALSE(operation->isEqual(*base));
  EXPECT_TRUE(operation->isEqual(*operation->copy()));
  EXPECT_EQ(operation->hash(), operation->copy()->hash());
}

TEST(IPPAttributeGroup, NamedValues) {
  EXPECT_FALSE(G::printerGroup()->namedValues());
  EXPECT_FALSE(G::printerGroup()->namedIPPValues());
  auto g = G::printerGroup();
  g->addAttribute(kw("printer-name", "first"));
  g->addAttribute(kw("printer-name", "second"));
  g->addAttribute(A::attributeWithValue(V::noValue(), "printer-info"));
  auto named = g->namedValues();
  ASSERT_TRUE(named);
  EXPECT_EQ(named->size(), 2u);
  EXPECT_EQ(*named->find("printer-name")->string(), "first");  // the first of a name wins
  EXPECT_TRUE(named->find("printer-info")->isNull());
  EXPECT_EQ(g->namedIPPValues()->size(), 2u);
  EXPECT_EQ(g->description().substr(0, 28), "printer-attributes-tag = (\n ");
  EXPECT_EQ(kw("n", "v")->description(), "n = 'v' of keyword");
}
