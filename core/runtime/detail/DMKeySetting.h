// How a key setting is read: hexadecimal text of exactly twice the built-in
// key's length in the named environment variable, else the built-in key (one
// warning in Core's log when the setting is there but unusable; the value
// itself is never logged).
#pragma once

#include "foundation/value.h"

foundation::Data DMKeyFromSetting(const char* name, const foundation::Data& builtIn);
