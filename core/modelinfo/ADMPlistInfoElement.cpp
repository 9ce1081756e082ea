// Information-tree nodes over property-list values.
#include "core/modelinfo/ADMPlistInfoElement.h"

#include <cstdint>

#include "core/runtime/DMFoundationExtensions.h"
#include "foundation/property_list.h"
#include "foundation/strings.h"

namespace {

const std::shared_ptr<const foundation::Value>& nullValue() {
  static const auto value = std::make_shared<const foundation::Value>();
  return value;
}

}  // namespace

std::optional<std::string> DMInfoStringValue(const std::shared_ptr<ADMInfo>& info) {
  return info ? info->stringValue() : std::nullopt;
}

std::optional<std::string> DMInfoPropertyValue(const std::shared_ptr<ADMInfo>& info, std::string_view property) {
  if (!info) return std::nullopt;
  std::optional<foundation::Dictionary> properties = info->properties();
  if (!properties) return std::nullopt;
  const foundation::Value* value = properties->find(property);
  if (!value || !value->isString()) return std::nullopt;
  return *value->string();
}

ADMPlistInfoElement::ADMPlistInfoElement(std::optional<std::string> name, std::shared_ptr<const foundation::Value> info)
    : name_(std::move(name)), info_(info ? std::move(info) : nullValue()) {
  // The first kind the value belongs to, tested in this order.
  if (info_->isDictionary()) flags_.isDictionary = 1;
  else if (info_->isArray()) flags_.isArray = 1;
  else if (info_->isString()) flags_.isString = 1;
  else if (info_->isNumber()) flags_.isNumber = 1;
  else if (info_->isData()) flags_.isData = 1;
  else if (info_->isDate()) flags_.isDate = 1;
}

std::shared_ptr<ADMPlistInfoElement> ADMPlistInfoElement::plistInfoWithName(
    std::optional<std::string> name, std::shared_ptr<const foundation::Value> info) {
  return std::make_shared<ADMPlistInfoElement>(std::move(name), std::move(info));
}

std::shared_ptr<ADMPlistInfoElement> ADMPlistInfoElement::plistInfoWithName(std::optional<std::string> name,
                                                                            foundation::Value info) {
  return plistInfoWithName(std::move(name), std::make_shared<const foundation::Value>(std::move(info)));
}

std::shared_ptr<ADMPlistInfoElement> ADMPlistInfoElement::newNode(std::optional<std::string> name,
                                                                  std::shared_ptr<const foundation::Value> info) const {
  return plistInfoWithName(std::move(name), std::move(info));
}

std::optional<std::string> ADMPlistInfoElement::stringValue() const {
  if (flags_.isString) return *info_->string();
  if (flags_.isDate) return info_->date()->description();
  return std::nullopt;
}

std::optional<foundation::Value> ADMPlistInfoElement::numberValue() const {
  if (flags_.isNumber) return *info_;
  if (flags_.isString)
    return foundation::Value(static_cast<double>(static_cast<float>(foundation::stringDoubleValue(*info_->string()))));
  return std::nullopt;
}

std::optional<foundation::Data> ADMPlistInfoElement::dataValue() const {
  if (flags_.isData) return *info_->data();
  if (flags_.isDictionary) return foundation::writePropertyList(*info_, foundation::PropertyListFormat::XML);
  return std::nullopt;
}

std::optional<foundation::Date> ADMPlistInfoElement::dateValue() const {
  if (flags_.isDate) return *info_->date();
  if (flags_.isString) return com_qx_dmf_dateUsingFormat(*info_->string(), "%Y-%m-%d %H:%M:%S %z");
  return std::nullopt;
}

foundation::Value ADMPlistInfoElement::value() const { return *info_; }

std::uint64_t ADMPlistInfoElement::count() const { return allInfos().size(); }

ADMInfoList ADMPlistInfoElement::allInfos() const {
  std::call_once(infoListOnce_, [this] {
    if (const foundation::Array* array = info_->array()) {
      for (const foundation::Value& element : *array)
        infoList_.push_back(newNode(std::nullopt, std::shared_ptr<const foundation::Value>(info_, &element)));
    } else if (const foundation::Dictionary* dictionary = info_->dictionary()) {
      for (auto [key, element] : *dictionary)
        infoList_.push_back(newNode(key, std::shared_ptr<const foundation::Value>(info_, &element)));
    }
  });
  return infoList_;
}

std::shared_ptr<ADMInfo> ADMPlistInfoElement::infoNamed(std::optional<std::string_view> name,
                                                        std::uint64_t index) const {
  if (flags_.isDictionary && name) {
    const foundation::Value* element = info_->dictionary()->find(*name);
    if (!element) return nullptr;
    return newNode(std::string(*name), std::shared_ptr<const foundation::Value>(info_, element));
  }
  if (flags_.isArray && index != kDMNotFound) {
    const foundation::Array& array = *info_->array();
    if (index >= array.size()) return nullptr;
    return newNode(std::nullopt, std::shared_ptr<const foundation::Value>(info_, &array[index]));
  }
  return nullptr;
}

std::shared_ptr<ADMInfo> ADMPlistInfoElement::infoNamed(std::string_view name) const {
  return infoNamed(std::optional<std::string_view>(name), kDMNotFound);
}

std::shared_ptr<ADMInfo> ADMPlistInfoElement::infoNamed(std::string_view name, const foundation::Dictionary&) const {
  return infoNamed(name);
}

std::shared_ptr<ADMInfo> ADMPlistInfoElement::infoNamed(std::string_view name, std::string_view,
                                                        std::string_view) const {
  return infoNamed(name);
}

ADMInfoList ADMPlistInfoElement::infoForPath(std::optional<std::string_view> path) const {
  std::shared_ptr<const ADMInfo> node = shared_from_this();
  if (path) {
    for (const std::string& component : foundation::split(*path, "/")) {
      std::shared_ptr<ADMInfo> next = node->infoNamed(std::string_view(component));
      if (!next) return {};
      node = next;
    }
  }
  return {std::const_pointer_cast<ADMInfo>(node)};
}

std::string ADMPlistInfoElement::description() const {
  return foundation::format("<%@ 0x%llx name = \"%@\", properties = \"%@\", contents = \"0x%llx\">",
                            "ADMPlistInfoElement", reinterpret_cast<std::uintptr_t>(this),
                            name_ ? foundation::FormatArg(*name_) : foundation::FormatArg(nullptr), nullptr,
                            reinterpret_cast<std::uintptr_t>(info_.get()));
}
