// XML elements of information trees: their identities, cache, values and
// copies.
#include "core/modelinfo/ADMXMLElementImp.h"

#include <algorithm>
#include <cstdint>

#include "core/runtime/DMFoundationExtensions.h"
#include "foundation/strings.h"

namespace {

std::string attributeText(const foundation::Value& value) { return DMStringValue(value); }

}  // namespace

std::shared_ptr<ADMXMLElementImp> ADMXMLElementImp::initWithName(std::optional<std::string> name) {
  return std::make_shared<ADMXMLElementImp>(std::move(name));
}

std::shared_ptr<ADMXMLNodeImp> ADMXMLElementImp::newEmptyNode(std::optional<std::string> name) const {
  return initWithName(std::move(name));
}

void ADMXMLElementImp::addElement(std::shared_ptr<ADMXMLElementImp> child) {
  if (!child) return;
  addChild(child);
  if (child->kind() == kDMXMLElementKind) {
    ++elementsCount_;
    elementCache_[child->elementIdentifier()] = child;
  } else if (child->kind() == kDMXMLTextKind) {
    setContent(child->content());
  }
}

void ADMXMLElementImp::removeAllElements() {
  removeChildren();
  elementsCount_ = 0;
  elementCache_ = {};
}

ADMXMLElementImp::ElementList ADMXMLElementImp::elementsNamed(std::string_view name) const {
  ElementList found;
  for (const auto& child : children_) {
    std::optional<std::string> childName = child->name();
    if (childName && *childName == name)
      if (auto element = std::dynamic_pointer_cast<ADMXMLElementImp>(child)) found.push_back(std::move(element));
  }
  return found;
}

std::shared_ptr<ADMXMLElementImp> ADMXMLElementImp::elementNamed(std::string_view name) const {
  for (const auto& child : children_) {
    std::optional<std::string> childName = child->name();
    if (childName && *childName == name)
      if (auto element = std::dynamic_pointer_cast<ADMXMLElementImp>(child)) return element;
  }
  return nullptr;
}

std::shared_ptr<ADMXMLElementImp> ADMXMLElementImp::elementNamed(std::string_view name,
                                                                 const foundation::Dictionary& attributes) const {
  auto hit = elementCache_.find(identifierNamed(name, attributes));
  if (hit != elementCache_.end()) return hit->second;
  for (const auto& element : elementsNamed(name))
    if (com_qx_dmf_containsObjectsFromDictionary(element->attributes(), attributes)) return element;
  return nullptr;
}

std::shared_ptr<ADMXMLElementImp> ADMXMLElementImp::elementNamed(std::string_view name, std::string_view value,
                                                                 std::string_view attribute) const {
  auto hit = elementCache_.find(identifierNamed(name, value, attribute));
  if (hit != elementCache_.end()) return hit->second;
  for (const auto& element : elementsNamed(name)) {
    const foundation::Value* have = element->attributes().find(attribute);
    if (have && have->isString() && *have->string() == value) return element;
  }
  return nullptr;
}

ADMInfoList ADMXMLElementImp::elementsForXPath(std::string_view) const { return {}; }

bool ADMXMLElementImp::isArray() const { return elementCache_.size() == 1 && elementsCount_ > 1; }

bool ADMXMLElementImp::isMatrix() const { return !isLeaf() && elementCache_.size() == elementsCount_; }

std::string ADMXMLElementImp::elementIdentifier() const {
  std::lock_guard<std::mutex> guard(lock_);
  if (!identifier_) identifier_ = identifierNamed(name().value_or(std::string()), attributes_);
  return *identifier_;
}

std::string ADMXMLElementImp::identifierNamed(std::string_view name, const foundation::Dictionary& attributes) {
  if (attributes.empty()) return std::string(name);
  // Pairs in the dictionary's order, sorted stably by name without regard to case.
  std::vector<std::pair<std::string_view, const foundation::Value*>> pairs;
  pairs.reserve(attributes.size());
  for (const auto& [key, value] : attributes) pairs.emplace_back(key, &value);
  if (pairs.size() == 1) return identifierNamed(name, attributeText(*pairs[0].second), pairs[0].first);
  std::stable_sort(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) {
    return foundation::caseInsensitiveCompare(a.first, b.first) < 0;
  });
  std::string identity(name);
  for (const auto& [key, value] : pairs) identity.append(key).append(attributeText(*value));
  return identity;
}

std::string ADMXMLElementImp::identifierNamed(std::string_view name, std::string_view value,
                                              std::string_view attribute) {
  // One buffer of the joint length, written once.
  std::string identity;
  identity.reserve(name.size() + attribute.size() + value.size());
  identity.append(name).append(attribute).append(value);
  return identity;
}

std::string ADMXMLElementImp::identifier() const {
  std::string text = name().value_or(std::string());
  for (auto [key, value] : attributes_) text += key + attributeText(value);
  return text;
}

void ADMXMLElementImp::replaceElement(const ADMXMLElementImp* old, std::shared_ptr<ADMXMLElementImp> replacement) {
  for (auto& child : children_)
    if (child.get() == old) child = replacement;
  for (auto& [identity, element] : elementCache_)
    if (element.get() == old) element = replacement;
}

std::shared_ptr<ADMXMLNodeImp> ADMXMLElementImp::copy() const { return copyElement(); }

std::shared_ptr<ADMXMLElementImp> ADMXMLElementImp::copyElement() const {
  auto node = std::dynamic_pointer_cast<ADMXMLElementImp>(newEmptyNode(name()));
  copyInto(*node);
  node->attributes_ = attributes_;
  {
    std::lock_guard<std::mutex> guard(lock_);
    node->identifier_ = identifier_;
  }
  node->elementsCount_ = elementsCount_;
  for (const auto& child : node->children_) {
    auto element = std::dynamic_pointer_cast<ADMXMLElementImp>(child);
    if (!element) continue;
    if (element->kind() == kDMXMLElementKind) node->elementCache_[element->elementIdentifier()] = element;
    else if (element->kind() == kDMXMLTextKind) node->setContent(element->content());
  }
  return node;
}

bool ADMXMLElementImp::isACopyOf(const ADMXMLNodeImp* other) const {
  auto element = dynamic_cast<const ADMXMLElementImp*>(other);
  if (!element || element == this) return false;
  if (!(value() == element->value()) || !(attributes_ == element->attributes_)) return false;
  return ADMXMLNodeImp::isACopyOf(other);
}

std::string ADMXMLElementImp::description() const {
  const char* cls = "ADMXMLElementImp";
  if (kind() == kDMXMLCDATAKind)
    return foundation::format("%@ %p <![CDATA[%@]]>\n", cls, static_cast<const void*>(this), content());
  std::string text = foundation::format("%@ %p <%@", cls, static_cast<const void*>(this), name().value_or(""));
  for (auto [key, value] : attributes_) text += foundation::format(" %@=%@", key, value);
  text += ">";
  if (kind() == kDMXMLTextKind && !content().isNull()) text += foundation::format("%@", content());
  if (!children_.empty()) {
    text += "\n";
    for (const auto& child : children_) {
      if (auto element = std::dynamic_pointer_cast<ADMXMLElementImp>(child)) text += element->description();
    }
  }
  text += foundation::format("</%@>\n", name().value_or(""));
  return text;
}

// MARK: - Values

foundation::Value ADMXMLElementImp::value() const {
  std::lock_guard<std::mutex> guard(lock_);
  if (!userInfo_.isNull()) return userInfo_;
  if (isLeaf()) {
    if (kind() == kDMXMLTextKind) userInfo_ = content();
    else if (kind() == kDMXMLElementKind && !children_.empty()) userInfo_ = children_[0]->content();
    return userInfo_;
  }
  if (isArray()) {
    foundation::Array values;
    for (const auto& child : children_) {
      auto element = std::dynamic_pointer_cast<ADMXMLElementImp>(child);
      foundation::Value v = element ? element->value() : child->userInfo();
      if (!v.isNull()) values.push_back(std::move(v));
    }
    userInfo_ = std::move(values);
  } else if (isMatrix()) {
    foundation::Dictionary values;
    for (const auto& child : children_) {
      auto element = std::dynamic_pointer_cast<ADMXMLElementImp>(child);
      if (!element) continue;
      foundation::Value v = element->value();
      values.set(element->elementIdentifier(), v.isNull() ? foundation::Value("") : std::move(v));
    }
    userInfo_ = std::move(values);
  }
  return userInfo_;
}

std::optional<std::string> ADMXMLElementImp::stringValue() const {
  if (!isLeaf()) return std::nullopt;
  foundation::Value v = value();
  if (const std::string* text = v.string()) return *text;
  return std::nullopt;
}

std::optional<foundation::Value> ADMXMLElementImp::numberValue() const {
  std::optional<std::string> text = stringValue();
  if (!text) return std::nullopt;
  return foundation::Value(static_cast<double>(static_cast<float>(foundation::stringDoubleValue(*text))));
}

std::optional<foundation::Data> ADMXMLElementImp::dataValue() const {
  std::optional<std::string> text = stringValue();
  if (!text) return std::nullopt;
  std::optional<foundation::Data> decoded = com_qx_dmf_dataDecodedWithBase64(*text);
  if (decoded && !decoded->empty()) return decoded;
  return foundation::Data(text->begin(), text->end());
}

std::optional<foundation::Date> ADMXMLElementImp::dateValue() const {
  std::optional<std::string> text = stringValue();
  if (!text) return std::nullopt;
  return com_qx_dmf_dateUsingFormat(*text, "%Y-%m-%d %H:%M:%S %z");
}

// MARK: - The information view

ADMInfoList ADMXMLElementImp::allInfos() const {
  ADMInfoList infos;
  for (const auto& child : children_)
    if (child->kind() == kDMXMLElementKind)
      if (auto element = std::dynamic_pointer_cast<ADMXMLElementImp>(child)) infos.push_back(std::move(element));
  return infos;
}

ADMInfoList ADMXMLElementImp::infoForPath(std::optional<std::string_view> path) const {
  return path ? elementsForXPath(*path) : ADMInfoList{};
}

std::shared_ptr<ADMInfo> ADMXMLElementImp::infoNamed(std::string_view name) const { return elementNamed(name); }

std::shared_ptr<ADMInfo> ADMXMLElementImp::infoNamed(std::optional<std::string_view> name, std::uint64_t index) const {
  if (!name) return nullptr;
  ElementList named = elementsNamed(*name);
  return index < named.size() ? named[index] : nullptr;
}

std::shared_ptr<ADMInfo> ADMXMLElementImp::infoNamed(std::string_view name,
                                                     const foundation::Dictionary& properties) const {
  return elementNamed(name, properties);
}

std::shared_ptr<ADMInfo> ADMXMLElementImp::infoNamed(std::string_view name, std::string_view value,
                                                     std::string_view property) const {
  return elementNamed(name, value, property);
}
