// Lindvik, the device utility host. A start with device URIs or "qxutility"
// URLs while Lindvik already runs hands them to the running instance and
// ends; otherwise it registers itself as the handler of "qxutility" URLs,
// loads the plug-ins of its PlugIns folder and opens a device window for
// every device URI it is given, at start or later.
#include <string>
#include <vector>

#include "appkit/application.h"
#include "appkit/gtk_backend.h"
#include "desktop/application_registry.h"
#include "desktop/url_events.h"
#include "foundation/bundle.h"
#include "foundation/user_defaults.h"
#include "utilityhost/TVKLog.h"
#include "utilityhost/host/TVKUtilityHost.h"

int main(int argc, char** argv) {
  // Settings given as "-key value" on the command line win over stored ones.
  foundation::UserDefaults::standard().setArguments(argc, argv);
  auto bundle = foundation::Bundle::mainBundle();
  std::string identifier = bundle->bundleIdentifier();
  if (identifier.empty()) identifier = kTVKUtilityHostBundleIdentifier;

  // Device URIs on the command line travel as the URLs that open them.
  std::vector<std::string> urls;
  for (const auto& argument : desktop::urlArgumentsOfCommandLine(argc, argv)) {
    auto url = foundation::Url::fromString(argument);
    const bool utility = url && url->scheme() == kTVKUtilityURLScheme;
    urls.push_back(utility ? argument : TVKUtilityHost::utilityURLForDeviceURI(argument));
  }
  // Registered before it listens, so that whoever finds it listening also
  // finds it registered.
  if (!bundle->bundleIdentifier().empty()) {
    foundation::Error registration;
    if (desktop::ApplicationRegistry::shared().registerApplication(bundle->bundlePath(), false, &registration) != 0)
      TVKLog(4, "Lindvik is not registered for qxutility URLs: " + registration.localizedDescription());
  }
  foundation::Error error;
  auto started = desktop::URLEventManager::shared().start(identifier, urls, &error);
  if (started == desktop::URLEventManager::StartResult::HandedOff) return 0;
  const bool listening = started == desktop::URLEventManager::StartResult::Listening;
  if (!listening) TVKLog(3, "Lindvik cannot receive URLs: " + error.localizedDescription());

  // On screen when a display can be reached (unless the setting asks for headless).
  foundation::Error displayError;
  if (!appkit::startGtkBackendIfWanted(&displayError) && !displayError.domain().empty())
    TVKLog(3, "Lindvik shows no windows: " + displayError.localizedDescription());

  auto host = TVKUtilityHost::create(TVKPlugIn::plugInsInFolder(bundle->builtInPlugInsPath()));
  std::weak_ptr<TVKUtilityHost> weakHost = host;
  desktop::URLEventManager::shared().setEventHandler([weakHost](const desktop::GetURLEvent& event) {
    if (auto strong = weakHost.lock()) strong->handleURLEvent(event);
  });
  if (!listening)
    for (const auto& text : urls)
      if (auto url = foundation::Url::fromString(text))
        for (const auto& uri : TVKUtilityHost::deviceURIsOfUtilityURL(*url)) host->openDeviceURI(uri);

  int status = appkit::applicationMain(argc, argv, host);
  desktop::URLEventManager::shared().removeEventHandler();
  desktop::URLEventManager::shared().stop();
  return status;
}
