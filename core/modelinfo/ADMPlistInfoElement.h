// The information-tree node over a property-list value: its children are the
// entries of a dictionary or the elements of an array.
#pragma once

#include <memory>
#include <mutex>

#include "core/modelinfo/ADMInfo.h"

// Contract.
// - A node shares its value with the tree it came from (the whole tree stays
//   alive while any node of it lives); nothing is copied.
// - Nodes made by infoNamed are new on every call; allInfos is made once and
//   kept.
// - Property-list nodes have no properties: the property arguments of the
//   lookups are ignored.
class ADMPlistInfoElement : public ADMInfo, public std::enable_shared_from_this<ADMPlistInfoElement> {
 public:
  // The kind of the wrapped value, one bit set at most.
  struct DMFlags {
    unsigned isDictionary : 1;
    unsigned isArray : 1;
    unsigned isString : 1;
    unsigned isNumber : 1;
    unsigned isData : 1;
    unsigned isDate : 1;
  };

  static std::shared_ptr<ADMPlistInfoElement> plistInfoWithName(std::optional<std::string> name,
                                                                std::shared_ptr<const foundation::Value> info);
  // A root node over a value of its own.
  static std::shared_ptr<ADMPlistInfoElement> plistInfoWithName(std::optional<std::string> name,
                                                                foundation::Value info);
  ADMPlistInfoElement(std::optional<std::string> name, std::shared_ptr<const foundation::Value> info);

  std::optional<std::string> stringValue() const override;
  std::optional<foundation::Value> numberValue() const override;
  std::optional<foundation::Data> dataValue() const override;
  std::optional<foundation::Date> dateValue() const override;
  foundation::Value value() const override;

  std::uint64_t count() const override;
  ADMInfoList allInfos() const override;
  ADMInfoList infoForPath(std::optional<std::string_view> path) const override;
  std::shared_ptr<ADMInfo> infoNamed(std::string_view name) const override;
  std::shared_ptr<ADMInfo> infoNamed(std::optional<std::string_view> name, std::uint64_t index) const override;
  std::shared_ptr<ADMInfo> infoNamed(std::string_view name, const foundation::Dictionary& properties) const override;
  std::shared_ptr<ADMInfo> infoNamed(std::string_view name, std::string_view value,
                                     std::string_view property) const override;
  std::optional<std::string> name() const override { return name_; }
  std::optional<foundation::Dictionary> properties() const override { return std::nullopt; }

  DMFlags flags() const { return flags_; }
  // The wrapped value without a copy.
  const foundation::Value& wrappedValue() const { return *info_; }
  std::string description() const;

 protected:
  // Makes the children; subclasses make children of their own class.
  virtual std::shared_ptr<ADMPlistInfoElement> newNode(std::optional<std::string> name,
                                                       std::shared_ptr<const foundation::Value> info) const;

 private:
  DMFlags flags_{};
  std::optional<std::string> name_;
  mutable std::once_flag infoListOnce_;
  mutable ADMInfoList infoList_;
  std::shared_ptr<const foundation::Value> info_;
};
