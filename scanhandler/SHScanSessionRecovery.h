// What Tolvane does at start with the pages of scans that a previous run left
// behind (it was killed, or a save failed): whole pages go to the folder of
// the task they were scanned for, and the user is told where; pages that were
// never finished are removed with their session folders.
#pragma once

#include <cstddef>
#include <string>

#include "foundation/value.h"

// Keys of what a scan job records in its session folder's manifest.
inline constexpr const char* kSHSessionDestinationKey = "DestinationDirectory";
inline constexpr const char* kSHSessionDeviceURLKey = "DeviceURL";
inline constexpr const char* kSHSessionActionIDKey = "ActionID";
inline constexpr const char* kSHSessionSerialNumberKey = "SerialNumber";
// The task's output parameters: recovered pages are saved as the task saves.
inline constexpr const char* kSHSessionOutputPresetKey = "OutputPreset";

class SHScanSessionRecovery {
 public:
  struct Outcome {
    std::size_t sessions = 0;    // abandoned session folders handled
    std::size_t recovered = 0;   // whole pages moved to a task folder
    std::size_t discarded = 0;   // unfinished pages removed
    std::size_t kept = 0;        // whole pages that could not be moved (their folder stays)
  };
  // Handles the session folders of owner (Tolvane's bundle identifier) that
  // no running process holds.
  static Outcome recoverAbandonedScanSessions(const std::string& owner);
};
