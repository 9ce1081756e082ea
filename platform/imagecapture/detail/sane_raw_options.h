// SANE option values in the raw form that travels to the scan worker: the
// SANE word in decimal for booleans, integers and fixed-point numbers, the
// text for strings. The driver reads a session's values this way, and the
// worker (or the driver, on a reopened handle) sets them back unchanged.
#pragma once

#include <sane/sane.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace imagecapture::detail {

using RawOptions = std::vector<std::pair<std::string, std::string>>;

// The value of a settable option; none for buttons, groups and arrays.
std::optional<std::string> rawOptionValue(SANE_Handle handle, SANE_Int index, const SANE_Option_Descriptor* d);

// Every such value the handle holds, in descriptor order.
RawOptions rawOptionValues(SANE_Handle handle);

// Sets an option by name; false when it is missing, inactive, of another
// kind or refuses the value.
bool setRawOption(SANE_Handle handle, const std::string& name, const std::string& value);

}  // namespace imagecapture::detail
