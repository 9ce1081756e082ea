// Associated objects and interface descriptions.
#include "core/runtime/DMObjectExtension.h"

#include <gtest/gtest.h>

#include "core/runtime/DMProtocolHelpers.h"

namespace {

const char kCacheKey[] = "cache";
const char kSameTextKey[] = "cache";

struct Owner {};

TEST(DMObjectExtension, AssociatedObjects) {
  Owner owner;
  auto object = std::make_shared<int>(7);
  com_qx_dmf_setStrongAssociatedObject(&owner, object, kCacheKey, true);
  EXPECT_EQ(com_qx_dmf_associatedObjectForKey(&owner, kCacheKey), object);
  // Keys are told apart by address, not text.
  EXPECT_EQ(com_qx_dmf_associatedObjectForKey(&owner, kSameTextKey), nullptr);
  std::weak_ptr<int> watch = object;
  object.reset();
  EXPECT_FALSE(watch.expired()) << "retained";
  com_qx_dmf_setStrongAssociatedObject(&owner, nullptr, kCacheKey, false);
  EXPECT_TRUE(watch.expired()) << "nil removes";

  int plain = 3;
  const void* cls = DMClassOwner<Owner>();
  com_qx_dmf_setWeakAssociatedObject(cls, &plain, kCacheKey);
  EXPECT_EQ(com_qx_dmf_associatedObjectForKey(cls, kCacheKey).get(), &plain);
  foundation::Value value("copied");
  com_qx_dmf_setCopiedAssociatedObject(cls, value, kSameTextKey, false);
  auto copy = std::static_pointer_cast<foundation::Value>(com_qx_dmf_associatedObjectForKey(cls, kSameTextKey));
  ASSERT_TRUE(copy);
  EXPECT_EQ(*copy, value);
  EXPECT_NE(copy.get(), &value);
  com_qx_dmf_removeAssociatedObjects(cls);
  EXPECT_EQ(com_qx_dmf_associatedObjectForKey(cls, kCacheKey), nullptr);
  EXPECT_EQ(com_qx_dmf_associatedObjectForKey(cls, kSameTextKey), nullptr);
}

TEST(DMProtocolHelpers, Introspection) {
  static const DMObjCProtocol base{"NSObject", {}, {"isEqual:", "hash"}};
  static const DMObjCProtocol a{"A", {&base}, {"a1", "a2"}};
  static const DMObjCProtocol b{"B", {}, {"b1"}};
  static const DMObjCProtocol p{"P", {&a, &b}, {"p1", "p2"}};
  DMRegisterObjCProtocol(&p);
  EXPECT_EQ(DMObjCProtocolNamed("P"), &p);
  EXPECT_EQ(DMObjCProtocolNamed("Q"), nullptr);

  EXPECT_EQ(DMGetObjCProtocolName(&p), "P");
  EXPECT_EQ(DMGetObjCProtocolName(nullptr), "");
  EXPECT_TRUE(DMObjCProtocolHasSelector(&p, "p1"));
  EXPECT_TRUE(DMObjCProtocolHasSelector(&p, "hash"));
  EXPECT_FALSE(DMObjCProtocolHasSelector(&b, "a1"));
  EXPECT_EQ(DMGetObjCProtocolSelectors(&p),
            (std::vector<std::string>{"b1", "hash", "isEqual:", "a2", "a1", "p2", "p1"}));
  EXPECT_TRUE(DMGetObjCProtocolSelectors(nullptr).empty());
  EXPECT_EQ(DMGetObjCAdoptedProtocols(&p), (std::vector<std::string>{"A", "NSObject", "B"}));
  EXPECT_TRUE(DMGetObjCAdoptedProtocols(&b).empty());
  DMObjCProtocol other{"P", {}, {}};
  EXPECT_TRUE(DMObjCProtocolsEqual(&p, &other));
  EXPECT_FALSE(DMObjCProtocolsEqual(&p, &a));
  EXPECT_FALSE(DMObjCProtocolsEqual(&p, nullptr));
}

}  // namespace
