// Reading and writing properties by key and key path, and property values.
#include <gtest/gtest.h>

#include "foundation/key_value.h"
#include "key_value_model.h"

using namespace foundation;
using namespace kvtest;

TEST(KeyValueCoding, GetAndSetByKeyWithConversions) {
  auto settings = std::make_shared<Settings>();
  // Numbers of any kind and numeric text reach a double setter.
  struct Case {
    PropertyValue given;
    double expected;
  } cases[] = {{3, 3.0}, {2.5, 2.5}, {true, 1.0}, {"4.25", 4.25}};
  // The same object takes each case in turn, so a write that did nothing would leave the previous
  // number behind and fail the next check. The description in the message tells which case failed.
  for (const auto& c : cases) {
    EXPECT_TRUE(settings->setValueForKey(c.given, "exposure")) << c.given.description();
    EXPECT_EQ(settings->exposure(), c.expected) << c.given.description();
    EXPECT_EQ(settings->valueForKey("exposure").doubleValue(), c.expected);
  }

  // Boxed geometry in and out.
  EXPECT_TRUE(settings->setValueForKey(Rect(1, 2, 30, 40), "cropRect"));
  EXPECT_EQ(settings->cropRect(), Rect(1, 2, 30, 40));
  EXPECT_EQ(settings->valueForKey("cropRect").rect(), Rect(1, 2, 30, 40));
  EXPECT_EQ(settings->valueForKey("cropRect").as<Rect>(), Rect(1, 2, 30, 40));

  // Read-only, undefined and nil-for-scalar writes are refused without change.
  EXPECT_FALSE(settings->setValueForKey(false, "canReset"));
  EXPECT_FALSE(settings->setValueForKey(1, "noSuchKey"));
  // An unknown key reads as nil rather than failing, so a nil result alone does not tell a missing
  // key from an empty property.
  EXPECT_TRUE(settings->valueForKey("noSuchKey").isNil());
  // Neither a double nor a Rect can hold nil, so the write is refused before the setter can change
  // anything, and the crop set above is still there.
  EXPECT_FALSE(settings->setValueForKey(nullptr, "exposure"));
  EXPECT_FALSE(settings->setValueForKey(nullptr, "cropRect"));
  EXPECT_EQ(settings->cropRect(), Rect(1, 2, 30, 40));

  // Objects by class: another class gives nullptr.
  auto bounds = std::make_shared<Bounds>();
  EXPECT_TRUE(settings->setValueForKey(bounds, "bounds"));
  EXPECT_EQ(settings->bounds(), bounds);
  EXPECT_EQ(settings->valueForKey("bounds").objectAs<Bounds>(), bounds);
  // This write counts as successful: the setter receives a null pointer, so the earlier bounds are
  // replaced and not kept.
  EXPECT_TRUE(settings->setValueForKey(std::make_shared<Item>("x"), "bounds"));
  EXPECT_EQ(settings->bounds(), nullptr);
}

TEST(KeyValueCoding, KeyPathsThroughObjectsDictionariesAndArrays) {
  auto settings = std::make_shared<Settings>();
  // The path is walked up to its last key and the write happens there: "bounds" is read from the
  // settings, then "rotationAngle" is set on that object, with the integer 90 converted for the
  // double setter.
  EXPECT_TRUE(settings->setValueForKeyPath(90, "bounds.rotationAngle"));
  EXPECT_EQ(settings->bounds()->rotationAngle(), 90);
  EXPECT_EQ(settings->valueForKeyPath("bounds.rotationAngle").integerValue(), 90);
  EXPECT_EQ(settings->valueForKeyPath("bounds.size").size(), (Size{100, 200}));
  EXPECT_TRUE(settings->setValueForKeyPath(Size{5, 6}, "bounds.size"));
  EXPECT_EQ(settings->bounds()->size(), (Size{5, 6}));

  // Entries of a dictionary-valued property.
  EXPECT_EQ(settings->valueForKeyPath("colorSettings.Exposure").doubleValue(), 0.5);
  EXPECT_TRUE(settings->valueForKeyPath("colorSettings.Missing").isNil());

  // A path through nil, or through a value without keys, is nil; writing
  // through it fails.
  settings->setBounds(nullptr);
  EXPECT_TRUE(settings->valueForKeyPath("bounds.rotationAngle").isNil());
  EXPECT_FALSE(settings->setValueForKeyPath(1, "bounds.rotationAngle"));
  EXPECT_TRUE(settings->valueForKeyPath("exposure.x").isNil());

  // Through an array of objects: each item's value; writes reach every item.
  auto device = std::make_shared<Device>("d");
  device->setWorkflowGroups({std::make_shared<Item>("a"), std::make_shared<Item>("b")});
  EXPECT_EQ(device->valueForKeyPath("workflowGroups.name").toValue(), Value(Array{"a", "b"}));
  // One write sets the name of both groups; the second is checked below because a write that
  // stopped at the first item would miss it.
  EXPECT_TRUE(device->setValueForKeyPath("z", "workflowGroups.name"));
  EXPECT_EQ(device->workflowGroups()[1]->name(), "z");

  // Several keys at once.
  PropertyDictionary values = device->dictionaryWithValuesForKeys({"name", "missing"});
  EXPECT_EQ(values.get("name").stringValue(), "d");
  // A key that could not be read still gets an entry, holding nil. Only contains() tells it from a
  // key that was never asked for.
  EXPECT_TRUE(values.contains("missing") && values.get("missing").isNil());
  // The result is false because canReset has no setter, yet exposure ends up as 2: a refused key
  // does not undo the others in the batch.
  EXPECT_FALSE(settings->setValuesForKeysWithDictionary({{"exposure", 2}, {"canReset", true}}));
  EXPECT_EQ(settings->exposure(), 2);

  auto window = std::make_shared<WindowController>();
  window->setCurrentScanDevice(device);
  auto app = std::make_shared<AppController>();
  app->setScanWindowController(window);
  // Three hops, each through a pointer to another object, before the name is read as text.
  EXPECT_EQ(app->valueForKeyPath("scanWindowController.currentScanDevice.name").stringValue(), "d");
}

TEST(KeyValueCoding, KeyPathWritesAnnounceThroughSetters) {
  auto settings = std::make_shared<Settings>();
  std::vector<double> seen;
  auto obs = settings->observe("bounds.rotationAngle", ObservingOptions::New,
                               [&](const KeyValueChange& c) { seen.push_back(c.newValue.doubleValue()); });
  // The write ends in setRotationAngle, which makes the announcement itself. On the second call 45
  // equals the stored angle, so the setter returns before announcing.
  settings->setValueForKeyPath(45.0, "bounds.rotationAngle");
  settings->setValueForKeyPath(45.0, "bounds.rotationAngle");  // manual key: no change, no notice
  EXPECT_EQ(seen, (std::vector<double>{45}));
}

TEST(KeyValueCoding, ClassDescriptionInheritsAndOverrides) {
  class Special : public Bounds {
   public:
    std::string label() const { return "special"; }
    const KeyValueClass& keyValueClass() const override {
      // Starting from the description of Bounds brings in its keys and settings; starting from
      // that of Object would lose size and the manual mark on rotationAngle.
      static const auto cls = KeyValueClass::describe<Special>(Bounds::keyValueClass(), [](auto& c) {
        c.property("label", &Special::label);
        // The dependency is purely what is declared here. The label never reads size, and nothing
        // checks that it does.
        c.affectedBy("label", {"size"});
      });
      return cls;
    }
  };
  auto s = std::make_shared<Special>();
  EXPECT_EQ(s->valueForKey("label").stringValue(), "special");
  EXPECT_EQ(s->valueForKey("size").size(), (Size{100, 200}));  // inherited
  // The manual mark made by Bounds holds for the subclass too.
  EXPECT_FALSE(s->automaticallyNotifiesObserversForKey("rotationAngle"));
  EXPECT_EQ(s->keyPathsForValuesAffectingValueForKey("label"), (std::vector<std::string>{"size"}));
  // Inherited keys come first, in the order they were declared, followed by the new one.
  EXPECT_EQ(s->keyValueClass().keys(),
            (std::vector<std::string>{"rotationAngle", "straightenAngle", "size", "label"}));
}

TEST(PropertyValue, KindsEqualityAndConversions) {
  auto item = std::make_shared<Item>("a");
  EXPECT_TRUE(PropertyValue(Value()).isNil());
  // Numbers are equal by value, whether they were given as an integer or a double.
  EXPECT_EQ(PropertyValue(1), PropertyValue(1.0));
  EXPECT_EQ(PropertyValue(item), PropertyValue(item));
  EXPECT_FALSE(PropertyValue(item) == PropertyValue(std::make_shared<Item>("a")));  // identity
  // Different kinds are never equal here, even though the rectangle has the same size.
  EXPECT_FALSE(PropertyValue(Rect(0, 0, 1, 1)) == PropertyValue(Size{1, 1}));
  EXPECT_EQ(PropertyValue("7").as<int>(), 7);
  EXPECT_EQ(PropertyValue(item).as<std::shared_ptr<Item>>(), item);
  EXPECT_EQ(PropertyValue(item).as<std::shared_ptr<Bounds>>(), nullptr);
  EXPECT_EQ(PropertyValue(std::vector<std::shared_ptr<Item>>{item}).as<std::vector<std::shared_ptr<Item>>>().size(),
            1u);
  EXPECT_EQ(PropertyValue(Rect(1, 2, 3, 4)).description(), "{{1, 2}, {3, 4}}");
  // The address after 0x differs from run to run, so only the text before it is checked.
  EXPECT_NE(PropertyValue(item).description().find("<kvtest::Item: 0x"), std::string::npos);

  PropertyDictionary map{{"cropRect", Rect(0, 0, 5, 5)}, {"bounds.rotationAngle", 90}};
  map.set("cropRect", Rect(1, 1, 5, 5));
  // Setting a key that is already present replaces its value and keeps its place in the order.
  EXPECT_EQ(map.keys(), (std::vector<std::string>{"cropRect", "bounds.rotationAngle"}));
  EXPECT_EQ(map.get("cropRect").rect(), Rect(1, 1, 5, 5));
  // The path is split at the dot, so "bounds" is looked up first and is absent. The nil that
  // results reads as the integer 0, not the 90 stored under the full text.
  EXPECT_EQ(valueForKeyPath(PropertyValue(map), "bounds.rotationAngle").integerValue(), 0);  // no dotted keys
  EXPECT_TRUE(map.get("missing").isNil());
}
