// The read-only trees of named nodes through which model information and
// plug-in configuration are read, whatever their source text: every node
// answers ADMInfo, with the typed values of ADMInfoValue.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/date.h"
#include "foundation/value.h"

// The index that names no element (the largest signed 64-bit integer).
inline constexpr std::uint64_t kDMNotFound = static_cast<std::uint64_t>(INT64_MAX);

class ADMInfo;
using ADMInfoList = std::vector<std::shared_ptr<ADMInfo>>;

// Contract.
// - Absent answers are none (a null value, an empty list): nothing raises.
// - Nodes are safe to read from several threads at once once their tree is
//   built; the caches that reading fills are filled once, under a lock of
//   the node.
class ADMInfoValue {
 public:
  virtual ~ADMInfoValue() = default;
  virtual std::optional<std::string> stringValue() const = 0;
  // A number (an integer, real or boolean value).
  virtual std::optional<foundation::Value> numberValue() const = 0;
  virtual std::optional<foundation::Data> dataValue() const = 0;
  virtual std::optional<foundation::Date> dateValue() const = 0;
  // The node's value; null for none.
  virtual foundation::Value value() const = 0;
};

class ADMInfo : public ADMInfoValue {
 public:
  virtual std::uint64_t count() const = 0;
  // The child nodes; empty for none.
  virtual ADMInfoList allInfos() const = 0;
  // The nodes a path leads to; empty for none.
  virtual ADMInfoList infoForPath(std::optional<std::string_view> path) const = 0;
  virtual std::shared_ptr<ADMInfo> infoNamed(std::string_view name) const = 0;
  // By name, or among the nodes of that name by index; for array nodes the
  // index alone.
  virtual std::shared_ptr<ADMInfo> infoNamed(std::optional<std::string_view> name, std::uint64_t index) const = 0;
  // The child of that name whose properties hold these.
  virtual std::shared_ptr<ADMInfo> infoNamed(std::string_view name, const foundation::Dictionary& properties) const = 0;
  // The child of that name whose property has that value.
  virtual std::shared_ptr<ADMInfo> infoNamed(std::string_view name, std::string_view value,
                                             std::string_view property) const = 0;
  virtual std::optional<std::string> name() const = 0;
  // Property name to value text; none for nodes without properties.
  virtual std::optional<foundation::Dictionary> properties() const = 0;
};

// The shorter reads every reader of a tree makes: the value of a child, and
// the text of a child or of a node's property; none where anything is missing.
std::optional<std::string> DMInfoStringValue(const std::shared_ptr<ADMInfo>& info);
std::optional<std::string> DMInfoPropertyValue(const std::shared_ptr<ADMInfo>& info, std::string_view property);
