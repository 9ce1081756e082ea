// NSError(DescriptionWithPrefix): the message text of task errors.
#pragma once

#include <optional>
#include <string>

#include "foundation/error.h"

// "%@%@%@" of: the prefix ("" when none); the localized failure reason, after
// one space when a prefix was given (even an empty one); a line break and the
// localized recovery suggestion. Missing parts give nothing.
std::string sc_localizedDescriptionWithPrefix(const foundation::Error& error,
                                              const std::optional<std::string>& prefix);
