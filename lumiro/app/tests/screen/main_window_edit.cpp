// Lumiro's main window for the on-screen tests, editing a page: with the
// resources of the bundle given by "-bundle" it opens the picture it draws
// into FOLDER as a page, opens the edit pane with the footer's edit button
// and its crop section (crop mode), then prints the side bar's place
// ("sidebar X Y WIDTH HEIGHT"), the crop overlay's ("overlay X Y WIDTH
// HEIGHT"), the crop rectangle's right-top corner ("corner X Y", all
// top-left window coordinates) and "ready"; after that "crop X Y WIDTH
// HEIGHT" (in the page's pixels) each time the page's crop changes.
//   LumiroMainWindowOnScreen FOLDER -bundle BUNDLE -AppKitWindowBackend gtk
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "appkit/animation.h"
#include "appkit/application.h"
#include "appkit/gtk_backend.h"
#include "foundation/bundle.h"
#include "foundation/run_loop.h"
#include "foundation/user_defaults.h"
#include "imaging/bitmap.h"
#include "imaging/image_file.h"
#include "lumiro/app/SCMainWindowController.h"
#include "lumiro/app/SCScanWindow.h"
#include "lumiro/pages/SCCropView.h"
#include "lumiro/pages/SCGeometrySettings.h"
#include "lumiro/pages/SCRightSideBarPaneController.h"
#include "lumiro/pages/SCScanDocument.h"
#include "screen_program.h"

using lumiro::screen_program::say;

namespace {

using foundation::Rect;

// The application delegate as far as the window needs it: the pages' undo
// manager is the window's, and closing the window quits.
class Delegate : public foundation::Object, public appkit::ApplicationDelegate {
 public:
  std::shared_ptr<appkit::Window> window;
  std::shared_ptr<appkit::Window> scanWindow() const { return window; }
  bool applicationShouldTerminateAfterLastWindowClosed(appkit::Application&) override { return true; }
  const foundation::KeyValueClass& keyValueClass() const override {
    static const auto cls = foundation::KeyValueClass::describe<Delegate>(
        Object::keyValueClass(), [](auto& c) { c.property("scanWindow", &Delegate::scanWindow); });
    return cls;
  }
};

std::string place(const appkit::View& view, const appkit::Window& window) {
  const Rect r = view.convertRectToView(view.bounds(), nullptr);
  const double top = window.contentView()->bounds().height() - r.maxY();
  return std::to_string(int(r.minX())) + " " + std::to_string(int(top)) + " " + std::to_string(int(r.width())) + " " +
         std::to_string(int(r.height()));
}

// A point of the window in top-left coordinates.
std::string point(foundation::Point p, const appkit::Window& window) {
  const double top = window.contentView()->bounds().height() - p.y;
  return std::to_string(int(std::lround(p.x))) + " " + std::to_string(int(std::lround(top)));
}

void spin(double seconds) {
  const auto end = foundation::Date::now().addingTimeInterval(seconds);
  while (foundation::Date::now() < end)
    foundation::RunLoop::main()->runMode(foundation::kDefaultRunLoopMode, foundation::Date::now().addingTimeInterval(0.01));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER -bundle BUNDLE [-AppKitWindowBackend gtk]\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  lumiro::screen_program::start(argc, argv);

  // The page: 1200 × 900 of coloured squares.
  auto bitmap = imaging::Bitmap::create(1200, 900, imaging::PixelFormat::RGBA);
  for (int y = 0; y < 900; ++y)
    for (int x = 0; x < 1200; ++x) {
      std::uint8_t* p = bitmap->row(y) + 4 * x;
      const bool odd = (x / 100 + y / 100) % 2;
      p[0] = odd ? 230 : 60, p[1] = odd ? 190 : 120, p[2] = odd ? 80 : 200, p[3] = 255;
    }
  const std::string path = folder + "/page.png";
  if (!imaging::writeImage(path, imaging::Image{*bitmap, {}})) return 1;
  auto page = SCScanDocument::documentWithURL(foundation::Url::fileURL(path));
  if (!page) return 1;

  auto app = appkit::Application::shared();
  app->finishLaunching();
  auto delegate = std::make_shared<Delegate>();
  auto window = SCScanWindow::create(Rect(0, 0, 1024, 700));
  delegate->window = window;
  app->setDelegate(delegate);
  auto controller = SCMainWindowController::create(window, SCBuildMainWindowLayout(*window));
  window->setScanWindowController(controller);
  controller->awakeFromNib();
  window->makeKeyAndOrderFront();
  controller->openScanDocuments({page});
  controller->hideScanBanner();
  spin(0.3);

  // What the edit button and the crop section's header do.
  controller->performEditClick();
  controller->layout().editButton->enableBackground();
  controller->cropMenuItemClicked();
  appkit::AnimationContext::finishAllForTesting();
  spin(0.8);
  if (!controller->isCorppingOn()) say("no crop mode");
  say("sidebar " + place(*controller->layout().sideBarContainer, *window));
  if (auto crop = controller->cropViewController())
    if (auto overlay = crop->cropView()) {
      say("overlay " + place(*overlay, *window));
      const Rect r = overlay->drawingCropRect();
      say("corner " + point(overlay->convertPointToView({r.maxX(), r.maxY()}, nullptr), *window));
    }
  auto geometry = page->geometrySettings();
  auto watch = geometry->observe("cropRect", foundation::ObservingOptions::None, [&](const auto&) {
    const Rect r = geometry->cropRect();
    say("crop " + std::to_string(int(r.minX())) + " " + std::to_string(int(r.minY())) + " " +
        std::to_string(int(r.width())) + " " + std::to_string(int(r.height())));
  });
  say("ready");
  const int status = app->run();
  controller->teardown();
  return status;
}
