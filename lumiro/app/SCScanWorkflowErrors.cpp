// Errors of the scan task operations, with their alert title and text.
#include "lumiro/app/SCScanWorkflowErrors.h"

#include "foundation/bundle.h"
#include "foundation/strings.h"
#include "lumiro/pages/ErrorAdditions.h"

using foundation::Error;
using foundation::Value;

// Looks the key up in the main bundle's default table, unlike SCScanWorkflowGroup::name, which
// reads the "ScanShortcuts" table of the bundle that holds this code.
std::string SCLocalizedString(const std::string& key) {
  return foundation::Bundle::mainBundle()->localizedString(key, {});
}

namespace {
// A missing argument shows as "(null)", as the platform's formatting does.
Value argument(const std::optional<std::string>& text) { return text ? Value(*text) : Value(); }
}  // namespace

Error SCScanWorkflowError(SCScanWorkflowErrorCode code, const std::string& titleKey,
                          const std::optional<std::string>& titleArgument, const std::string& textKey,
                          const std::optional<std::string>& textArgument, std::shared_ptr<const Error> underlying,
                          bool textIsPrefix) {
  // Look-up comes before formatting, so the translated text decides where the argument goes. A
  // title "Task %@" with "Photo" becomes "Task Photo".
  std::string title = foundation::format(SCLocalizedString(titleKey), argument(titleArgument));
  std::string text = foundation::format(SCLocalizedString(textKey), argument(textArgument));
  if (textIsPrefix && underlying) text = sc_localizedDescriptionWithPrefix(*underlying, text);
  foundation::Dictionary info;
  info.set(SCErrorTitle, title);
  info.set(foundation::kLocalizedDescriptionKey, text);
  // The underlying error is moved away only here, after the prefix step has read it.
  return Error(SCScanWorkflowErrorDomain, code, std::move(info), std::move(underlying));
}

// Accepts null, and gives nullopt when the error names no path or holds a value that is not a
// string.
std::optional<std::string> SCFilePathOfError(const Error* error) {
  if (!error) return std::nullopt;
  if (const std::string* path = error->userInfo().get(foundation::kFilePathErrorKey).string()) return *path;
  return std::nullopt;
}
