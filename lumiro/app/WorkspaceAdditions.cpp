// Workspace additions on the desktop layer: URL delivery to a given
// application, the default application of a URL, opening a file with an
// application found by name.
#include "lumiro/app/WorkspaceAdditions.h"

#include "desktop/launcher.h"
#include "desktop/url_events.h"
#include "lumiro/pages/SSLog.h"

bool openURL(const std::optional<foundation::Url>& url, const foundation::Url& applicationURL,
             foundation::Error* error) {
  if (!url) return false;
  int status = desktop::openURLWithApplication(*url, applicationURL.path(), error);
  if (status != 0) SSLog(7, "Cannot open %@ with %@: %d", url->absoluteString(), applicationURL.path(), status);
  return status == 0;
}

std::optional<std::string> sc_bundleIdentifierOfApplicationForURL(const foundation::Url& url) {
  std::optional<desktop::ApplicationRecord> app = desktop::defaultApplicationForURL(url);
  if (!app || app->bundleIdentifier.empty()) return std::nullopt;
  return app->bundleIdentifier;
}

bool sc_openFileWithApplicationNamed(const std::string& path, const std::string& applicationName,
                                     foundation::Error* error) {
  return desktop::openFile(path, applicationName, error);
}
