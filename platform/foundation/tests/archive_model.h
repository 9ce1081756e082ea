// Archivable classes for the keyed-archive tests and fuzz target: a node of
// a graph (shared and cyclic references, every kind of keyed value), a
// subclass of it, a class whose decoding can give nil, and one that is
// registered but does not archive itself.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "foundation/class_registry.h"
#include "foundation/coder.h"
#include "foundation/key_value.h"

namespace archive_model {

class Node : public foundation::Object, public foundation::Coding {
 public:
  std::string name;
  std::int32_t count = 0;
  std::int64_t big = 0;
  double weight = 0;
  bool flag = false;
  foundation::Rect frame;
  foundation::Size size;
  foundation::Point point;
  std::shared_ptr<Node> next;
  std::shared_ptr<Node> other;
  foundation::PropertyValue extra;  // any property value

  // When set, every node decoded is noted here, so that a harness can cut
  // the cycles of graphs whose archive failed half way.
  static inline std::vector<std::weak_ptr<Node>>* decoded = nullptr;

  void encodeWithCoder(foundation::Coder& c) const override {
    c.encodeObject(name, "name");
    c.encodeInt32(count, "count");
    c.encodeInt64(big, "big");
    c.encodeDouble(weight, "weight");
    c.encodeBool(flag, "flag");
    c.encodeRect(frame, "frame");
    c.encodeSize(size, "size");
    c.encodePoint(point, "point");
    c.encodeObject(next, "next");
    c.encodeObject(other, "other");
    c.encodeObject(extra, "extra");
  }
  bool initWithCoder(foundation::Coder& c) override {
    if (decoded) decoded->push_back(std::static_pointer_cast<Node>(shared_from_this()));
    name = c.decodePropertyList("name").stringValue();
    count = c.decodeInt32("count");
    big = c.decodeInt64("big");
    weight = c.decodeDouble("weight");
    flag = c.decodeBool("flag");
    frame = c.decodeRect("frame");
    size = c.decodeSize("size");
    point = c.decodePoint("point");
    next = c.decodeObjectOfClass<Node>("next");
    other = c.decodeObjectOfClass<Node>("other");
    extra = c.decodeObject("extra");
    return true;
  }
};

class LeafNode : public Node {};

// Decodes to nil when its archived size is not positive, as a value object
// made through a checking initializer does.
class Ratio : public foundation::Object, public foundation::Coding {
 public:
  foundation::Size size;
  void encodeWithCoder(foundation::Coder& c) const override { c.encodeSize(size, "size"); }
  bool initWithCoder(foundation::Coder& c) override {
    size = c.decodeSize("size");
    return size.width > 0 && size.height > 0;
  }
};

class Opaque : public foundation::Object {};

inline const foundation::ClassRegistration<Node> kNodeClass{{.name = "Node", .superclass = "NSObject",
                                                            .protocols = {"NSCoding"}}};
inline const foundation::ClassRegistration<LeafNode> kLeafNodeClass{{.name = "LeafNode", .superclass = "Node"}};
inline const foundation::ClassRegistration<Ratio> kRatioClass{{.name = "Ratio", .protocols = {"NSCoding"}}};
inline const foundation::ClassRegistration<Opaque> kOpaqueClass{{.name = "Opaque"}};

}  // namespace archive_model
