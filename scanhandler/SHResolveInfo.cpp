// The resolver's per-request state and its description.
#include "scanhandler/SHResolveInfo.h"

#include "foundation/strings.h"
#include "foundation/value.h"

namespace {

// Supplies the factory, the log text and the key-value table of a resolver request's state. Unset
// dates and block IDs pass through the optionalValue overloads, so the description prints an empty
// value instead of reading an empty optional.
foundation::Value optionalValue(const std::optional<foundation::Date>& date) {
  return date ? foundation::Value(*date) : foundation::Value();
}
foundation::Value optionalValue(const std::optional<std::string>& text) {
  return text ? foundation::Value(*text) : foundation::Value();
}

}  // namespace

std::shared_ptr<SHResolveInfo> SHResolveInfo::resolveInfo() { return std::make_shared<SHResolveInfo>(); }

std::string SHResolveInfo::description() const {
  // The arguments are matched to the placeholders by position, so a field added to the text needs
  // its argument at the same place.
  return foundation::format(
      "%@: {\n\tICA DM type: %lu;\n\tresolve with fallback: %hhd;\n\ttimeoutDate: %@;\n\treportingDate: %@;\n\tdevice: "
      "%@;\n\tresolutionTimeoutBlockID: %@;\n\tresolutionReportingBlockID: %@;\n }",
      Object::description(), type_, resolveWithFallback_, optionalValue(timeoutDate_), optionalValue(reportingDate_),
      device_, optionalValue(resolutionTimeoutBlockID_), optionalValue(resolutionReportingBlockID_));
}

const foundation::KeyValueClass& SHResolveInfo::keyValueClass() const {
  // Built on the first call and shared by all instances. The device is registered with a getter
  // only, and dates, block IDs and the generation are not registered here.
  static const auto cls = foundation::KeyValueClass::describe<SHResolveInfo>(Object::keyValueClass(), [](auto& c) {
    c.property("type", &SHResolveInfo::type, &SHResolveInfo::setType);
    c.property("resolveWithFallback", &SHResolveInfo::resolveWithFallback, &SHResolveInfo::setResolveWithFallback);
    c.property("device", [](const SHResolveInfo& i) { return foundation::PropertyValue(i.device()); });
  });
  return cls;
}
