// The XML node of information trees: a name, children, a kind (element, text
// or CDATA section), the text content of a text node and a free slot in which
// elements keep their computed value.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/value.h"

// Node kinds.
enum : std::int32_t {
  kDMXMLElementKind = 0,
  kDMXMLTextKind = 1,
  kDMXMLCDATAKind = 4,
};

// Contract.
// - Nodes are changed only while their tree is built or merged, by one
//   thread; once the tree is shared they are only read. The one slot that
//   reading fills (userInfo, an element's value) is guarded by the node's
//   lock.
// - A node may sit in several trees at once (a merged record shares the
//   nodes it takes over from its parent); nodes keep no link to a parent.
class ADMXMLNodeImp : public std::enable_shared_from_this<ADMXMLNodeImp> {
 public:
  using NodeList = std::vector<std::shared_ptr<ADMXMLNodeImp>>;

  static std::shared_ptr<ADMXMLNodeImp> initWithName(std::optional<std::string> name);
  explicit ADMXMLNodeImp(std::optional<std::string> name = std::nullopt) : name_(std::move(name)) {}
  virtual ~ADMXMLNodeImp() = default;
  ADMXMLNodeImp(const ADMXMLNodeImp&) = delete;
  ADMXMLNodeImp& operator=(const ADMXMLNodeImp&) = delete;

  // A deep copy of the receiver's class: name, userInfo, copies of the
  // children, content and kind. The copy belongs to the caller.
  virtual std::shared_ptr<ADMXMLNodeImp> copy() const;
  // Appends; a null child is ignored.
  virtual void addChild(std::shared_ptr<ADMXMLNodeImp> child);
  // Nothing for an index past the end.
  void removeChildAtIndex(std::uint64_t index);
  // An element's content goes with its children.
  virtual void removeChildren();
  // Empty for none.
  const NodeList& children() const { return children_; }

  virtual std::optional<std::string> name() const { return name_; }
  std::int32_t kind() const { return kind_; }
  void setKind(std::int32_t kind) { kind_ = kind; }
  const foundation::Value& content() const { return content_; }
  void setContent(foundation::Value content) { content_ = std::move(content); }
  foundation::Value userInfo() const;
  void setUserInfo(foundation::Value userInfo);

  // No children, or one text child.
  virtual bool isLeaf() const;
  // Another node (never the receiver itself) with equal name, kind, content
  // and children that are copies of the receiver's, in order.
  virtual bool isACopyOf(const ADMXMLNodeImp* other) const;

 protected:
  // An empty node of the receiver's class, as copy begins it.
  virtual std::shared_ptr<ADMXMLNodeImp> newEmptyNode(std::optional<std::string> name) const;
  // Copies name, userInfo, children, content and kind into an empty node.
  void copyInto(ADMXMLNodeImp& node) const;

  NodeList children_;
  mutable std::mutex lock_;  // guards userInfo_
  mutable foundation::Value userInfo_;

 private:
  std::optional<std::string> name_;
  foundation::Value content_;
  std::int32_t kind_ = kDMXMLElementKind;
};
