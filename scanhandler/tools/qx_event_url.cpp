// qx-event-url: prints the "qxevent" action URL of a request to Tolvane, as a
// device or Lumiro would send it.
//   qx-event-url [--folder PATH] DEVICE_URL ACTION_ID [KEY=VALUE ...]
// --folder adds the "bookmark" parameter: a bookmark of that folder as XML
// property-list text, the form a configure request carries. Deliver the URL
// with qx-open-url. Exit status 0, 1 when no URL can be made, 2 for usage.
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/url.h"
#include "lumiro/pages/StringAdditions.h"
#include "lumiro/pages/URLAdditions.h"

int main(int argc, char** argv) {
  std::string folder;
  int i = 1;
  if (i + 1 < argc && std::strcmp(argv[i], "--folder") == 0) {
    folder = argv[i + 1];
    i += 2;
  }
  if (argc - i < 2) {
    std::fprintf(stderr, "usage: qx-event-url [--folder PATH] DEVICE_URL ACTION_ID [KEY=VALUE ...]\n");
    return 2;
  }
  auto device = foundation::Url::fromString(argv[i]);
  std::string action = argv[i + 1];
  foundation::Dictionary parameters;
  for (int k = i + 2; k < argc; ++k) {
    const char* eq = std::strchr(argv[k], '=');
    if (!eq || eq == argv[k]) {
      std::fprintf(stderr, "qx-event-url: not KEY=VALUE: %s\n", argv[k]);
      return 2;
    }
    parameters.set(std::string(argv[k], static_cast<std::size_t>(eq - argv[k])), foundation::Value(std::string(eq + 1)));
  }
  if (!folder.empty()) {
    auto bookmark = sd_bookmarkData(foundation::Url::fileURL(folder, true));
    auto text = bookmark ? sd_stringBySerializingData(foundation::Value(*bookmark)) : std::nullopt;
    if (!text) {
      std::fprintf(stderr, "qx-event-url: no bookmark of %s\n", folder.c_str());
      return 1;
    }
    parameters.set("bookmark", foundation::Value(*text));
  }
  auto url = device ? sd_actionURLWithScheme(kSCActionURLSchemeEvent, *device, action, parameters) : std::nullopt;
  if (!url) {
    std::fprintf(stderr, "qx-event-url: no URL for %s\n", argv[i]);
    return 1;
  }
  std::printf("%s\n", url->absoluteString().c_str());
  return 0;
}
