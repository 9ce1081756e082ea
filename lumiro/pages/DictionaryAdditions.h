// NSDictionary(Extension): a deep copy of a dictionary's property-list contents.
#pragma once

#include <optional>

#include "foundation/value.h"

// A new dictionary whose containers and leaves are copies of the receiver's;
// nothing when it holds a value no property list can (a null anywhere).
std::optional<foundation::Dictionary> deepMutableCopy(const foundation::Dictionary& dictionary);
