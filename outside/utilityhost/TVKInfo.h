// Configuration nodes: a tree of named nodes, each with an optional text
// value, properties (attributes) and child nodes, as the plug-ins read their
// configuration (a monitor's keys, a page's settings).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/error.h"
#include "foundation/key_value.h"
#include "foundation/value.h"

class TVKInfo : public foundation::Object {
 public:
  TVKInfo(std::string name, std::optional<std::string> value = std::nullopt, foundation::Dictionary properties = {},
          std::vector<std::shared_ptr<TVKInfo>> children = {});

  const std::string& name() const { return name_; }
  // The first child of that name; nullptr when there is none.
  std::shared_ptr<TVKInfo> infoNamed(std::string_view name) const;
  const std::vector<std::shared_ptr<TVKInfo>>& allInfos() const { return children_; }
  const foundation::Dictionary& properties() const { return properties_; }
  // The node's text; nothing for a node without one.
  const std::optional<std::string>& stringValue() const { return value_; }
  // The text read as a number (blanks around it allowed); nothing when it is
  // no number.
  std::optional<double> numberValue() const;

  // The stored form, a dictionary {"Name", "Value", "Properties",
  // "Children"} (the last three only when present), and back; nothing (and
  // an error) for a value that is no such node.
  foundation::Value propertyList() const;
  static std::shared_ptr<TVKInfo> infoWithPropertyList(const foundation::Value& value, foundation::Error* error = nullptr);

  std::string description() const override;

 private:
  std::string name_;
  std::optional<std::string> value_;
  foundation::Dictionary properties_;
  std::vector<std::shared_ptr<TVKInfo>> children_;
};
