// qx-open-url: delivers a URL to an application of the suite, launching it
// when it does not run, as the desktop's URL handler would.
//   qx-open-url [-b BUNDLE_IDENTIFIER | -a APPLICATION_PATH] URL
// Without -b or -a the URL goes to the default handler of its scheme.
// Exit status 0 when the application took the URL, 1 when not, 2 for usage.
#include <cstdio>
#include <cstring>
#include <string>

#include "desktop/launcher.h"
#include "desktop/url_events.h"
#include "foundation/url.h"

int main(int argc, char** argv) {
  std::string bundleIdentifier, applicationPath, text;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-b") == 0 && i + 1 < argc) bundleIdentifier = argv[++i];
    else if (std::strcmp(argv[i], "-a") == 0 && i + 1 < argc) applicationPath = argv[++i];
    else if (text.empty() && argv[i][0] != '-') text = argv[i];
    else text.clear(), i = argc;
  }
  auto url = foundation::Url::fromString(text);
  if (text.empty() || !url || url->scheme().empty() || (!bundleIdentifier.empty() && !applicationPath.empty())) {
    std::fprintf(stderr, "usage: qx-open-url [-b BUNDLE_IDENTIFIER | -a APPLICATION_PATH] URL\n");
    return 2;
  }
  foundation::Error error;
  bool ok;
  if (!bundleIdentifier.empty())
    ok = desktop::openURLWithApplicationIdentifier(*url, bundleIdentifier, &error) == desktop::kDesktopNoError;
  else if (!applicationPath.empty())
    ok = desktop::openURLWithApplication(*url, applicationPath, &error) == desktop::kDesktopNoError;
  else
    ok = desktop::openURL(*url, &error);
  if (!ok) {
    std::fprintf(stderr, "qx-open-url: %s\n", error.localizedDescription().c_str());
    return 1;
  }
  return 0;
}
