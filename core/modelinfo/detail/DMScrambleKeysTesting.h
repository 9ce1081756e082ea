// The reading of one scrambling setting, for tests: the setting's bytes when
// the environment variable holds hexadecimal text of the built-in value's
// length (and, for a table, a permutation of the printable characters), else
// the built-in value with a warning that names the setting only.
#pragma once

#include "foundation/value.h"

foundation::Data DMScrambleValueFromSetting(const char* name, const foundation::Data& builtIn,
                                            bool mustBePermutation);
