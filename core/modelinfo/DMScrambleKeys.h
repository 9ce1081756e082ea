// The constants of the model-information databases' stored form: the two
// 94-entry substitution tables of the text filter and the two keys of the XOR
// filter. Each is a setting: the environment variable named below may hold
// another value as hexadecimal text of the right length; without it, or with
// an unusable value (a table that is not a permutation of the printable
// characters 33 to 126), the built-in value is used and a warning logged.
// The reader and the writer tool both take them from here. Values are never
// logged.
#pragma once

#include "foundation/value.h"

inline constexpr const char* kDMPass1Setting = "QX_DMF_PASS1";        // 188 hexadecimal digits
inline constexpr const char* kDMPass2Setting = "QX_DMF_PASS2";        // 188 hexadecimal digits
inline constexpr const char* kDMXORKey1Setting = "QX_DMF_XOR_KEY1";   // 16 hexadecimal digits
inline constexpr const char* kDMXORKey2Setting = "QX_DMF_XOR_KEY2";   // 14 hexadecimal digits

inline constexpr std::size_t kDMPassLength = 94;

// The tables in force: the first serves odd file offsets, the second even
// ones. Read once.
const foundation::Data& DMPass1();
const foundation::Data& DMPass2();
// The XOR filter's keys in force (8 and 7 bytes). Read once.
const foundation::Data& DMXORKey1();
const foundation::Data& DMXORKey2();

// True when the table holds each printable character 33 to 126 exactly once.
bool DMIsPassPermutation(const foundation::Data& table);
