// The two symmetric keys of Core's shipped model data (enciphered table
// folders and record names). Each is a setting: the environment variable named
// below may hold another key as hexadecimal text of the right length; without
// it, or with an unusable value, the built-in key is used. Key bytes are never
// logged.
#pragma once

#include "foundation/value.h"

inline constexpr const char* kDM3DESKeySetting = "QX_DMF_3DES_KEY";  // 48 hexadecimal digits
inline constexpr const char* kDMKeySetting = "QX_DMF_RC4_KEY";       // 32 hexadecimal digits

// The Triple-DES key in force (24 bytes), read once.
const foundation::Data& DM3DESKeyValue();
// The RC4 key in force (16 bytes), read once.
const foundation::Data& DMKeyValue();

// The built-in defaults, for tests and tools that write table folders.
const foundation::Data& DMBuiltIn3DESKey();
const foundation::Data& DMBuiltInKey();
