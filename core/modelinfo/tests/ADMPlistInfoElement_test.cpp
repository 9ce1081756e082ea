// Property-list nodes of information trees.
#include "core/modelinfo/ADMPlistInfoElement.h"

#include <gtest/gtest.h>

#include "foundation/property_list.h"

namespace {

using foundation::Array;
using foundation::Dictionary;
using foundation::Value;

// Checks tree nodes that wrap property-list values: how children are reached by key, index or
// path, and which typed readings each kind of value gives. This helper builds the sample tree,
// with a dictionary, an array, numbers, text, data and dates. Each call makes a new tree, so a
// node taken from a temporary root has to keep alive what it needs.
std::shared_ptr<ADMPlistInfoElement> root() {
  return ADMPlistInfoElement::plistInfoWithName(
      std::nullopt,
      Value(Dictionary{
          {"Information", Dictionary{{"VendorName", "QX"}, {"Family", "ossa"}}},
          {"Ports", Array{Value("usb"), Value("ip"), Value("bt")}},
          {"Number", 42},
          {"Real", "12.5"},
          {"Letters", "abc"},
          {"Blob", foundation::Data{1, 2, 3}},
          {"When", foundation::Date::fromUTCComponents(2015, 1, 2, 3, 4, 5)},
          {"WhenText", "2015-01-02 04:04:05 +0100"},
      }));
}

TEST(ADMPlistInfoElement, ArraysAnswerByIndexAndNeverByName) {
  auto ports = root()->infoNamed("Ports");
  ASSERT_TRUE(ports);
  EXPECT_EQ(ports->name(), "Ports");
  EXPECT_EQ(ports->infoNamed("usb"), nullptr);
  // An index given as text is still a name, and arrays have no names to match.
  EXPECT_EQ(ports->infoNamed("0"), nullptr);
  // Once an index is given the name plays no part: null and "x" both reach the third element.
  for (std::optional<std::string_view> name : {std::optional<std::string_view>(), std::optional<std::string_view>("x")}) {
    auto third = ports->infoNamed(name, 2);
    ASSERT_TRUE(third);
    EXPECT_EQ(third->stringValue(), "bt");
    // Elements of an array have no key, so they have no name either.
    EXPECT_EQ(third->name(), std::nullopt);
  }
  // The array holds three elements, so 3 is the first index past its end.
  EXPECT_EQ(ports->infoNamed(std::nullopt, 3), nullptr);
  EXPECT_EQ(ports->infoNamed(std::nullopt, kDMNotFound), nullptr);
  EXPECT_EQ(ports->count(), 3u);
  EXPECT_EQ(ports->allInfos().size(), 3u);
  // Property filters are ignored: there are no properties.
  auto filtered = root()->infoNamed("Ports", Dictionary{{"a", "b"}});
  ASSERT_TRUE(filtered);
  EXPECT_EQ(filtered->count(), 3u);
  // The form that filters by one property and its value ignores the filter in the same way.
  EXPECT_TRUE(root()->infoNamed("Number", "v", "p"));
  EXPECT_EQ(root()->properties(), std::nullopt);
}

TEST(ADMPlistInfoElement, PathsFollowDictionaryKeys) {
  auto tree = root();
  ADMInfoList found = tree->infoForPath("Information/VendorName");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->stringValue(), "QX");
  // The double slash asks for an empty key between the two names, and this dictionary has none.
  EXPECT_TRUE(tree->infoForPath("Information//VendorName").empty());
  // A leading slash is not skipped: the path then starts with an empty key.
  EXPECT_TRUE(tree->infoForPath("/Information").empty());
  EXPECT_TRUE(tree->infoForPath("Missing").empty());
  ADMInfoList self = tree->infoForPath(std::nullopt);
  ASSERT_EQ(self.size(), 1u);
  // Without a path the node answers itself, the same object and not a copy.
  EXPECT_EQ(self[0].get(), tree.get());
  // An empty key is a key like any other.
  auto withEmptyKey = ADMPlistInfoElement::plistInfoWithName(
      std::nullopt, Value(Dictionary{{"A", Dictionary{{"", Dictionary{{"B", "found"}}}}}}));
  // The path splits into "A", "" and "B", and here each of them is a key.
  ASSERT_EQ(withEmptyKey->infoForPath("A//B").size(), 1u);
  EXPECT_EQ(withEmptyKey->infoForPath("A//B")[0]->stringValue(), "found");
}

// An empty optional in a row means that the kind has no such reading. Text without digits still
// reads as the number 0, while a real number gives no string. A date gives its UTC text but no
// number.
TEST(ADMPlistInfoElement, TypedValuesByKind) {
  auto tree = root();
  struct Row {
    const char* key;
    std::optional<std::string> string;
    std::optional<Value> number;
  } rows[] = {
      {"Real", "12.5", Value(12.5)},
      {"Letters", "abc", Value(0.0)},
      {"Number", std::nullopt, Value(42)},
      {"Blob", std::nullopt, std::nullopt},
      {"Ports", std::nullopt, std::nullopt},
      {"When", "2015-01-02 03:04:05 +0000", std::nullopt},
  };
  for (const Row& row : rows) {
    auto node = tree->infoNamed(row.key);
    ASSERT_TRUE(node) << row.key;
    EXPECT_EQ(node->stringValue(), row.string) << row.key;
    EXPECT_EQ(node->numberValue(), row.number) << row.key;
  }
  EXPECT_EQ(tree->infoNamed("Blob")->dataValue(), (foundation::Data{1, 2, 3}));
  // Text is not turned into bytes, even though it could be.
  EXPECT_EQ(tree->infoNamed("Real")->dataValue(), std::nullopt);
  EXPECT_EQ(tree->infoNamed("When")->dateValue(), foundation::Date::fromUTCComponents(2015, 1, 2, 3, 4, 5));
  // 04:04:05 at +0100 is 03:04:05 UTC, the same moment as the stored date.
  EXPECT_EQ(tree->infoNamed("WhenText")->dateValue(), foundation::Date::fromUTCComponents(2015, 1, 2, 3, 4, 5));
  EXPECT_EQ(tree->infoNamed("Ports")->dateValue(), std::nullopt);
  // A dictionary's data is its XML property list.
  std::optional<foundation::Data> xml = tree->infoNamed("Information")->dataValue();
  ASSERT_TRUE(xml);
  // Read back and compared as a value, so the check does not depend on how the XML is laid out.
  EXPECT_EQ(foundation::readPropertyList(*xml), Value(Dictionary{{"VendorName", "QX"}, {"Family", "ossa"}}));
  EXPECT_EQ(tree->infoNamed("Information")->value(), Value(Dictionary{{"VendorName", "QX"}, {"Family", "ossa"}}));
}

TEST(ADMPlistInfoElement, ChildrenInKeyOrderWithTheirNames) {
  auto information = root()->infoNamed("Information");
  ADMInfoList children = information->allInfos();
  ASSERT_EQ(children.size(), 2u);
  // Children come in the order the dictionary was written: sorted by name, Family would be first.
  EXPECT_EQ(children[0]->name(), "VendorName");
  EXPECT_EQ(children[1]->name(), "Family");
  EXPECT_EQ(information->count(), 2u);
  // Leaves have no children.
  EXPECT_EQ(children[0]->count(), 0u);
  EXPECT_TRUE(children[0]->allInfos().empty());
  // Nodes keep their tree alive.
  std::shared_ptr<ADMInfo> vendor;
  { vendor = root()->infoNamed("Information")->infoNamed("VendorName"); }
  EXPECT_EQ(vendor->stringValue(), "QX");
}

}  // namespace
