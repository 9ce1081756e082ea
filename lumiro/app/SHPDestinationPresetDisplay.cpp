// The display additions of destination presets, over the desktop layer's
// application registry.
#include "lumiro/app/SHPDestinationPresetDisplay.h"

#include "appkit/bezier_path.h"
#include "appkit/color.h"
#include "desktop/application_registry.h"
#include "foundation/bundle.h"
#include "foundation/file_manager.h"
#include "foundation/path_utils.h"
#include "lumiro/app/SCFilePresenter.h"
#include "lumiro/app/URLVerificationExtension.h"

namespace {

using foundation::Rect;

// The drawn symbol's rectangles are laid out by hand for a side of 16 and do not follow this
// constant, so a change here needs new coordinates in applicationSymbol().
constexpr double kIconSide = 16;

// A window with a title bar, for applications without an icon of their own.
std::shared_ptr<appkit::Image> applicationSymbol() {
  auto image = appkit::Image::imageWithSize({kIconSide, kIconSide});
  image->lockFocus();
  appkit::Color::colorWithCalibratedWhite(0.35, 1).setFill();
  appkit::BezierPath::bezierPathWithRoundedRect(Rect(1, 2, 14, 12), 2, 2).fill();
  appkit::Color::colorWithCalibratedWhite(0.97, 1).setFill();
  // The pane spans x 2.5 to 13.5 and y 3.5 to 11 within a frame of 1 to 15 and 2 to 14. That
  // leaves a dark edge of 1.5 on three sides and 3 on the fourth, which reads as the title bar.
  appkit::BezierPath::bezierPathWithRect(Rect(2.5, 3.5, 11, 7.5)).fill();
  image->unlockFocus();
  return image;
}

// The PNG named by a bundle's "CFBundleIconFile", from its Resources.
std::shared_ptr<appkit::Image> bundleIcon(const std::string& path) {
  auto bundle = foundation::Bundle::bundleWithPath(path);
  if (!bundle) return nullptr;
  std::string name = bundle->objectForInfoDictionaryKey("CFBundleIconFile").stringValue("");
  // The name is joined to the Resources path below, so one with a slash, such as "../other", is
  // refused because it could lead out of that folder.
  if (name.empty() || name.find('/') != std::string::npos) return nullptr;
  // "AppIcon" becomes "AppIcon.png", while "AppIcon.icns" keeps its extension and is refused by
  // the next test.
  if (foundation::path::pathExtension(name).empty()) name += ".png";
  if (foundation::path::pathExtension(name) != "png") return nullptr;
  auto image = appkit::Image::imageWithContentsOfFile(path + "/Contents/Resources/" + name);
  return image && image->isValid() ? image : nullptr;
}

std::optional<desktop::ApplicationRecord> applicationOf(const SHPDestinationPreset& preset) {
  if (!preset.appBundleIdentifier() || preset.appBundleIdentifier()->empty()) return std::nullopt;
  return desktop::ApplicationRegistry::shared().applicationForBundleIdentifier(*preset.appBundleIdentifier());
}

}  // namespace

std::optional<foundation::Url> sc_destinationURL(const SHPDestinationPreset& preset) {
  // The type decides before the identifier is looked at: a preset of type 1 gives its folder even
  // if it also names an application, and every other type value goes to the registry.
  if (preset.type() == SHPDestinationTypeSaveToFolder) return preset.directory();
  std::optional<desktop::ApplicationRecord> app = applicationOf(preset);
  if (!app) return std::nullopt;
  if (app->isBundle()) return foundation::Url::fileURL(app->bundlePath, true);
  return foundation::Url::fileURL(app->desktopFilePath, false);
}

std::shared_ptr<appkit::Image> icon(const SHPDestinationPreset& preset) {
  std::optional<foundation::Url> url = sc_destinationURL(preset);
  if (!url) return nullptr;
  const std::string path = url->path();
  if (preset.type() == SHPDestinationTypeSaveToFolder) {
    // The folder symbol the save sheet's folders show too.
    if (auto presenter = SCFilePresenter::presenterWithURL(url)) return presenter->icon();
    return nullptr;
  }
  // A null result, whatever its cause, leads to the drawn symbol, so an application with a URL
  // still gets an icon.
  std::shared_ptr<appkit::Image> image = bundleIcon(path);
  if (!image) image = applicationSymbol();
  image->setSize({kIconSide, kIconSide});
  return image;
}

std::string humanReadableName(const SHPDestinationPreset& preset) {
  std::optional<foundation::Url> url = sc_destinationURL(preset);
  if (!url) return {};
  const std::string path = url->path();
  if (foundation::path::pathExtension(path) == "desktop") {
    // An unregistered entry, or one with an empty name, falls through to the file manager's name
    // for the path.
    if (auto app = desktop::ApplicationRegistry::shared().applicationForDesktopFile(path); app && !app->name.empty())
      return app->name;
  }
  return foundation::FileManager::defaultManager().displayName(foundation::path::standardizingPath(path));
}

bool isValid(const SHPDestinationPreset& preset) {
  std::optional<foundation::Url> url = sc_destinationURL(preset);
  return url && !url->path().empty() && foundation::FileManager::defaultManager().fileExists(url->path());
}

bool isApplicableForFileType(const SHPDestinationPreset& preset, const std::string& fileType) {
  // This must come first: it is true only when there is a URL, which the dereference in the last
  // line relies on.
  if (!isValid(preset)) return false;
  // The missing identifier, not the type, marks a plain folder here; a type 1 preset that has an
  // identifier goes on to the check of its folder.
  if (!preset.appBundleIdentifier()) return true;
  return sc_isApplicableDestinationForFileType(*sc_destinationURL(preset), fileType);
}
