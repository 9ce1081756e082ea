// The scan settings sheet for the on-screen tests: a main window with the
// scanner banner for a scanner with a flatbed and a two-sided feeder, and
// the banner's settings sheet over it, shown through the GTK backend. With
// "-render PATH" it writes the headless rendering of the sheet there, then
// prints "ready"; it says where the sheet's buttons are once it shows (then
// "sheet shown"), and "sheet ended" when it ends.
#include <cstdio>
#include <memory>
#include <string>

#include "appkit/application.h"
#include "appkit/gtk_backend.h"
#include "appkit/view_rendering.h"
#include "appkit/window.h"
#include "foundation/bundle.h"
#include "foundation/run_loop.h"
#include "foundation/timer.h"
#include "foundation/user_defaults.h"
#include "lumiro/app/SCPlainViews.h"
#include "lumiro/app/SCScanBannerController.h"
#include "lumiro/app/SCScanSettingsController.h"
#include "scancapture/SCPConstants.h"
#include "scancapture/SCPScanDevice.h"
#include "screen_program.h"

using lumiro::screen_program::say;

namespace {

std::shared_ptr<SCPScanDevice> scanner() {
  using foundation::Dictionary;
  using foundation::Value;
  auto unit = [](bool duplex) {
    Dictionary d;
    d.set(kSCMCapabilityDuplexSupported, Value(duplex));
    d.set(kSCMCapabilityResolutions,
          Value(std::vector<Value>{Value(75), Value(150), Value(300), Value(600), Value(1200)}));
    return d;
  };
  Dictionary caps;
  caps.set(kSCMCapabilityFlatBed, unit(false));
  caps.set(kSCMCapabilityDocumentFeeder, unit(true));
  auto device = SCPScanDevice::create();
  device->setDeviceName("Test Scanner");
  device->setCapabilities(caps);
  return device;
}

}  // namespace

int main(int argc, char** argv) {
  auto& defaults = lumiro::screen_program::start(argc, argv);
  auto app = appkit::Application::shared();
  app->finishLaunching();

  const double width = 760, height = 560;
  auto main = appkit::Window::create(foundation::Rect(40, 60, width, height));
  main->setTitle("Lumiro");
  auto background = std::make_shared<SCGradientView>(foundation::Rect(0, 0, width, height));
  main->contentView()->addSubview(background);
  auto bannerBackground = std::make_shared<SCBannerView>(
      foundation::Rect(0, height - SCScanBannerController::kBannerHeight, width, SCScanBannerController::kBannerHeight));
  main->contentView()->addSubview(bannerBackground);
  auto banner = SCScanBannerController::create();
  banner->view()->setFrame(foundation::Rect(0, 0, width, SCScanBannerController::kBannerHeight));
  bannerBackground->addSubview(banner->view());
  banner->setCurrentScanDevice(scanner());
  main->makeKeyAndOrderFront();
  lumiro::screen_program::reportSheetsOf(main);

  // The sheet once the main window is on screen.
  auto show = foundation::Timer::create(
      foundation::Date::now().addingTimeInterval(0.3), 0, false, [banner, &defaults](foundation::Timer&) {
        banner->showSettings();
        auto settings = banner->settingsController();
        if (!settings) {
          say("no sheet");
          return;
        }
        // The feeder: a document there shows the two-sided options.
        banner->presetManager()->currentPreset()->option(kSCMSourceOptionName)->selectChoiceWithValue(
            kSCMSourceDocumentFeeder);
        auto sheet = settings->window();
        sheet->layoutIfNeeded();
        foundation::Error renderError;
        if (auto render = defaults.stringForKey("render"))
          if (!appkit::writeWindowPNG(*sheet, *render, 1, &renderError)) say("render failed");
        say("ready");
      });
  foundation::RunLoop::main()->addTimer(show, foundation::kDefaultRunLoopMode);
  return app->run();
}
