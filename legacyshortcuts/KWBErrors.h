// The shortcut library's exported names, its error domain and the errors it
// makes, and the texts of the running bundle (the plug-in's or the
// program's) that those errors carry.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/bundle.h"
#include "foundation/error.h"

// Exported names; Harrowel sends and reads the same texts.
inline constexpr const char* KWBErrorDomain = "KWBErrorDomain";
inline constexpr const char* KWBErrorTitle = "KWBErrorTitle";
inline constexpr const char* KWBErrorDesc = "KWBErrorDesc";
inline constexpr const char* OutputType = "OutputType";
inline constexpr const char* KWBScanEventType = "scanEventType";
inline constexpr const char* KWBScanEventChanged = "KWBScanEventChanged";

// The in-process notice that a workflow run has ended (Harrowel's build).
inline constexpr const char* kKWBScanPagesCompleteNotification = "scanPagesCompleteNotification";
// The user-info key of error 2: the text of the missing workflow.
inline constexpr const char* kKWBExecScanErrParameterTask = "EXEC_SCAN_ERR_PARAMETER_TASK";

enum KWBErrorCode : std::int64_t {
  kKWBInvalidScanLinkIDError = 1,  // no workflow name for the ID
  kKWBMissingWorkflowError = 2,    // the named workflow is not in the device folder
  kKWBCreateFailedError = 3,       // no workflow object, or no device information
};

// The bundle whose resources and texts the library uses: the one its code
// was loaded from (the plug-in), else the program's.
std::shared_ptr<foundation::Bundle> KWBBundle();
// A text of the bundle's table ("Localizable" unless named); the key when
// the table lacks it.
std::string KWBLocalizedString(const std::string& key, const std::string& table = "Localizable");

// A text used as a format with one value: the first "%@" becomes the value;
// everything else, other directives included, stays as written.
std::string KWBFormatWithValue(const std::string& format, const std::string& value);

// A KWBErrorDomain error; with title and description keys, their texts
// under KWBErrorTitle and KWBErrorDesc.
foundation::Error KWBError(std::int64_t code, const std::optional<std::string>& titleKey = std::nullopt,
                           const std::optional<std::string>& descriptionKey = std::nullopt);
// The launch failure: the general (Cocoa) domain, code -1, no user info.
foundation::Error KWBLaunchError();
