// The error domain of the scan task operations: codes 0-5, each error with an
// alert title under "SCErrorTitle" and the alert text as its localized
// description, both from the application's string table.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "foundation/error.h"

inline constexpr const char* SCScanWorkflowErrorDomain = "SCScanWorkflowErrorDomain";
inline constexpr const char* SCErrorTitle = "SCErrorTitle";

enum SCScanWorkflowErrorCode : std::int64_t {
  SCScanWorkflowFolderCreationError = 0,  // the device folder could not be made
  SCScanWorkflowWriteError = 1,           // the task file could not be written
  SCScanWorkflowRemoveError = 2,          // a task file or old workflow package could not be removed
  SCScanWorkflowOpenError = 3,            // the old workflow package could not be opened in the editor
  SCScanWorkflowHandOffError = 4,         // Tolvane could not be told to configure or test the task
  SCScanWorkflowNotFoundError = 5,        // the task has no file location or no settings to work with
};

// The text of key in the application's default string table (the key itself
// when the table lacks it).
std::string SCLocalizedString(const std::string& key);

// An error of the domain. The title and text keys are looked up and filled
// with their one "%@" argument each; with a prefix key the text is the
// underlying error's description with that prefix
// (sc_localizedDescriptionWithPrefix), or the filled prefix alone when there
// is no underlying error.
foundation::Error SCScanWorkflowError(SCScanWorkflowErrorCode code, const std::string& titleKey,
                                      const std::optional<std::string>& titleArgument, const std::string& textKey,
                                      const std::optional<std::string>& textArgument,
                                      std::shared_ptr<const foundation::Error> underlying = nullptr,
                                      bool textIsPrefix = false);

// The path an underlying file error names (kFilePathErrorKey), if any.
std::optional<std::string> SCFilePathOfError(const foundation::Error* error);
