// The prefixed description of an error.
#include "lumiro/pages/ErrorAdditions.h"

#include "foundation/strings.h"

// Joins the three parts in one format call, each empty unless the error supplies it. Prefix
// "Export" with reason "disk full" gives "Export disk full"; without a prefix, "disk full".
std::string sc_localizedDescriptionWithPrefix(const foundation::Error& error,
                                              const std::optional<std::string>& prefix) {
  std::string reason;
  if (auto text = error.localizedFailureReason()) reason = prefix ? " " + *text : *text;
  std::string suggestion;
  if (auto text = error.localizedRecoverySuggestion()) suggestion = "\n" + *text;
  return foundation::format("%@%@%@", prefix.value_or(std::string()), reason, suggestion);
}
