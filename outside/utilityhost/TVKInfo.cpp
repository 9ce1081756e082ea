// Configuration nodes and their stored form.
#include "utilityhost/TVKInfo.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace {

// Deeper trees are refused: no configuration nests this far, and a broken
// file must not exhaust the stack.
constexpr int kMaxDepth = 64;

foundation::Error badNode(const std::string& why) {
  return foundation::Error(foundation::kCocoaErrorDomain, foundation::kFileReadCorruptFileError,
                           {{foundation::kLocalizedDescriptionKey, "Invalid configuration node: " + why}});
}

// Checks and builds one node, then its children by recursion. The first failure ends the whole
// read, so one bad child refuses the entire tree.
std::shared_ptr<TVKInfo> nodeFrom(const foundation::Value& value, int depth, foundation::Error* error) {
  auto fail = [&](const std::string& why) -> std::shared_ptr<TVKInfo> {
    if (error) *error = badNode(why);
    return nullptr;
  };
  // The root has depth 0, so a node at depth 64 still passes and one at 65 is refused.
  if (depth > kMaxDepth) return fail("nested too deeply");
  const foundation::Dictionary* node = value.dictionary();
  if (!node) return fail("not a dictionary");
  const std::string* name = node->get("Name").string();
  if (!name || name->empty()) return fail("no name");
  std::optional<std::string> text;
  // An absent entry is fine, but one of the wrong type is an error: a number stored as "Value" is
  // refused, not converted.
  if (const foundation::Value* given = node->find("Value")) {
    if (!given->string()) return fail("the value of " + *name + " is no text");
    text = *given->string();
  }
  foundation::Dictionary properties;
  if (const foundation::Value* given = node->find("Properties")) {
    if (!given->dictionary()) return fail("the properties of " + *name + " are no dictionary");
    properties = *given->dictionary();
  }
  std::vector<std::shared_ptr<TVKInfo>> children;
  if (const foundation::Value* given = node->find("Children")) {
    if (!given->array()) return fail("the children of " + *name + " are no list");
    for (const foundation::Value& child : *given->array()) {
      auto made = nodeFrom(child, depth + 1, error);
      // The deeper call has already filled in the error, so it is passed up unchanged.
      if (!made) return nullptr;
      children.push_back(std::move(made));
    }
  }
  return std::make_shared<TVKInfo>(*name, std::move(text), std::move(properties), std::move(children));
}

}  // namespace

TVKInfo::TVKInfo(std::string name, std::optional<std::string> value, foundation::Dictionary properties,
                 std::vector<std::shared_ptr<TVKInfo>> children)
    : name_(std::move(name)), value_(std::move(value)), properties_(std::move(properties)), children_(std::move(children)) {}

std::shared_ptr<TVKInfo> TVKInfo::infoNamed(std::string_view name) const {
  // Looks at direct children only, in stored order, so the earlier of two equal names wins.
  for (const auto& child : children_)
    if (child->name() == name) return child;
  return nullptr;
}

std::optional<double> TVKInfo::numberValue() const {
  if (!value_) return std::nullopt;
  const char* text = value_->c_str();
  char* end = nullptr;
  // strtod sets errno on a range error but doesn't clear it on success, so an old value would look
  // like a failure.
  errno = 0;
  double number = std::strtod(text, &end);
  // Refuses text without a leading number, such as "" or "abc", overflow such as "1e999", and the
  // words "inf" and "nan", which strtod accepts.
  if (end == text || errno != 0 || !std::isfinite(number)) return std::nullopt;
  while (*end == ' ' || *end == '\t' || *end == '\n' || *end == '\r') ++end;
  // Only blanks may follow the number: "12 " gives 12, "12 mm" gives nothing.
  if (*end != '\0') return std::nullopt;
  return number;
}

foundation::Value TVKInfo::propertyList() const {
  foundation::Dictionary node{{"Name", name_}};
  // An empty text is still written, so it reads back as empty and not as absent. Empty properties
  // and children are left out and read back as empty.
  if (value_) node.set("Value", *value_);
  if (!properties_.empty()) node.set("Properties", properties_);
  if (!children_.empty()) {
    foundation::Array children;
    for (const auto& child : children_) children.push_back(child->propertyList());
    node.set("Children", std::move(children));
  }
  return node;
}

std::shared_ptr<TVKInfo> TVKInfo::infoWithPropertyList(const foundation::Value& value, foundation::Error* error) {
  // Starts at depth 0, the base that the nesting limit counts from.
  return nodeFrom(value, 0, error);
}

std::string TVKInfo::description() const {
  std::string text = "<TVKInfo " + name_;
  if (value_) text += " = \"" + *value_ + "\"";
  if (!children_.empty()) text += ", " + std::to_string(children_.size()) + " children";
  return text + ">";
}
