// The settings of the connection layer, read from the environment each time
// they are asked for: an unset, malformed or out-of-range value gives the
// default.
#pragma once

#include <cstddef>

namespace ipc::detail {

// A number of seconds in (minimum, maximum]; the default otherwise.
double secondsSetting(const char* name, double fallback, double minimum, double maximum);
// A count in [minimum, maximum]; the default otherwise.
std::size_t countSetting(const char* name, std::size_t fallback, std::size_t minimum, std::size_t maximum);

}  // namespace ipc::detail
