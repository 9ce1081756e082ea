// Which deliverable the shortcut library is compiled into: the device utility
// plug-in Brannock or the scan event handler Harrowel. The same sources serve
// both; the few operations that differ are chosen by this switch, which the
// build sets (KWB_BUILD_BRANNOCK or KWB_BUILD_HARROWEL).
#pragma once

#if defined(KWB_BUILD_BRANNOCK) == defined(KWB_BUILD_HARROWEL)
#error "Compile the shortcut library with exactly one of KWB_BUILD_BRANNOCK and KWB_BUILD_HARROWEL."
#endif

#if defined(KWB_BUILD_HARROWEL)
inline constexpr bool kKWBHarrowelBuild = true;
inline constexpr const char* kKWBBuildName = "Harrowel";
#else
inline constexpr bool kKWBHarrowelBuild = false;
inline constexpr const char* kKWBBuildName = "Brannock";
#endif
