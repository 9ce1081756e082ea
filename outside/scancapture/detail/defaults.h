// The framework's own user defaults: stored presets and the current device.
#pragma once

#include "foundation/user_defaults.h"

namespace scancapture_detail {

inline constexpr const char* kFrameworkDefaultsDomain = "com.qx.ScanCaptureManager";

// One object per process, re-made when the preferences folder changes (tests
// move it with a temporary home).
foundation::UserDefaults& frameworkDefaults();

}  // namespace scancapture_detail
