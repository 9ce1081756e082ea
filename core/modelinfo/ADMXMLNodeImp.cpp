// XML nodes of information trees.
#include "core/modelinfo/ADMXMLNodeImp.h"

std::shared_ptr<ADMXMLNodeImp> ADMXMLNodeImp::initWithName(std::optional<std::string> name) {
  return std::make_shared<ADMXMLNodeImp>(std::move(name));
}

std::shared_ptr<ADMXMLNodeImp> ADMXMLNodeImp::newEmptyNode(std::optional<std::string> name) const {
  return initWithName(std::move(name));
}

void ADMXMLNodeImp::copyInto(ADMXMLNodeImp& node) const {
  node.setUserInfo(userInfo());
  for (const auto& child : children_) node.addChild(child->copy());
  node.content_ = content_;
  node.kind_ = kind_;
}

std::shared_ptr<ADMXMLNodeImp> ADMXMLNodeImp::copy() const {
  std::shared_ptr<ADMXMLNodeImp> node = newEmptyNode(name_);
  copyInto(*node);
  return node;
}

void ADMXMLNodeImp::addChild(std::shared_ptr<ADMXMLNodeImp> child) {
  if (child) children_.push_back(std::move(child));
}

void ADMXMLNodeImp::removeChildAtIndex(std::uint64_t index) {
  if (index < children_.size()) children_.erase(children_.begin() + static_cast<std::ptrdiff_t>(index));
}

void ADMXMLNodeImp::removeChildren() {
  children_ = NodeList();
  if (kind_ == kDMXMLElementKind) content_ = foundation::Value();
}

foundation::Value ADMXMLNodeImp::userInfo() const {
  std::lock_guard<std::mutex> guard(lock_);
  return userInfo_;
}

void ADMXMLNodeImp::setUserInfo(foundation::Value userInfo) {
  std::lock_guard<std::mutex> guard(lock_);
  userInfo_ = std::move(userInfo);
}

bool ADMXMLNodeImp::isLeaf() const {
  return children_.empty() || (children_.size() == 1 && children_[0]->kind() == kDMXMLTextKind);
}

bool ADMXMLNodeImp::isACopyOf(const ADMXMLNodeImp* other) const {
  if (!other || other == this) return false;
  if (name() != other->name() || kind_ != other->kind_ || !(content_ == other->content_)) return false;
  if (children_.size() != other->children_.size()) return false;
  for (std::size_t i = 0; i < children_.size(); ++i)
    if (!children_[i]->isACopyOf(other->children_[i].get())) return false;
  return true;
}
