/*
 * Gives three workspace calls fixed answers: nothing gets opened, no application is found, and the
 * error argument stays unwritten.
 */
#include "lumiro/app/WorkspaceAdditions.h"
bool openURL(const std::optional<foundation::Url>&, const foundation::Url&, foundation::Error*) { return false; }
std::optional<std::string> sc_bundleIdentifierOfApplicationForURL(const foundation::Url&) { return std::nullopt; }
bool sc_openFileWithApplicationNamed(const std::string&, const std::string&, foundation::Error*) { return false; }
