// Delivery of saved files through the desktop layer.
#include "scanhandler/SHDestination.h"

#include <functional>
#include <map>

#include "desktop/application_registry.h"
#include "desktop/launcher.h"
#include "desktop/status.h"
#include "lumiro/pages/SSLog.h"
#include "scanhandler/SHDeliveryQueue.h"

#include "lumiro/app/SHPDestinationPreset.h"

using foundation::Url;

namespace {

std::vector<std::string> pathsOf(const std::vector<Url>& urls) {
  std::vector<std::string> paths;
  for (const Url& url : urls)
    if (url.isFileURL()) paths.push_back(url.path());
  return paths;
}

using Maker = std::function<std::shared_ptr<SHDestination>()>;
const std::map<std::string, Maker>& destinationTable() {
  static const std::map<std::string, Maker> table{
      {kSHDestinationNone, &SHDestination::noneDestination},
      {kSHDestinationReveal, &SHDestination::revealDestination},
      {kSHDestinationEmail, &SHDestination::emailDestination},
  };
  return table;
}

}  // namespace

SHDestination::~SHDestination() = default;

std::shared_ptr<SHDestination> SHDestination::destinationWithPreset(const SHPDestinationPreset* preset) {
  if (preset) return destinationWithPresetType(preset->type(), preset->appBundleIdentifier());
  return noneDestination();
}

std::shared_ptr<SHDestination> SHDestination::destinationWithPresetType(
    unsigned type, const std::optional<std::string>& appBundleIdentifier) {
  return destinationForName(destinationNameForPresetType(type), appBundleIdentifier);
}

std::optional<std::string> SHDestination::destinationNameForPresetType(unsigned type) {
  switch (type) {
    case 1: return std::string(kSHDestinationReveal);
    case 2: return std::string(kSHDestinationEmail);
    case 3: return std::string(kSHDestinationOpen);
    default: return std::nullopt;
  }
}

std::shared_ptr<SHDestination> SHDestination::destinationForName(const std::optional<std::string>& name,
                                                                 const std::optional<std::string>& applicationID) {
  if (name && *name == kSHDestinationOpen)
    return applicationID && !applicationID->empty() ? openDestinationWithAppBundleID(*applicationID) : openDestination();
  if (name) {
    auto it = destinationTable().find(*name);
    if (it != destinationTable().end()) return it->second();
  }
  return noneDestination();
}

std::shared_ptr<SHDestination> SHDestination::noneDestination() { return std::make_shared<SHDestination>(); }
std::shared_ptr<SHDestination> SHDestination::revealDestination() { return std::make_shared<SHRevealDestination>(); }
std::shared_ptr<SHDestination> SHDestination::emailDestination() { return std::make_shared<SHEmailDestination>(); }
std::shared_ptr<SHDestination> SHDestination::openDestination() { return std::make_shared<SHOpenDestination>(); }
std::shared_ptr<SHDestination> SHDestination::openDestinationWithAppBundleID(const std::string& bundleIdentifier) {
  return std::make_shared<SHApplicationDestination>(bundleIdentifier);
}

void SHDestination::deliverURLs(const std::vector<Url>&) {}

void SHRevealDestination::deliverURLs(const std::vector<Url>& urls) {
  auto paths = pathsOf(urls);
  if (paths.empty()) {
    SSLog(4, "Reveal destination: nothing to deliver.");
    return;
  }
  // The file manager is asked off the main thread: it may be slow to answer.
  SHDeliveryQueue::async([paths] {
    foundation::Error error;
    if (desktop::revealFiles(paths, &error)) return;
    // Nothing on this desktop shows folders (a headless session): nothing
    // went wrong.
    if (error.code() == desktop::kDesktopNoHandlerError)
      SSLog(7, "Reveal destination: nothing here shows the files: %@", error.localizedDescription());
    else
      SSLog(4, "Reveal destination: the files cannot be shown: %@", error.localizedDescription());
  });
}

void SHOpenDestination::deliverURLs(const std::vector<Url>& urls) { deliverURLs(urls, std::nullopt); }

bool SHOpenDestination::deliverURLs(const std::vector<Url>& urls, const std::optional<std::string>& bundleIdentifier) {
  auto paths = pathsOf(urls);
  if (paths.empty()) {
    SSLog(4, "Open with %@ destination: nothing to deliver.",
          bundleIdentifier ? foundation::Value(*bundleIdentifier) : foundation::Value());
    return false;
  }
  // The files go to the program as arguments of its own process; file names
  // never pass through a shell.
  foundation::Error error;
  bool opened = desktop::openFiles(paths, bundleIdentifier.value_or(""), &error);
  if (!opened) SSLog(4, "Open destination: the files cannot be opened: %@", error.localizedDescription());
  return opened;
}

std::optional<std::string> SHEmailDestination::defaultAppBundleIdentifierForOpeningURL(const Url& url) {
  auto record = desktop::defaultApplicationForURL(url);
  if (record && !record->bundleIdentifier.empty()) return record->bundleIdentifier;
  return std::nullopt;
}

std::string SHEmailDestination::mailAppBundleIdentifier() { return SHPDestinationPreset::defaultMailAppIdentifier(); }

void SHEmailDestination::deliverURLs(const std::vector<Url>& urls) {
  auto paths = pathsOf(urls);
  if (paths.empty()) {
    SSLog(4, "Open with %@ destination: nothing to deliver.", mailAppBundleIdentifier());
    return;
  }
  // A new message with the files attached, in the user's own mail program;
  // where xdg-email is missing, the files go to the mail application.
  foundation::Error error;
  if (desktop::composeMailWithAttachments(paths, &error)) return;
  SSLog(4, "E-mail destination: no message can be started (%@); the files go to the mail application",
        error.localizedDescription());
  SHOpenDestination::deliverURLs(urls, mailAppBundleIdentifier());
}

void SHApplicationDestination::deliverURLs(const std::vector<Url>& urls) {
  if (pathsOf(urls).empty()) {
    SSLog(4, "Open with %@ destination: nothing to deliver.", appBundleIdentifier_);
    return;
  }
  if (!SHOpenDestination::deliverURLs(urls, appBundleIdentifier_)) SHRevealDestination().deliverURLs(urls);
}
