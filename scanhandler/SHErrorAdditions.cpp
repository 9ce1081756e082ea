// Handler errors: texts from the bundle's string table and the mapping table.
#include "scanhandler/SHErrorAdditions.h"

#include <mutex>

#include "foundation/path_utils.h"
#include "foundation/strings.h"
#include "scanhandler/detail/image_capture_errors.h"

using foundation::Bundle;
using foundation::Error;

namespace {

// Shared by the scan-failed code and by the fallback for codes without a text of their own.
constexpr const char* kScanFailedText = "The scanner failed to complete the scan.";

// The English text is also the key into the bundle's string table, so rewording it here loses its
// translations until the table is changed too.
const char* baseText(std::int64_t code) {
  switch (code) {
    case kSHErrorScanFailed: return kScanFailedText;
    case kSHErrorFeederEmpty: return "Document feeder is empty";
    case kSHErrorScannerOffline: return "Scanner is offline";
    case kSHErrorCommunicationProblem: return "Problems communicating with scanner";
    case kSHErrorScannerInUse: return "Scanner is in use";
    case kSHErrorScanCanceled: return "Scan canceled";
    case kSHErrorInstallationProblem: return "Installation Problem";
    // The loop that fills the description map must not get here: its result goes straight to
    // localized, which needs a real text. A code added to that range needs its own case.
    default: return nullptr;
  }
}

// The placeholder is filled after the look-up in the string table, so a translation has to keep
// it.
constexpr const char* kFolderMissingText = "The scanned images could not be saved as \"%@\" doesn't exist.";
constexpr const char* kNoWritePermissionText =
    "The file(s) could not be saved as you do not have appropriate access privileges to \"%@\" folder.";
// Says how to look at the access rights on a Linux desktop (the platform's
// text named its own file manager).
constexpr const char* kNoWritePermissionHintText =
    "To view or change access privileges, open the folder's properties in your file manager.";
// Both placeholders receive the same folder.
constexpr const char* kDiskFullText =
    "Disk \"%@\" is full. Try deleting items from \"%@\" or saving the image on another disk.";

// Guards gDescriptionMap; hold it for each access.
std::mutex gDescriptionMutex;
// Bundle identifier to error code to localized text. Bundles with equal identifiers share one
// entry, and the absence of a bundle counts as the empty identifier.
std::map<std::string, std::map<std::int64_t, std::string>> gDescriptionMap;

std::shared_ptr<Bundle> orMainBundle(const std::shared_ptr<Bundle>& bundle) {
  return bundle ? bundle : Bundle::mainBundle();
}

std::string localized(const std::shared_ptr<Bundle>& bundle, const char* key) {
  // Without a bundle the English key itself serves as the text.
  return bundle ? bundle->localizedString(key, "") : std::string(key);
}

// The folder that holds the file the underlying error names; null when it
// names none.
foundation::Value folderOf(const Error* underlyingError) {
  if (!underlyingError) return {};
  const std::string* path = underlyingError->userInfo().get(foundation::kFilePathErrorKey).string();
  if (!path) return {};
  // A file "/scans/out/p1.tif" gives "/scans/out".
  return foundation::Value(foundation::path::deletingLastPathComponent(*path));
}

}  // namespace

std::map<std::string, std::map<std::int64_t, std::string>> descriptionMap() {
  // The caller gets a copy made under the lock, so it can be read without one.
  std::lock_guard lock(gDescriptionMutex);
  return gDescriptionMap;
}

std::string sd_localizedDescriptionForErrorCode(std::int64_t code, const Error* underlyingError,
                                                const std::shared_ptr<Bundle>& bundle) {
  std::shared_ptr<Bundle> source = orMainBundle(bundle);
  // The test and the loop below rely on the numbering: scan failed is the lowest of the plain
  // codes and installation problem the highest.
  if (code >= kSHErrorScanFailed && code <= kSHErrorInstallationProblem) {
    const std::string identifier = source ? source->bundleIdentifier() : std::string();
    std::lock_guard lock(gDescriptionMutex);
    auto& texts = gDescriptionMap[identifier];
    // An empty entry means the first request for this bundle. All texts are filled in together, so
    // later calls only look them up and keep the wording found then.
    if (texts.empty())
      for (std::int64_t c = kSHErrorScanFailed; c <= kSHErrorInstallationProblem; ++c)
        texts[c] = localized(source, baseText(c));
    // The text is copied out before the lock is released.
    return texts[code];
  }
  // The remaining texts name a folder that changes from error to error, so they are put together
  // on each call and not kept.
  const foundation::Value folder = folderOf(underlyingError);
  switch (code) {
    case kSHErrorFolderMissing:
      return foundation::format(localized(source, kFolderMissingText), folder);
    case kSHErrorNoWritePermission:
      return foundation::format(localized(source, kNoWritePermissionText), folder) + " " +
             localized(source, kNoWritePermissionHintText);
    case kSHErrorDiskFull:
      return foundation::format(localized(source, kDiskFullText), folder, folder);
    default:
      // Looked up in the main bundle even when the caller passed another one.
      return localized(Bundle::mainBundle(), kScanFailedText);
  }
}

std::optional<Error> sd_errorWithCode(std::int64_t code, const Error* underlyingError,
                                      const std::optional<std::string>& localizedDescription,
                                      const std::shared_ptr<Bundle>& bundle) {
  // No error code means no error, so callers must be ready for an empty result.
  if (code == kSHErrorNone) return std::nullopt;
  std::string description;
  // The caller's text comes first, then the one the underlying error carries, and only then the
  // text for the code.
  if (localizedDescription) {
    description = *localizedDescription;
  } else if (const std::string* carried =
                 underlyingError ? underlyingError->userInfo().get(foundation::kLocalizedDescriptionKey).string()
                                 : nullptr) {
    description = *carried;
  } else {
    description = sd_localizedDescriptionForErrorCode(code, underlyingError, bundle);
  }
  Error error(kSHErrorDomain, code, foundation::Dictionary{{foundation::kLocalizedDescriptionKey, description}});
  // The new error may outlive the caller's, so it holds its own copy of the underlying one.
  if (underlyingError) error.setUnderlyingError(std::make_shared<const Error>(*underlyingError));
  return error;
}

std::optional<Error> sd_errorWithCode(std::int64_t code) { return sd_errorWithCode(code, nullptr, std::nullopt, nullptr); }

std::optional<Error> sd_errorWithCode(std::int64_t code, const std::string& localizedDescription) {
  // The text is used as given; no string table is consulted.
  return sd_errorWithCode(code, nullptr, localizedDescription, nullptr);
}

std::optional<Error> sd_errorWithCode(std::int64_t code, const std::shared_ptr<Bundle>& localizedForBundle) {
  return sd_errorWithCode(code, nullptr, std::nullopt, localizedForBundle);
}

namespace {

std::int64_t codeForFileError(std::int64_t cocoaCode) {
  switch (cocoaCode) {
    case foundation::kFileNoSuchFileError: return kSHErrorFolderMissing;
    case foundation::kFileWriteNoPermissionError: return kSHErrorNoWritePermission;
    case foundation::kFileWriteOutOfSpaceError: return kSHErrorDiskFull;
    // Scan failed doubles as the answer for a file error without a match; fileCause relies on
    // that.
    default: return kSHErrorScanFailed;
  }
}

// The file error that caused a failure of another layer (the output
// framework's write errors carry it underneath), if it is one the handler
// has a text for.
const Error* fileCause(const Error& error) {
  // The search starts at the error itself and goes down the chain, so the outermost file error
  // with a text wins. The result belongs to the chain and must not be kept beyond it.
  for (const Error* e = &error; e; e = e->underlyingError().get())
    if (e->domain() == foundation::kCocoaErrorDomain && codeForFileError(e->code()) != kSHErrorScanFailed) return e;
  return nullptr;
}

}  // namespace

std::optional<Error> sd_errorForError(const Error& error, const std::shared_ptr<Bundle>& localizedForBundle) {
  // The handler's own errors pass through unchanged, so converting twice does no harm.
  if (error.domain() == kSHErrorDomain) return error;
  // A missing folder, no permission and a full disk get the handler's own
  // texts, which name the folder, wherever in the chain the file error is.
  if (error.domain() != shdetail::kImageCaptureErrorDomain)
    if (const Error* cause = fileCause(error)) {
      std::int64_t code = codeForFileError(cause->code());
      // The description is passed explicitly because the cause may carry its own text, which
      // sd_errorWithCode would otherwise prefer to the one naming the folder. The cause, not the
      // outer error, becomes the underlying error.
      return sd_errorWithCode(code, cause, sd_localizedDescriptionForErrorCode(code, cause, localizedForBundle),
                              localizedForBundle);
    }
  // Stays in force for errors of other domains without a known file cause.
  std::int64_t code = kSHErrorScanFailed;
  if (error.domain() == shdetail::kImageCaptureErrorDomain) {
    switch (error.code()) {
      case shdetail::kImageCaptureDownloadCanceled:
      case shdetail::kImageCaptureScanOperationCanceled:
        code = kSHErrorScanCanceled;
        break;
      case shdetail::kImageCaptureUnsolicitedScannerErrorInfo:
      case shdetail::kImageCaptureUnsolicitedScannerStatusInfo:
      case 0:
        // These codes report no failure, so the call below returns nothing for them.
        code = kSHErrorNone;
        break;
      case shdetail::kImageCaptureFailedToCloseSession:
      case shdetail::kImageCaptureFailedToOpenSession:
      case shdetail::kImageCaptureCommunicationTimedOut:
        code = kSHErrorCommunicationProblem;
        break;
      case shdetail::kImageCaptureScannerInUseByRemoteUser:
      case shdetail::kImageCaptureScannerInUseByLocalUser:
        code = kSHErrorScannerInUse;
        break;
      default:
        code = kSHErrorScanFailed;
    }
  }
  // With no description given, a text carried by the error is kept under the new code: a timeout
  // with its own message becomes a communication problem with that message.
  return sd_errorWithCode(code, &error, std::nullopt, localizedForBundle);
}

std::shared_ptr<const Error> sd_underlyingError(const Error& error) { return error.underlyingError(); }

bool sd_isEqualToErrorWithDomain(const Error& error, std::string_view domain, std::int64_t code) {
  // Codes are unique only within a domain, so both must agree; descriptions and underlying errors
  // are not compared.
  return error.domain() == domain && error.code() == code;
}
