// Rectangle arithmetic, text forms, index sets and value transformers.
#include <gtest/gtest.h>

#include "foundation/geometry.h"
#include "foundation/index_set.h"
#include "foundation/value_transformer.h"

using namespace foundation;

TEST(Geometry, RectangleOperations) {
  Rect a(0, 0, 10, 10), b(5, 5, 10, 10);
  // The overlap runs from the larger origin to the smaller maximum edge. On both axes that is 5 to
  // 10, so the result is 5 wide and 5 high.
  EXPECT_EQ(a.intersection(b), Rect(5, 5, 5, 5));
  EXPECT_EQ(a.unionWith(b), Rect(0, 0, 15, 15));
  // Rectangles that do not meet give the default Rect, not one with a negative size.
  EXPECT_EQ(a.intersection(Rect(20, 20, 1, 1)), Rect());
  EXPECT_FALSE(a.intersects(Rect(10, 0, 5, 5)));  // touching edges only
  EXPECT_TRUE(a.contains(Point{0, 0}));
  EXPECT_FALSE(a.contains(Point{10, 5}));  // the maximum edge is outside
  EXPECT_TRUE(a.contains(Rect(2, 2, 8, 8)));
  // A negative size reaches back from the origin: 10 - 4 = 6 and 10 - 6 = 4 become the new origin,
  // and the size turns positive.
  EXPECT_EQ(Rect(10, 10, -4, -6).standardized(), Rect(6, 4, 4, 6));
  // One zero side is enough, even with a height of 5.
  EXPECT_TRUE(Rect(0, 0, 0, 5).isEmpty());
  // Rounds outward to whole numbers: x spans 0.5 to 1.5 and y spans 0.2 to 1.2, so both grow to 0
  // to 2.
  EXPECT_EQ(Rect(0.5, 0.2, 1, 1).integral(), Rect(0, 0, 2, 2));
  // The inset is taken from both sides of an axis: 10 - 2 * 2 = 6 wide and 10 - 2 * 3 = 4 high.
  EXPECT_EQ(a.insetBy(2, 3), Rect(2, 3, 6, 4));
  EXPECT_EQ(a.center(), (Point{5, 5}));
  // In binary floating point 0.1 + 0.2 is not exactly 0.3, so this pair needs a comparison with a
  // tolerance.
  EXPECT_TRUE(nearlyEqual(Rect(0.1 + 0.2, 0, 1, 1), Rect(0.3, 0, 1, 1)));
}

TEST(Geometry, TextForms) {
  EXPECT_EQ(toString(Rect(1, 2.5, 30, 40)), "{{1, 2.5}, {30, 40}}");
  EXPECT_EQ(rectFromString("{{1, 2.5}, {30, 40}}"), Rect(1, 2.5, 30, 40));
  EXPECT_EQ(sizeFromString("{3,4}"), (Size{3, 4}));
  EXPECT_EQ(pointFromString(toString(Point{-1, 2})), (Point{-1, 2}));
  for (const char* bad : {"", "{1, 2}", "{{1, x}, {3, 4}}", "{{1, 2}, {3, 4}, {5}}"})
    EXPECT_FALSE(rectFromString(bad)) << bad;
}

TEST(IndexSet, SetOperationsAndListHelpers) {
  // Order and repeats in the list do not matter: the set holds 0, 1, 2 and 5, and neighbours are
  // printed as one run.
  IndexSet s{5, 1, 2, 2, 0};
  EXPECT_EQ(s.count(), 4u);
  EXPECT_EQ(s.description(), "(0-2, 5)");
  EXPECT_EQ(s.first(), 0u);
  EXPECT_EQ(s.last(), 5u);
  s.shift(2, -2);  // 2 -> 0 (already there), 5 -> 3
  EXPECT_EQ(s, (IndexSet{0, 1, 3}));
  // The arguments are a start and a length, not a start and an end.
  EXPECT_EQ(IndexSet::range(3, 2), (IndexSet{3, 4}));

  std::vector<char> items{'A', 'B', 'C', 'D', 'E'};
  // Index 9 lies past the five items and is skipped when reading.
  EXPECT_EQ(objectsAtIndexes(items, IndexSet{1, 3, 9}), (std::vector<char>{'B', 'D'}));
  removeObjectsAtIndexes(items, IndexSet{1, 2});
  EXPECT_EQ(items, (std::vector<char>{'A', 'D', 'E'}));
  // The indexes are places in the finished list, filled in ascending order: B at 1 gives A B D E,
  // then C at 4 lands at the end.
  EXPECT_TRUE(insertObjectsAtIndexes(items, {'B', 'C'}, IndexSet{1, 4}));
  EXPECT_EQ(items, (std::vector<char>{'A', 'B', 'D', 'E', 'C'}));
  // Inserting is stricter than reading: an index past the end is refused, and so are two items for
  // a single index.
  EXPECT_FALSE(insertObjectsAtIndexes(items, {'X'}, IndexSet{9}));
  EXPECT_FALSE(insertObjectsAtIndexes(items, {'X', 'Y'}, IndexSet{0}));
}

TEST(ValueTransformer, RegistryAndBuiltIns) {
  auto invert = std::make_shared<FunctionValueTransformer>(
      [](const PropertyValue& v) { return PropertyValue(0 - v.doubleValue()); },
      [](const PropertyValue& v) { return PropertyValue(0 - v.doubleValue()); });
  // The registry is static and outlives this test, so the name is removed again further down.
  ValueTransformer::setValueTransformer(invert, "TestInvert");
  auto found = ValueTransformer::valueTransformerForName("TestInvert");
  ASSERT_EQ(found, invert);
  EXPECT_TRUE(found->allowsReverseTransformation());
  EXPECT_EQ(found->transformedValue(40).doubleValue(), -40);
  EXPECT_EQ(found->reverseTransformedValue(-40).doubleValue(), 40);

  // A later registration under the same name replaces; null removes.
  auto oneWay = std::make_shared<FunctionValueTransformer>([](const PropertyValue& v) { return v; });
  ValueTransformer::setValueTransformer(oneWay, "TestInvert");
  EXPECT_EQ(ValueTransformer::valueTransformerForName("TestInvert"), oneWay);
  EXPECT_FALSE(oneWay->allowsReverseTransformation());
  ValueTransformer::setValueTransformer(nullptr, "TestInvert");
  EXPECT_EQ(ValueTransformer::valueTransformerForName("TestInvert"), nullptr);

  auto negate = ValueTransformer::valueTransformerForName(ValueTransformer::kNegateBooleanTransformerName);
  ASSERT_TRUE(negate);
  EXPECT_FALSE(negate->transformedValue(true).boolValue());
  EXPECT_TRUE(ValueTransformer::valueTransformerForName(ValueTransformer::kIsNilTransformerName)
                  ->transformedValue(nullptr)
                  .boolValue());
  EXPECT_FALSE(ValueTransformer::valueTransformerForName(ValueTransformer::kIsNotNilTransformerName)
                   ->transformedValue(nullptr)
                   .boolValue());
}
