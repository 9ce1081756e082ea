// NSError(ScanHandlerError): the scan request handler's error domain, the
// texts of its codes (as status reports and the scripting interface show
// them) and the mapping of image-capture, file and other errors into it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/bundle.h"
#include "foundation/error.h"

inline constexpr const char* kSHErrorDomain = "com.qx.scanhandler.error";

enum SHErrorCode : std::int64_t {
  kSHErrorNone = 0,
  kSHErrorScanFailed = 1,
  kSHErrorFeederEmpty = 2,
  kSHErrorScannerOffline = 3,
  kSHErrorCommunicationProblem = 4,
  kSHErrorScannerInUse = 5,
  kSHErrorScanCanceled = 6,
  kSHErrorInstallationProblem = 7,
  kSHErrorFolderMissing = 8,
  kSHErrorNoWritePermission = 9,
  kSHErrorDiskFull = 10,
};

// A handler error, or nothing for code 0. Its description is the text given;
// else the localized description the underlying error carries in its user
// information; else the code's text. The user information holds the
// description, and the underlying error is kept when given. A null bundle
// means the main bundle.
std::optional<foundation::Error> sd_errorWithCode(std::int64_t code, const foundation::Error* underlyingError,
                                                  const std::optional<std::string>& localizedDescription,
                                                  const std::shared_ptr<foundation::Bundle>& bundle);
std::optional<foundation::Error> sd_errorWithCode(std::int64_t code);
std::optional<foundation::Error> sd_errorWithCode(std::int64_t code, const std::string& localizedDescription);
std::optional<foundation::Error> sd_errorWithCode(std::int64_t code,
                                                  const std::shared_ptr<foundation::Bundle>& localizedForBundle);

// The handler error for any error: a handler error unchanged, others by
// their domain and code (image-capture cancellations 6, device status
// reports none, session and time-out failures 4, a busy scanner 5; a missing
// file 8, no write permission 9, no space 10; everything else 1), with the
// incoming error as underlying error. Nothing where the mapping gives code 0.
std::optional<foundation::Error> sd_errorForError(const foundation::Error& error,
                                                  const std::shared_ptr<foundation::Bundle>& localizedForBundle = nullptr);

// The text of a code in the bundle's string table (null: the main bundle).
// Codes 8, 9 and 10 name the folder of the file path that the underlying
// error carries; any code outside 1-10 gives the main bundle's text of code 1.
std::string sd_localizedDescriptionForErrorCode(std::int64_t code, const foundation::Error* underlyingError,
                                                const std::shared_ptr<foundation::Bundle>& bundle);

// The texts of codes 1 to 7, built once per bundle identifier: bundle
// identifier to code to text. A copy, for inspection.
std::map<std::string, std::map<std::int64_t, std::string>> descriptionMap();

// The error's underlying error, or null.
std::shared_ptr<const foundation::Error> sd_underlyingError(const foundation::Error& error);
// True when both the domain (exact text) and the code match.
bool sd_isEqualToErrorWithDomain(const foundation::Error& error, std::string_view domain, std::int64_t code);
